#include "MarkdownSections.h"

#include <QStringView>

namespace tavrix::markdown_sections {

namespace {

// Up to three spaces of indent, as block starts allow; -1 when there are more.
int indentOf(QStringView line)
{
    int i = 0;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return i <= 3 ? i : -1;
}

bool isBlank(QStringView line)
{
    for (const QChar c : line) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

bool isHeadingStart(QStringView line)
{
    int marks = 0;
    while (marks < line.size() && line.at(marks) == QLatin1Char('#'))
        ++marks;
    return marks >= 1 && marks <= 6
        && (marks == line.size() || line.at(marks) == QLatin1Char(' ') || line.at(marks) == QLatin1Char('\t'));
}

// A fence of three or more backticks or tildes: its character and length, or none.
struct Fence {
    QChar mark;
    int length = 0;
};

Fence fenceOf(QStringView line)
{
    const int indent = indentOf(line);
    if (indent < 0 || indent >= line.size())
        return {};
    const QChar mark = line.at(indent);
    if (mark != QLatin1Char('`') && mark != QLatin1Char('~'))
        return {};
    int end = indent;
    while (end < line.size() && line.at(end) == mark)
        ++end;
    if (end - indent < 3)
        return {};
    // A backtick fence's info text holds no backtick.
    if (mark == QLatin1Char('`') && line.mid(end).contains(QLatin1Char('`')))
        return {};
    return {mark, end - indent};
}

bool closesFence(QStringView line, const Fence &open)
{
    const Fence fence = fenceOf(line);
    if (fence.mark != open.mark || fence.length < open.length)
        return false;
    const int indent = indentOf(line);
    return isBlank(line.mid(indent + fence.length));
}

// The HTML blocks that run on over blank lines, up to a closing text of their own.
QString htmlBlockEnd(QStringView line)
{
    const int indent = indentOf(line);
    if (indent < 0)
        return {};
    const QStringView rest = line.mid(indent);
    if (!rest.startsWith(QLatin1Char('<')))
        return {};
    for (const char *tag : {"script", "pre", "style", "textarea"}) {
        const QString open = QLatin1Char('<') + QLatin1String(tag);
        if (rest.startsWith(open, Qt::CaseInsensitive)
            && (rest.size() == open.size() || !rest.at(open.size()).isLetterOrNumber()))
            return QStringLiteral("</") + QLatin1String(tag) + QLatin1Char('>');
    }
    if (rest.startsWith(QLatin1String("<!--")))
        return QStringLiteral("-->");
    if (rest.startsWith(QLatin1String("<?")))
        return QStringLiteral("?>");
    if (rest.startsWith(QLatin1String("<![CDATA[")))
        return QStringLiteral("]]>");
    if (rest.startsWith(QLatin1String("<!")))
        return QStringLiteral(">");
    return {};
}

bool definesLinkReference(QStringView line)
{
    const int indent = indentOf(line);
    if (indent < 0 || !line.mid(indent).startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = line.indexOf(QLatin1String("]:"), indent + 1);
    return close > indent + 1;
}

} // namespace

QStringList split(const QString &source)
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    Fence openFence;
    QString htmlEnd;     // the text that ends an open HTML block of the long kinds
    bool inHtml = false; // an HTML block that a blank line ends
    bool previousMayContinue = false; // the line before may carry on into this one
    qsizetype lineStart = 0;
    while (lineStart <= source.size()) {
        qsizetype lineEnd = source.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = source.size();
        const QStringView line = QStringView(source).mid(lineStart, lineEnd - lineStart);

        if (openFence.length > 0) {
            if (closesFence(line, openFence))
                openFence = {};
            previousMayContinue = false;
        } else if (!htmlEnd.isEmpty()) {
            if (line.contains(htmlEnd))
                htmlEnd.clear();
            previousMayContinue = false;
        } else if (inHtml) {
            inHtml = !isBlank(line);
            previousMayContinue = false;
        } else {
            if (definesLinkReference(line))
                return {source};
            if (lineStart > pieceStart && !previousMayContinue && isHeadingStart(line)) {
                pieces.append(source.mid(pieceStart, lineStart - 1 - pieceStart));
                pieceStart = lineStart;
            }
            if (const Fence fence = fenceOf(line); fence.length > 0) {
                openFence = fence;
                previousMayContinue = false;
            } else if (const QString end = htmlBlockEnd(line); !end.isEmpty()) {
                htmlEnd = line.contains(end) && line.indexOf(end) > indentOf(line) ? QString() : end;
                previousMayContinue = false;
            } else if (indentOf(line) >= 0 && line.mid(indentOf(line)).startsWith(QLatin1Char('<'))) {
                inHtml = true;
                previousMayContinue = false;
            } else {
                // A table row (any line with a pipe) takes a heading below it as one more row.
                previousMayContinue = line.contains(QLatin1Char('|'));
            }
        }
        lineStart = lineEnd + 1;
    }
    pieces.append(source.mid(pieceStart));
    return pieces;
}

} // namespace tavrix::markdown_sections
