#include "TermEditorGrammar.h"

#include "QsciHeaders.h"

namespace tavrix {

namespace {

// Dart, Go and Swift are C-like enough for the C++ lexer once it knows their keywords.
class CLikeLexer : public QsciLexerCPP {
public:
    CLikeLexer(const char *language, const char *keywords, const char *types, QObject *parent)
        : QsciLexerCPP(parent)
        , m_language(language)
        , m_keywords(keywords)
        , m_types(types)
    {
    }
    const char *language() const override { return m_language; }
    const char *keywords(int set) const override
    {
        if (set == 1)
            return m_keywords;
        if (set == 2)
            return m_types;
        return nullptr;
    }

private:
    const char *m_language;
    const char *m_keywords;
    const char *m_types;
};

// nginx configuration: "#" comments, quoted strings and "$variables" as in a shell script,
// with the directives as keywords.
class NginxLexer : public QsciLexerBash {
public:
    using QsciLexerBash::QsciLexerBash;
    const char *language() const override { return "Nginx"; }
    const char *keywords(int set) const override
    {
        if (set != 1)
            return nullptr;
        return "access_log add_header alias allow auth_basic auth_basic_user_file autoindex break "
               "client_body_buffer_size client_max_body_size daemon default_type deny error_log error_page "
               "events expires fastcgi_param fastcgi_pass gzip gzip_types http if include index keepalive_timeout "
               "limit_req listen location log_format map pid proxy_buffering proxy_http_version "
               "proxy_pass proxy_read_timeout proxy_redirect proxy_set_header return rewrite root "
               "sendfile server server_name server_tokens set ssl_certificate ssl_certificate_key "
               "ssl_ciphers ssl_protocols stream tcp_nopush try_files types upstream user worker_connections "
               "worker_processes";
    }
};

// SAS: statements end in ";" and comments are "/* */", as in SQL.
class SasLexer : public QsciLexerSQL {
public:
    using QsciLexerSQL::QsciLexerSQL;
    const char *language() const override { return "SAS"; }
    const char *keywords(int set) const override
    {
        if (set != 1)
            return nullptr;
        return "array by cards datalines data do drop else end format if in infile input keep label "
               "length libname merge options output proc quit retain run set then to title var where";
    }
};

constexpr const char *DartKeywords = "abstract as assert async await break case catch class const continue covariant default deferred do "
                                     "dynamic else enum export extends extension external factory false final finally for get hide if "
                                     "implements import in interface is late library mixin new null on operator part required rethrow "
                                     "return sealed set show static super switch sync this throw true try typedef var void when while with yield";
constexpr const char *DartTypes = "bool double int num String List Map Set Future Stream Object Iterable";
constexpr const char *GoKeywords = "break case chan const continue default defer else fallthrough for func go goto if import interface "
                                   "map package range return select struct switch type var true false nil iota";
constexpr const char *GoTypes = "bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string "
                                "uint uint8 uint16 uint32 uint64 uintptr any";
constexpr const char *SwiftKeywords = "as associatedtype break case catch class continue default defer deinit do else enum extension "
                                      "fallthrough false fileprivate for func guard if import in init inout internal is let nil open "
                                      "operator private protocol public repeat rethrows return self Self static struct subscript super "
                                      "switch throw throws true try typealias var where while async await";
constexpr const char *SwiftTypes = "Int Double Float Bool String Character Array Dictionary Set Optional Any";

} // namespace

QString termEditorGrammarName(TermEditorGrammar grammar)
{
    switch (grammar) {
    case TermEditorGrammar::Dart: return QStringLiteral("Dart");
    case TermEditorGrammar::Json: return QStringLiteral("JSON");
    case TermEditorGrammar::Yaml: return QStringLiteral("YAML");
    case TermEditorGrammar::JavaScript: return QStringLiteral("JavaScript");
    case TermEditorGrammar::Haml: return QStringLiteral("HAML");
    case TermEditorGrammar::Xml: return QStringLiteral("XML");
    case TermEditorGrammar::Css: return QStringLiteral("CSS");
    case TermEditorGrammar::Scss: return QStringLiteral("SCSS");
    case TermEditorGrammar::Php: return QStringLiteral("PHP");
    case TermEditorGrammar::Python: return QStringLiteral("Python");
    case TermEditorGrammar::Ruby: return QStringLiteral("Ruby");
    case TermEditorGrammar::Go: return QStringLiteral("Go");
    case TermEditorGrammar::Java: return QStringLiteral("Java");
    case TermEditorGrammar::Cpp: return QStringLiteral("C++");
    case TermEditorGrammar::C: return QStringLiteral("C");
    case TermEditorGrammar::Bash: return QStringLiteral("Bash");
    case TermEditorGrammar::Lua: return QStringLiteral("Lua");
    case TermEditorGrammar::Swift: return QStringLiteral("Swift");
    case TermEditorGrammar::Makefile: return QStringLiteral("Makefile");
    case TermEditorGrammar::Markdown: return QStringLiteral("Markdown");
    case TermEditorGrammar::PostgreSql: return QStringLiteral("PostgreSQL");
    case TermEditorGrammar::Nginx: return QStringLiteral("Nginx");
    case TermEditorGrammar::DnsZone: return QStringLiteral("DNS zone");
    case TermEditorGrammar::Django: return QStringLiteral("Django");
    case TermEditorGrammar::Sas: return QStringLiteral("SAS");
    }
    return {};
}

const QHash<QString, TermEditorGrammar> &termEditorLanguages()
{
    using G = TermEditorGrammar;
    // ".py" and ".rb" are deliberately absent: the table keys Python and Ruby on the long names.
    static const QHash<QString, TermEditorGrammar> table{
        {QStringLiteral(".dart"), G::Dart},
        {QStringLiteral(".json"), G::Json},
        {QStringLiteral(".yaml"), G::Yaml},
        {QStringLiteral(".js"), G::JavaScript},
        {QStringLiteral(".ts"), G::JavaScript},
        {QStringLiteral(".html"), G::Haml},
        {QStringLiteral(".xml"), G::Xml},
        {QStringLiteral(".css"), G::Css},
        {QStringLiteral(".scss"), G::Scss},
        {QStringLiteral(".php"), G::Php},
        {QStringLiteral(".python"), G::Python},
        {QStringLiteral(".ruby"), G::Ruby},
        {QStringLiteral(".go"), G::Go},
        {QStringLiteral(".java"), G::Java},
        {QStringLiteral(".cpp"), G::Cpp},
        {QStringLiteral(".c"), G::C},
        {QStringLiteral(".bash"), G::Bash},
        {QStringLiteral(".lua"), G::Lua},
        {QStringLiteral(".swift"), G::Swift},
        {QStringLiteral(".makefile"), G::Makefile},
        {QStringLiteral(".sh"), G::Bash},
        {QStringLiteral(".md"), G::Markdown},
        {QStringLiteral(".pgsql"), G::PostgreSql},
        {QStringLiteral(".nginx"), G::Nginx},
        {QStringLiteral(".dns"), G::DnsZone},
        {QStringLiteral(".django"), G::Django},
        {QStringLiteral(".sass"), G::Sas},
        {QStringLiteral(".haml"), G::Haml},
    };
    return table;
}

TermEditorGrammar getLanguageByFileExtension(const QString &path)
{
    const QString last = path.section(QLatin1Char('.'), -1);
    return termEditorLanguages().value(QLatin1Char('.') + last, TermEditorGrammar::Json);
}

QsciLexer *createTermEditorLexer(TermEditorGrammar grammar, QObject *parent)
{
    using G = TermEditorGrammar;
    switch (grammar) {
    case G::Dart: return new CLikeLexer("Dart", DartKeywords, DartTypes, parent);
    case G::Json: return new QsciLexerJSON(parent);
    case G::Yaml: return new QsciLexerYAML(parent);
    case G::JavaScript: return new QsciLexerJavaScript(parent);
    // HAML is an HTML template notation, and the ".html" files that land here are HTML.
    case G::Haml: return new QsciLexerHTML(parent);
    case G::Xml: return new QsciLexerXML(parent);
    case G::Css: return new QsciLexerCSS(parent);
    case G::Scss: {
        auto *lexer = new QsciLexerCSS(parent);
        lexer->setSCSSLanguage(true);
        return lexer;
    }
    // The hypertext lexer knows "<?php ... ?>" inside HTML.
    case G::Php: return new QsciLexerHTML(parent);
    case G::Python: return new QsciLexerPython(parent);
    case G::Ruby: return new QsciLexerRuby(parent);
    case G::Go: return new CLikeLexer("Go", GoKeywords, GoTypes, parent);
    case G::Java: return new QsciLexerJava(parent);
    case G::Cpp: return new QsciLexerCPP(parent);
    case G::C: return new QsciLexerCPP(parent);
    case G::Bash: return new QsciLexerBash(parent);
    case G::Lua: return new QsciLexerLua(parent);
    case G::Swift: return new CLikeLexer("Swift", SwiftKeywords, SwiftTypes, parent);
    case G::Makefile: return new QsciLexerMakefile(parent);
    case G::Markdown: return new QsciLexerMarkdown(parent);
    case G::PostgreSql: return new QsciLexerSQL(parent);
    case G::Nginx: return new NginxLexer(parent);
    // Zone files comment with ";", which the properties lexer treats as a comment line.
    case G::DnsZone: return new QsciLexerProperties(parent);
    // Template tags sit inside HTML.
    case G::Django: return new QsciLexerHTML(parent);
    case G::Sas: return new SasLexer(parent);
    }
    return new QsciLexerJSON(parent);
}

} // namespace tavrix
