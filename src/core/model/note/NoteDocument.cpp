#include "NoteDocument.h"

#include "NoteOperationReader.h"
#include "NoteOperationWriter.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <array>

namespace tavrix {

namespace {

double headingFactor(int level)
{
    static constexpr std::array<double, 3> factors{1.9, 1.5, 1.25};
    return level >= 1 && level <= 3 ? factors[size_t(level - 1)] : 0;
}

} // namespace

double NoteDocument::sizeFactor(const QString &size)
{
    if (size == QLatin1String("small"))
        return 0.75;
    if (size == QLatin1String("large"))
        return 1.5;
    if (size == QLatin1String("huge"))
        return 2.5;
    return 0;
}

void NoteDocument::clear(QTextDocument &document)
{
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    document.setUndoRedoEnabled(undo);
}

Result<void> NoteDocument::read(const QString &content, QTextDocument &document)
{
    clear(document);
    if (content.isEmpty())
        return {};
    auto ops = NoteOperationReader::parse(content.toUtf8());
    if (!ops)
        return ops.error();
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    NoteOperationReader::build(cursor, ops.value());
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
    document.setModified(false);
    return {};
}

Result<void> NoteDocument::insertAt(QTextCursor &cursor, const QByteArray &operations)
{
    auto ops = NoteOperationReader::parse(operations);
    if (!ops)
        return ops.error();
    NoteOperationReader insertion(cursor, std::move(ops.value()));
    insertion.insertFor(-1);
    cursor = insertion.cursor();
    return {};
}

QByteArray NoteDocument::write(const QTextDocument &document)
{
    return NoteOperationWriter::write(document);
}

QString NoteDocument::plainText(const QTextDocument &document)
{
    return NoteOperationWriter::plainText(document);
}

std::shared_ptr<const NoteDocument::LinePart> NoteDocument::linePart(const QTextBlock &block)
{
    return NoteOperationWriter::linePart(block);
}

QByteArray NoteDocument::write(const LineParts &lines)
{
    return NoteOperationWriter::write(lines);
}

QString NoteDocument::plainText(const LineParts &lines)
{
    return NoteOperationWriter::plainText(lines);
}

NoteDocument::LineFormat NoteDocument::lineFormat(const QTextBlock &block)
{
    LineFormat line;
    const QTextBlockFormat format = block.blockFormat();
    const int level = format.headingLevel();
    line.header = level >= 1 && level <= 3 ? level : 0;
    line.codeBlock = format.boolProperty(CodeBlockProperty);
    line.blockquote = format.boolProperty(BlockquoteProperty);
    int indent = format.indent();
    if (const QTextList *list = block.textList()) {
        indent = list->format().indent() - 1;
        if (format.marker() == QTextBlockFormat::MarkerType::Checked)
            line.list = ListKind::Checked;
        else if (format.marker() == QTextBlockFormat::MarkerType::Unchecked)
            line.list = ListKind::Unchecked;
        else {
            switch (list->format().style()) {
            case QTextListFormat::ListDecimal:
            case QTextListFormat::ListLowerAlpha:
            case QTextListFormat::ListUpperAlpha:
            case QTextListFormat::ListLowerRoman:
            case QTextListFormat::ListUpperRoman: line.list = ListKind::Ordered; break;
            default: line.list = ListKind::Bullet; break;
            }
        }
    }
    line.indent = std::clamp(indent, 0, MaxIndent);
    return line;
}

void NoteDocument::setLineFormat(QTextCursor &cursor, const LineFormat &line, ListJoin joining)
{
    QTextBlock block = cursor.block();
    QTextBlockFormat format = block.blockFormat();
    // Leave any list first; the block joins the right one below.
    if (QTextList *list = block.textList())
        list->remove(block);
    format = cursor.blockFormat();
    format.clearProperty(QTextFormat::ObjectIndex);
    format.setHeadingLevel(line.header);
    if (line.header == 0)
        format.clearProperty(QTextFormat::HeadingLevel);
    format.clearProperty(QTextFormat::BlockMarker);
    const QColor tint(128, 128, 128, 36);
    if (line.codeBlock) {
        format.setProperty(CodeBlockProperty, true);
        format.setBackground(tint);
    } else {
        format.clearProperty(CodeBlockProperty);
    }
    if (line.blockquote) {
        format.setProperty(BlockquoteProperty, true);
        format.setLeftMargin(14);
        if (!line.codeBlock)
            format.setBackground(QColor(64, 128, 255, 28));
    } else {
        format.clearProperty(BlockquoteProperty);
        format.clearProperty(QTextFormat::BlockLeftMargin);
    }
    if (!line.codeBlock && !line.blockquote)
        format.clearProperty(QTextFormat::BackgroundBrush);
    const bool listed = line.list != ListKind::None;
    format.setIndent(listed ? 0 : line.indent);
    if (line.list == ListKind::Checked)
        format.setMarker(QTextBlockFormat::MarkerType::Checked);
    else if (line.list == ListKind::Unchecked)
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    cursor.setBlockFormat(format);

    if (listed) {
        const bool ordered = line.list == ListKind::Ordered;
        const bool check = line.list == ListKind::Checked || line.list == ListKind::Unchecked;
        // The list of the nearest line above (or below) at the same level, passing over
        // deeper levels, so numbering goes on after a nested part; none if a line of
        // another kind or level, or one that is no list, comes first.
        const auto neighbour = [&](bool up) -> QTextList * {
            for (QTextBlock next = up ? block.previous() : block.next(); next.isValid();
                 next = up ? next.previous() : next.next()) {
                QTextList *list = next.textList();
                if (!list)
                    return nullptr;
                const LineFormat nextLine = lineFormat(next);
                if (nextLine.indent > line.indent)
                    continue;
                const bool nextCheck = nextLine.list == ListKind::Checked || nextLine.list == ListKind::Unchecked;
                if (nextLine.indent == line.indent && nextCheck == check
                    && (check || (nextLine.list == ListKind::Ordered) == ordered))
                    return list;
                return nullptr;
            }
            return nullptr;
        };
        QTextList *join = neighbour(true);
        QTextList *below = joining == ListJoin::AboveAndBelow ? neighbour(false) : nullptr;
        if (join) {
            join->add(cursor.block());
        } else {
            QTextListFormat listFormat;
            listFormat.setStyle(ordered ? QTextListFormat::ListDecimal
                                        : (line.indent % 2 ? QTextListFormat::ListCircle : QTextListFormat::ListDisc));
            listFormat.setIndent(line.indent + 1);
            cursor.createList(listFormat);
        }
        // The list below becomes part of this one, as the stored lines read back: a run
        // of numbered lines is one list, however it was made.
        QTextList *ours = cursor.block().textList();
        if (below && ours && below != ours) {
            // Qt deletes a list when its last line leaves it: its lines are taken first.
            QList<QTextBlock> items;
            for (int i = 0; i < below->count(); ++i)
                items.append(below->item(i));
            for (const QTextBlock &item : items)
                ours->add(item);
        }
    }
    restyleBlock(cursor.block());
}

void NoteDocument::applyLook(QTextCharFormat &format, const LineFormat &line, const QFont &base)
{
    const double basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    double factor = sizeFactor(format.stringProperty(SizeProperty));
    if (factor <= 0)
        factor = headingFactor(line.header);
    if (factor > 0)
        format.setFontPointSize(basePoints * factor);
    else
        format.clearProperty(QTextFormat::FontPointSize);

    if (format.boolProperty(InlineCodeProperty) || line.codeBlock) {
        format.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        format.setFontFixedPitch(true);
        format.setFontStyleHint(QFont::TypeWriter);
    } else {
        format.clearProperty(QTextFormat::FontFamilies);
        format.clearProperty(QTextFormat::FontFixedPitch);
        format.clearProperty(QTextFormat::FontStyleHint);
    }

    // Headings are drawn a little heavier than text without being bold.
    if (format.fontWeight() < QFont::Bold) {
        if (line.header)
            format.setFontWeight(QFont::DemiBold);
        else
            format.clearProperty(QTextFormat::FontWeight);
    }

    const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
    const bool single = format.fontUnderline();
    if (link && !single) {
        format.setUnderlineStyle(QTextCharFormat::DashUnderline);
        format.setUnderlineColor(QColor(0x2F, 0x80, 0xED));
    } else if (!link && format.underlineStyle() == QTextCharFormat::DashUnderline) {
        format.clearProperty(QTextFormat::TextUnderlineStyle);
        format.clearProperty(QTextFormat::TextUnderlineColor);
    }
}

void NoteDocument::restyleBlock(const QTextBlock &block)
{
    const LineFormat line = lineFormat(block);
    const QFont base = block.document()->defaultFont();
    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        QTextCharFormat format = fragment.charFormat();
        applyLook(format, line, base);
        if (format != fragment.charFormat())
            changes.push_back({fragment.position(), fragment.length(), format});
    }
    QTextCharFormat blockChar = block.charFormat();
    applyLook(blockChar, line, base);
    QTextCursor cursor(block);
    for (const Change &change : changes) {
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    if (blockChar != block.charFormat()) {
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(blockChar);
    }
}

} // namespace tavrix
