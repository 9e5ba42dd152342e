#pragma once

#include <QHash>
#include <QString>

class QObject;
class QsciLexer;

namespace tavrix {

// The highlighting grammars the editor picks by file extension.
enum class TermEditorGrammar {
    Dart,
    Json,
    Yaml,
    JavaScript,
    Haml,
    Xml,
    Css,
    Scss,
    Php,
    Python,
    Ruby,
    Go,
    Java,
    Cpp,
    C,
    Bash,
    Lua,
    Swift,
    Makefile,
    Markdown,
    PostgreSql,
    Nginx,
    DnsZone,
    Django,
    Sas,
};

// The grammar's display name, e.g. "Bash".
QString termEditorGrammarName(TermEditorGrammar grammar);

// Extension with its leading dot -> grammar. The lookup is case-sensitive.
const QHash<QString, TermEditorGrammar> &termEditorLanguages();

// The grammar for a path: the piece after the last "." (of the whole path, folders included)
// looked up with a leading dot; anything not in the table gets JSON.
TermEditorGrammar getLanguageByFileExtension(const QString &path);

// A new QScintilla lexer for the grammar. Where QScintilla has no lexer of its own the
// nearest one is used, in places with our own keyword lists.
QsciLexer *createTermEditorLexer(TermEditorGrammar grammar, QObject *parent);

} // namespace tavrix
