#include "TextColorPass.h"

#include "platform/terminal/TerminalModel.h"

namespace tavrix {

namespace {

// Paints the cells behind text units [from, to) of one line, one setCellColors per run of
// adjacent columns. Several units of one cell (a surrogate pair, combining marks) and the
// empty right half of a wide character are passed over.
void paintUnits(TerminalModel &terminal, int line, const QList<int> &cells, qsizetype from, qsizetype to,
                TerminalColor fg, TerminalColor bg)
{
    int runStart = -1;
    int runEnd = -1; // exclusive
    for (qsizetype i = from; i < to; ++i) {
        const int col = cells.at(i);
        if (col == runEnd - 1)
            continue;
        if (col == runEnd) {
            ++runEnd;
            continue;
        }
        if (runStart >= 0)
            terminal.setCellColors(line, runStart, runEnd - runStart, fg, bg);
        runStart = col;
        runEnd = col + 1;
    }
    if (runStart >= 0)
        terminal.setCellColors(line, runStart, runEnd - runStart, fg, bg);
}

} // namespace

Result<QRegularExpression> compileHighlightPattern(const QString &pattern)
{
    QRegularExpression expression(pattern);
    if (!expression.isValid())
        return makeError(Error::Kind::Decode,
                         QStringLiteral("%1 at offset %2").arg(expression.errorString()).arg(expression.patternErrorOffset()));
    // Compiled (and JIT-compiled) once here rather than at the first match of a pass.
    expression.optimize();
    return expression;
}

void changeTextColorExp(TerminalModel &terminal, const QRegularExpression &pattern, quint32 fg, quint32 bg)
{
    if (!pattern.isValid())
        return;
    const TerminalColor foreground = TerminalColor::fromRgbValue(fg);
    const TerminalColor background = bg == 0 ? TerminalColor() : TerminalColor::fromRgbValue(bg);
    const int lines = terminal.lineCount();
    for (int line = 0; line < lines; ++line) {
        const TerminalLineText lineText = terminal.lineText(line);
        const QString &text = lineText.text;
        qsizetype offset = 0;
        while (offset <= text.size()) {
            const QRegularExpressionMatch match = pattern.match(text, offset);
            if (!match.hasMatch())
                break;
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            if (end > start) {
                paintUnits(terminal, line, lineText.cells, start, end, foreground, background);
                offset = end;
                continue;
            }
            // An empty match colours nothing; the next search starts one character on,
            // never inside a surrogate pair.
            offset = end + 1;
            if (offset < text.size() && text.at(offset).isLowSurrogate())
                ++offset;
        }
    }
}

Result<void> changeTextColorExp(TerminalModel &terminal, const QString &pattern, quint32 fg, quint32 bg)
{
    const Result<QRegularExpression> compiled = compileHighlightPattern(pattern);
    if (!compiled)
        return compiled.error();
    changeTextColorExp(terminal, compiled.value(), fg, bg);
    return {};
}

} // namespace tavrix
