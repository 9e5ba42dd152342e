#include "MarkdownSections.h"

#include <QStringView>

#include <optional>
#include <vector>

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

// A line that can only be more text of a paragraph at the top level: no indent, and no
// start of another block (heading, quote, list, fence, table, HTML, rule or underline).
bool startsPlain(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    static const QString Marks = QStringLiteral(" \t#>-*+=|`~<_");
    if (Marks.contains(c))
        return false;
    if (c.isDigit()) {
        qsizetype i = 0;
        while (i < text.size() && text.at(i).isDigit())
            ++i;
        if (i < text.size() && (text.at(i) == QLatin1Char('.') || text.at(i) == QLatin1Char(')')))
            return false;
    }
    return true;
}

bool isPlainLine(QStringView line)
{
    return startsPlain(line) && !line.contains(QLatin1Char('|'));
}

// Inline marks that may span a cut; a part is cut where they are all closed, if it can be.
struct Balance {
    int backticks = 0;
    int stars = 0;
    int brackets = 0;
    bool escaped = false;
    void take(QChar c)
    {
        if (escaped) {
            escaped = false;
            return;
        }
        if (c == QLatin1Char('\\'))
            escaped = true;
        else if (c == QLatin1Char('`'))
            ++backticks;
        else if (backticks % 2 == 0 && c == QLatin1Char('*'))
            ++stars;
        else if (backticks % 2 == 0 && c == QLatin1Char('['))
            ++brackets;
        else if (backticks % 2 == 0 && c == QLatin1Char(']') && brackets > 0)
            --brackets;
    }
    bool closed() const { return backticks % 2 == 0 && stars % 2 == 0 && brackets == 0 && !escaped; }
};

struct Cut {
    qsizetype at;
    bool inLine;
    QString context;
};

// The marks a paragraph that starts on this line stands in, when its lines run on lazily:
// a list item's or a quote's; none when it is neither.
std::optional<QString> contextOf(QStringView line)
{
    const int indent = indentOf(line);
    if (indent < 0 || indent >= line.size())
        return std::nullopt;
    const QStringView rest = line.mid(indent);
    if (rest.startsWith(QLatin1Char('>'))) {
        qsizetype end = 0;
        while (end < rest.size() && (rest.at(end) == QLatin1Char('>') || rest.at(end) == QLatin1Char(' ')))
            ++end;
        QString marks = rest.left(end).toString();
        if (!marks.endsWith(QLatin1Char(' ')))
            marks += QLatin1Char(' ');
        return end < rest.size() && startsPlain(rest.mid(end)) ? std::optional<QString>(marks) : std::nullopt;
    }
    qsizetype marker = 0;
    if (rest.startsWith(QLatin1Char('-')) || rest.startsWith(QLatin1Char('*')) || rest.startsWith(QLatin1Char('+'))) {
        marker = 1;
    } else {
        while (marker < rest.size() && rest.at(marker).isDigit())
            ++marker;
        if (marker == 0 || marker > 9 || marker >= rest.size()
            || (rest.at(marker) != QLatin1Char('.') && rest.at(marker) != QLatin1Char(')')))
            return std::nullopt;
        ++marker;
    }
    if (marker >= rest.size() || rest.at(marker) != QLatin1Char(' '))
        return std::nullopt;
    const QStringView text = rest.mid(marker).trimmed();
    // A task box or a rule is no paragraph to carry on.
    if (text.isEmpty() || !startsPlain(text))
        return std::nullopt;
    return QStringLiteral("- ");
}

// Where a long paragraph (source[from, to), whole lines of plain text) is cut: at a line
// start once a part has PartLength characters and its marks are closed; failing that at
// a space inside a line, and past eight times the length anywhere.
void cutParagraph(const QString &source, qsizetype from, qsizetype to, const QString &context, std::vector<Cut> &cuts)
{
    Balance balance;
    qsizetype partStart = from;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = source.at(i);
        const qsizetype length = i - partStart;
        const bool lineStart = i > from && source.at(i - 1) == QLatin1Char('\n');
        const bool afterSpace = i > from && source.at(i - 1) == QLatin1Char(' ');
        bool cut = false;
        bool inLine = false;
        if (lineStart)
            cut = length >= 4 * PartLength || (length >= PartLength && balance.closed());
        else if (afterSpace && startsPlain(QStringView(source).mid(i, to - i)))
            cut = inLine = length >= 4 * PartLength || (length >= 2 * PartLength && balance.closed());
        else if (length >= 8 * PartLength && !c.isLowSurrogate() && startsPlain(QStringView(source).mid(i, to - i)))
            cut = inLine = c != QLatin1Char('\n') && source.at(i - 1) != QLatin1Char('\n');
        if (cut) {
            // A line with quote marks of its own needs none added.
            cuts.push_back({i, inLine, !inLine && c == QLatin1Char('>') ? QString() : context});
            partStart = i;
            balance = {};
        }
        balance.take(c);
    }
}

// Cuts the long paragraphs of one piece of split().
void cutLongParagraphs(const QString &piece, QList<Piece> &out)
{
    if (piece.size() <= LongParagraph) {
        out.append({piece});
        return;
    }
    std::vector<Cut> cuts;
    Fence openFence;
    QString htmlEnd;
    bool inHtml = false;
    // What a plain line starts in when it is the first after the line before: a paragraph
    // of the top level (""), one of a list item or quote, or nothing that may be cut.
    std::optional<QString> opens = QString();
    QString context;
    qsizetype runStart = -1; // the first line of the paragraph under way, if it may be cut
    qsizetype lineStart = 0;
    const auto endRun = [&](qsizetype end) {
        if (runStart >= 0 && end - runStart > LongParagraph)
            cutParagraph(piece, runStart, end, context, cuts);
        runStart = -1;
    };
    while (lineStart <= piece.size()) {
        qsizetype lineEnd = piece.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = piece.size();
        const QStringView line = QStringView(piece).mid(lineStart, lineEnd - lineStart);
        const bool blank = isBlank(line);
        std::optional<QString> next; // what a plain line after this one starts in
        if (openFence.length > 0) {
            if (closesFence(line, openFence)) {
                openFence = {};
                next = QString();
            }
        } else if (!htmlEnd.isEmpty()) {
            if (line.contains(htmlEnd))
                htmlEnd.clear();
        } else if (inHtml) {
            inHtml = !blank;
            if (blank)
                next = QString();
        } else if (isPlainLine(line)) {
            if (runStart < 0 && opens) {
                runStart = lineStart;
                context = *opens;
            }
            next = runStart >= 0 ? opens : std::nullopt;
        } else if (runStart >= 0 && context.startsWith(QLatin1Char('>')) && contextOf(line) == context
                   && !line.contains(QLatin1Char('|'))) {
            // The quote's paragraph goes on, its marks written out.
            next = opens;
        } else {
            endRun(lineStart - 1);
            if (blank || isHeadingStart(line.mid(std::max(indentOf(line), 0)))) {
                next = QString();
            } else if (const Fence fence = fenceOf(line); fence.length > 0) {
                openFence = fence;
            } else if (const QString end = htmlBlockEnd(line); !end.isEmpty()) {
                htmlEnd = line.contains(end) && line.indexOf(end) > indentOf(line) ? QString() : end;
            } else if (indentOf(line) >= 0 && line.mid(indentOf(line)).startsWith(QLatin1Char('<'))) {
                inHtml = true;
            } else if (const std::optional<QString> marks = contextOf(line); marks && !line.contains(QLatin1Char('|'))) {
                // The item's or quote's paragraph runs on over the plain lines below.
                runStart = lineStart;
                context = *marks;
                next = marks;
            }
        }
        opens = next;
        lineStart = lineEnd + 1;
    }
    endRun(piece.size());
    qsizetype from = 0;
    bool continues = false;
    bool inLine = false;
    QString partContext;
    for (const Cut &cut : cuts) {
        const qsizetype end = cut.inLine ? cut.at : cut.at - 1;
        out.append({piece.mid(from, end - from), continues, true, inLine, partContext});
        from = cut.at;
        continues = true;
        inLine = cut.inLine;
        partContext = cut.context;
    }
    out.append({piece.mid(from), continues, false, inLine, partContext});
}

} // namespace

QList<Piece> pieces(const QString &source)
{
    QList<Piece> out;
    for (const QString &piece : split(source))
        cutLongParagraphs(piece, out);
    return out;
}

QStringList split(const QString &source)
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    Fence openFence;
    QString htmlEnd;                  // the text that ends an open HTML block of the long kinds
    bool inHtml = false;              // an HTML block that a blank line ends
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
