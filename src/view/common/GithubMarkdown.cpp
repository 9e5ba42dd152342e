#include "GithubMarkdown.h"

#include <QStringList>
#include <QStringView>
#include <QTextCursor>

namespace tavrix::github_markdown {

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
    return line.trimmed().isEmpty();
}

// The cells of a table row, split at pipes that no backslash escapes; leading and
// trailing pipes open and close the row.
int cellCount(QStringView line)
{
    QStringView row = line.trimmed();
    if (row.startsWith(QLatin1Char('|')))
        row = row.mid(1);
    if (row.endsWith(QLatin1Char('|')) && !row.endsWith(QLatin1String("\\|")))
        row.chop(1);
    int cells = 1;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row.at(i) == QLatin1Char('\\'))
            ++i;
        else if (row.at(i) == QLatin1Char('|'))
            ++cells;
    }
    return cells;
}

// A delimiter row: cells of dashes with optional colons, at least one pipe.
bool isDelimiterRow(QStringView line)
{
    if (indentOf(line) < 0)
        return false;
    bool dash = false;
    bool pipe = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('-'))
            dash = true;
        else if (c == QLatin1Char('|'))
            pipe = true;
        else if (c != QLatin1Char(':') && c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return dash && (pipe || line.trimmed().startsWith(QLatin1Char(':')));
}

bool isFence(QStringView line)
{
    const int indent = indentOf(line);
    if (indent < 0)
        return false;
    const QStringView rest = line.mid(indent);
    return rest.startsWith(QLatin1String("```")) || rest.startsWith(QLatin1String("~~~"));
}

// A line that starts a block which ends a table: heading, quote, list item, fence, rule.
bool interruptsTable(QStringView line)
{
    const int indent = indentOf(line);
    if (indent < 0 || indent >= line.size())
        return false;
    const QStringView rest = line.mid(indent);
    const QChar c = rest.at(0);
    if (c == QLatin1Char('#')) {
        qsizetype marks = 0;
        while (marks < rest.size() && rest.at(marks) == QLatin1Char('#'))
            ++marks;
        return marks <= 6 && (marks == rest.size() || rest.at(marks) == QLatin1Char(' ') || rest.at(marks) == QLatin1Char('\t'));
    }
    if (c == QLatin1Char('>') || isFence(line))
        return true;
    if ((c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+'))
        && (rest.size() == 1 || rest.at(1) == QLatin1Char(' ')))
        return true;
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits).isDigit())
        ++digits;
    return digits > 0 && digits <= 9 && digits + 1 < rest.size()
        && (rest.at(digits) == QLatin1Char('.') || rest.at(digits) == QLatin1Char(')')) && rest.at(digits + 1) == QLatin1Char(' ');
}

// A line that may be the text of a paragraph: not blank, not indented as code, and no
// start of another block.
bool isParagraphText(QStringView line)
{
    if (isBlank(line) || indentOf(line) < 0 || interruptsTable(line))
        return false;
    const QChar c = line.trimmed().at(0);
    return c != QLatin1Char('<') && c != QLatin1Char('|');
}

} // namespace

QString prepared(const QString &source)
{
    // Most sources hold no table at all.
    if (!source.contains(QLatin1Char('|')))
        return source;
    const QStringList lines = source.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size() + 8);
    bool inFence = false;
    QString fenceMarks;
    bool inTable = false;
    bool inParagraph = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        if (inFence) {
            if (line.trimmed().startsWith(fenceMarks))
                inFence = false;
            out.append(lines.at(i));
            continue;
        }
        if (inTable) {
            if (isBlank(line)) {
                inTable = false;
            } else if (interruptsTable(line)) {
                out.append(QString());
                inTable = false;
            } else {
                out.append(lines.at(i));
                continue;
            }
        }
        const bool header = !isBlank(line) && line.contains(QLatin1Char('|')) && indentOf(line) >= 0
                         && i + 1 < lines.size() && isDelimiterRow(lines.at(i + 1)) && cellCount(line) == cellCount(lines.at(i + 1));
        if (header) {
            if (inParagraph)
                out.append(QString());
            out.append(lines.at(i));
            out.append(lines.at(++i));
            inTable = true;
            inParagraph = false;
            continue;
        }
        if (isFence(line)) {
            inFence = true;
            const QStringView marks = line.trimmed();
            qsizetype n = 0;
            while (n < marks.size() && marks.at(n) == marks.at(0))
                ++n;
            fenceMarks = marks.left(n).toString();
            inParagraph = false;
        } else {
            inParagraph = isParagraphText(line) || (inParagraph && !isBlank(line) && !interruptsTable(line));
        }
        out.append(lines.at(i));
    }
    return out.join(QLatin1Char('\n'));
}

void setMarkdown(QTextDocument &document, const QString &source, QTextDocument::MarkdownFeatures extra)
{
    // Qt's importer puts the text in run by run through a cursor, and a cursor that
    // inserts outside an edit block analyses its whole paragraph's text again each time to
    // know where on the line it stands: quadratic in a paragraph's length. Inside an edit
    // block it leaves that for later, and nothing asks.
    QTextCursor batch(&document);
    batch.beginEditBlock();
    document.setMarkdown(prepared(source), QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | extra));
    batch.endEditBlock();
}

} // namespace tavrix::github_markdown
