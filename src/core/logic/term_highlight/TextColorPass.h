#pragma once

#include "platform/common/Result.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

namespace tavrix {

class TerminalModel;

// A rule's pattern compiled the way keyword highlighting matches: case-sensitive, "^" and
// "$" at the ends of one line's text, "." not matching line ends, \d and \s ASCII only.
// An error, with the engine's reason, when the pattern does not compile.
Result<QRegularExpression> compileHighlightPattern(const QString &pattern);

// Recolours every match of the pattern in the terminal's active buffer, oldest line first:
// each line is matched on its own text, matches follow one another from left to right
// (after an empty match the search moves on by one character), and every cell holding a
// character of a match gets the foreground fg and the background bg. Colours are
// 0xAARRGGBB values whose alpha is ignored; a background of 0 is the terminal's default.
// Characters, other attributes and cells outside the matches stay as they are.
void changeTextColorExp(TerminalModel &terminal, const QRegularExpression &pattern, quint32 fg, quint32 bg);

// The same with the pattern as text; fails, colouring nothing, when it does not compile.
Result<void> changeTextColorExp(TerminalModel &terminal, const QString &pattern, quint32 fg, quint32 bg);

} // namespace tavrix
