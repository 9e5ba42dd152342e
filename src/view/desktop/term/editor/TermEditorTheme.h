#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QsciLexer;

namespace tavrix {

struct TermEditorStyle {
    QColor color;
    bool italic = false;
    bool bold = false;
};

inline const QColor TermEditorTextColor{0x38, 0x3A, 0x42};
inline const QColor TermEditorBackground{0xFA, 0xFA, 0xFA};
inline constexpr int TermEditorFontPointSize = 16;

// The style of a token class: the exact name first, then what follows each "-" in turn.
// No style found: the plain text style applies.
std::optional<TermEditorStyle> termEditorStyleForClass(const QString &tokenClass);

// The token class a lexer style stands for, from the lexer's language and the style's
// description; empty for plain text.
QString termEditorTokenClass(const QString &language, const QString &styleDescription);

// Puts the light highlight theme on every style of the lexer, at the editor's text size.
void applyTermEditorTheme(QsciLexer *lexer);

} // namespace tavrix
