/*
 * Lays out a text document as one column of blocks and paints it, storing a block's height in
 * whole pixels as that block's line count, so that the document's own line numbering turns a block
 * into its top and a y into its block. A change of few blocks is shaped at once in
 * documentChanged; a larger one leaves estimated heights and a start position in m_pendingFrom,
 * from which timed slices work down. Painting, hit tests and bounding boxes shape the blocks they
 * touch first, through ensureLaidOut. A height that changes this way is noted in m_changedTop and
 * signalled later from the timer, by announce.
 */
#include "NoteTextLayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <cmath>

namespace tavrix {

namespace {

// A change of more blocks than this is laid out in slices; fewer are laid out at once.
constexpr int BlocksLaidOutAtOnce = 64;
// Time for one slice of laying out, so that keys and paints get through in between.
constexpr qint64 SliceNanoseconds = 4'000'000;
// The line width of a document without a width: no line breaks but the text's own.
constexpr qreal UnboundedWidth = 1'000'000;

// Reads the width from the layout's "cursorWidth" property; when it is not set or is no number,
// the caret is 1 wide.
int cursorWidthOf(const QAbstractTextDocumentLayout &layout)
{
    bool ok = false;
    const int width = layout.property("cursorWidth").toInt(&ok);
    return ok ? width : 1;
}

} // namespace

NoteTextLayout::NoteTextLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
    , m_slices(new QTimer(this))
{
    // Single shot with no delay: a slice runs when the event loop is next free, and layOutSlice
    // starts the timer again only while blocks are left. A repeating timer would keep firing with
    // nothing to do.
    m_slices->setSingleShot(true);
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, &NoteTextLayout::layOutSlice);
}

// The width between the document's margins, or -1 when the page has none, which callers take as
// unbounded. A page 400 wide with a margin of 4 gives 392; a page narrower than its margins still
// gives 1.
qreal NoteTextLayout::lineWidth() const
{
    const qreal page = document()->pageSize().width();
    if (page < 0)
        return -1;
    return std::max<qreal>(page - 2 * document()->documentMargin(), 1);
}

// The block's own indent and that of its list add up: one step each at an indent width of 40 gives
// 80.
qreal NoteTextLayout::blockIndent(const QTextBlock &block) const
{
    int steps = block.blockFormat().indent();
    if (const QTextList *list = block.textList())
        steps += list->format().indent();
    return steps * document()->indentWidth();
}

// Breaks the block into lines, stacks them from the top margin down, and stores the resulting
// height as the block's line count. That changes the top of the blocks below, so a caller must see
// to it that they are repainted.
int NoteTextLayout::layOut(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setAlignment(format.alignment());
    layout->setTextOption(option);

    const qreal width = lineWidth();
    // Margins and indent sit at the start of the line, which is at the right in right-to-left text.
    const qreal start = format.leftMargin() + blockIndent(block);
    const qreal end = format.rightMargin();
    const qreal left = direction == Qt::RightToLeft ? end : start;
    const qreal available = width < 0 ? UnboundedWidth : std::max<qreal>(width - start - end, 1);
    qreal y = format.topMargin();
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // Only the first line is narrowed by the text indent. With 352 available and an indent of
        // 20 it is 332 wide; left-to-right text also moves it 20 to the right, while right-to-left
        // text keeps its x, so that the gap opens at the right.
        const qreal first = line.lineNumber() == 0 ? format.textIndent() : 0;
        // The width has to be set before the height is read, since setting it is what fills the
        // line with text.
        line.setLineWidth(std::max<qreal>(available - first, 1));
        line.setPosition(QPointF(direction == Qt::RightToLeft ? left : left + first, y));
        y += line.height();
    }
    layout->endLayout();
    y += format.bottomMargin();
    // Rounded up so that the last line is not cut: two lines of 18.4 without margins make 36.8,
    // stored as 37. The minimum of 1 keeps the block present in the line numbering, where blockAt
    // looks it up.
    const int height = std::max(1, int(std::ceil(y)));
    // setLineCount is not const, so it is called on a copy; the copy is a handle to the same
    // block, and the document's count changes.
    QTextBlock(block).setLineCount(height);
    return height;
}

// Measures the default font once for a whole run of blocks. Without a page width the count per
// line is so large that a block is guessed as a single line.
NoteTextLayout::Estimate NoteTextLayout::estimate() const
{
    const QFontMetricsF metrics(document()->defaultFont());
    const qreal width = lineWidth();
    const qreal perLine = width < 0 ? 1e9 : std::max<qreal>(1, width / std::max<qreal>(metrics.averageCharWidth(), 1));
    return {perLine, metrics.height()};
}

// With 49 characters to a line, a block of length 120 takes 3 lines, and at 18.4 each that is
// 55.2, so 56. Margins and the block's own fonts are left out; layOut replaces the guess later.
int NoteTextLayout::Estimate::height(const QTextBlock &block) const
{
    const qreal lines = std::max<qreal>(1, std::ceil(block.length() / charactersPerLine));
    return std::max(1, int(std::ceil(lines * lineHeight)));
}

// Keeps the topmost change until the timer fires. The signals wait because this is reached from
// within painting and const queries, where a receiver reacting at once would interfere with the
// caller.
void NoteTextLayout::markHeightChanged(qreal top) const
{
    m_changedTop = m_changedTop < 0 ? top : std::min(m_changedTop, top);
    m_slices->start();
}

void NoteTextLayout::ensureLaidOut(const QTextBlock &block) const
{
    // Two different counts meet here: the layout's is its number of text lines, 0 until the block
    // is shaped, while the block's is its height in pixels, possibly still a guess.
    if (block.layout()->lineCount() > 0)
        return;
    const int before = block.lineCount();
    if (layOut(block) != before)
        markHeightChanged(blockTop(block));
}

// firstLineNumber is the sum of the line counts above, hence of the heights above. While some of
// those are estimates, the top is one too.
qreal NoteTextLayout::blockTop(const QTextBlock &block) const
{
    return document()->documentMargin() + block.firstLineNumber();
}

// Finds the block that covers the pixel row: with a margin of 4, a y of 50 looks up row 46. A y
// above the text gives the first block, one below it the last.
QTextBlock NoteTextLayout::blockAt(qreal y) const
{
    const QTextDocument *doc = document();
    const qreal inside = y - doc->documentMargin();
    if (inside < 0)
        return doc->firstBlock();
    const QTextBlock block = doc->findBlockByLineNumber(int(inside));
    return block.isValid() ? block : doc->lastBlock();
}

// Takes the positions of a change, which already apply to the new text, and either shapes the
// blocks concerned or leaves them to the slices. Both ways end in announce, so that a new height
// is signalled before returning.
void NoteTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *doc = document();
    const qreal width = lineWidth();
    if (width != m_width) {
        // A new width: every block is laid out again.
        m_width = width;
        from = 0;
        charsAdded = doc->characterCount();
    }
    // Keeps the pending position on the same text. If it is 500 and 10 characters at 100 give way
    // to 30, it becomes 520; if it lay inside the removed part, at 105, it falls back to 100. A
    // position at or before the change stays, as does -1 for nothing pending.
    if (m_pendingFrom > from)
        m_pendingFrom = m_pendingFrom >= from + charsRemoved ? m_pendingFrom + charsAdded - charsRemoved : from;

    QTextBlock first = doc->findBlock(from);
    if (!first.isValid())
        first = doc->lastBlock();
    QTextBlock last = doc->findBlock(from + charsAdded);
    if (!last.isValid())
        last = doc->lastBlock();
    // Taken before any shaping, yet still right afterwards, as it depends only on the heights of
    // blocks above the first.
    const qreal top = blockTop(first);

    if (last.blockNumber() - first.blockNumber() < BlocksLaidOutAtOnce) {
        bool heightChanged = false;
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            const int before = block.lineCount();
            // layOut stands on the left of the || so that it runs for every block in the range;
            // the other way round, the first changed height would stop the shaping of the rest.
            heightChanged = layOut(block) != before || heightChanged;
            if (block == last)
                break;
        }
        // A block that changed its height moves all below it, and so do blocks that came
        // or went (their heights left the tree before this call).
        const qreal bottom = heightChanged || doc->lineCount() != m_announcedHeight ? documentSize().height()
                                                                                    : blockTop(last) + last.lineCount();
        Q_EMIT update(QRectF(0, top, documentSize().width(), bottom - top));
    } else {
        // Too many to shape now: a block laid out before keeps its height as the estimate
        // of its next one, a new block gets one from its length.
        const Estimate guess = estimate();
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            QTextLayout *layout = block.layout();
            if (layout->lineCount() > 0)
                layout->clearLayout();
            else
                block.setLineCount(guess.height(block));
            if (block == last)
                break;
        }
        // Slices run from one position to the end of the document, so two separate large changes
        // merge into the earlier start. Blocks between them that are already shaped are passed
        // over by ensureLaidOut.
        m_pendingFrom = m_pendingFrom < 0 ? first.position() : std::min(m_pendingFrom, first.position());
        m_slices->start();
        Q_EMIT update(QRectF(0, top, documentSize().width(), documentSize().height() - top));
    }
    // Shifting can carry the position past the end, for example when a new width reports the whole
    // text as added; by then there is nothing left to shape there.
    if (m_pendingFrom >= doc->characterCount())
        m_pendingFrom = -1;
    announce();
}

// Shapes blocks from the pending position until the time is used up, then stores where to go on.
// With nothing pending it still runs announce, which is how a height change noted by
// markHeightChanged reaches the view.
void NoteTextLayout::layOutSlice()
{
    const QTextDocument *doc = document();
    if (m_pendingFrom >= 0) {
        QElapsedTimer clock;
        clock.start();
        QTextBlock block = doc->findBlock(m_pendingFrom);
        while (block.isValid() && clock.nsecsElapsed() < SliceNanoseconds) {
            ensureLaidOut(block);
            block = block.next();
        }
        // Stored as a text position, not a block, so that documentChanged can shift it when the
        // text is edited between two slices.
        m_pendingFrom = block.isValid() ? block.position() : -1;
    }
    announce();
    if (m_pendingFrom >= 0)
        m_slices->start();
}

void NoteTextLayout::announce()
{
    const QSizeF size = documentSize();
    if (m_changedTop >= 0) {
        const qreal top = m_changedTop;
        // Cleared before the signal: a receiver that makes another block be shaped sets it again,
        // and clearing it afterwards would lose that change.
        m_changedTop = -1;
        Q_EMIT update(QRectF(0, top, size.width(), size.height() - top));
    }
    const int height = document()->lineCount();
    if (height != m_announcedHeight) {
        m_announcedHeight = height;
        Q_EMIT documentSizeChanged(size);
    }
}

// Guessed heights lie only from the pending position on, so none is left once it is negative.
bool NoteTextLayout::isSettled() const
{
    return m_pendingFrom < 0;
}

// The document's line count is the sum of the block heights, so this is cheap to ask but partly
// estimated until isSettled.
QSizeF NoteTextLayout::documentSize() const
{
    const QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const qreal page = doc->pageSize().width();
    return {page < 0 ? UnboundedWidth : page, doc->lineCount() + 2 * margin};
}

int NoteTextLayout::pageCount() const
{
    return 1;
}

// Shapes the block first, so the height is its real one; the top may still move while blocks above
// are estimated. The rectangle spans the full text width, however short the lines are.
QRectF NoteTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid())
        return {};
    ensureLaidOut(block);
    const qreal margin = document()->documentMargin();
    return {margin, blockTop(block), documentSize().width() - 2 * margin, qreal(block.lineCount())};
}

QRectF NoteTextLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (!frame || frame == document()->rootFrame())
        return {QPointF(0, 0), documentSize()};
    // A frame's blocks are laid out flat among the others.
    const QTextBlock first = document()->findBlock(frame->firstPosition());
    const QTextBlock last = document()->findBlock(frame->lastPosition());
    return blockBoundingRect(first).united(blockBoundingRect(last));
}

// Finds the block by y, then the line, then the character nearest to x. An exact hit gives -1
// outside the text, which includes the space beside a line and the block's margins; a fuzzy one
// settles for the nearest line found.
int NoteTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    const QTextDocument *doc = document();
    const qreal inside = point.y() - doc->documentMargin();
    if (accuracy == Qt::ExactHit && (inside < 0 || inside >= doc->lineCount()))
        return -1;
    QTextBlock block = blockAt(point.y());
    ensureLaidOut(block);
    // Laying a block out can shorten it, so the point may lie in one below.
    while (block.next().isValid() && point.y() >= blockTop(block) + block.lineCount()) {
        block = block.next();
        ensureLaidOut(block);
    }
    const QTextLayout *layout = block.layout();
    if (layout->lineCount() == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    const QPointF local = point - blockBoundingRect(block).topLeft();
    QTextLine line;
    // Stops at the first line whose bottom is below the point. When there is none, as in a bottom
    // margin, the last line stays chosen.
    for (int i = 0; i < layout->lineCount(); ++i) {
        line = layout->lineAt(i);
        if (local.y() < line.y() + line.height())
            break;
    }
    if (accuracy == Qt::ExactHit) {
        if (local.y() < line.y() || local.y() >= line.y() + line.height() || local.x() < line.x()
            || local.x() > line.x() + line.naturalTextWidth())
            return -1;
    }
    return block.position() + line.xToCursor(local.x());
}

// Starts at the block under the clip's top and shapes each block as it reaches it, so the next top
// already counts the real height. A changed height is signalled only later, by the timer.
void NoteTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    for (QTextBlock block = blockAt(clip.top()); block.isValid(); block = block.next()) {
        ensureLaidOut(block);
        const QRectF rect = blockBoundingRect(block);
        if (rect.top() > clip.bottom())
            break;
        if (rect.bottom() >= clip.top())
            drawBlock(painter, context, block, rect.topLeft());
    }
    painter->restore();
}

void NoteTextLayout::drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                               QPointF origin) const
{
    QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    // Code blocks and quotes are tinted from where their text starts to the right edge, so a
    // quote's margin stays clear, as it always looked.
    if (const QBrush background = format.background(); background.style() != Qt::NoBrush) {
        const QRectF lines = layout->boundingRect();
        const qreal width = documentSize().width() - 2 * document()->documentMargin();
        painter->fillRect(QRectF(origin.x() + lines.left(), origin.y() + lines.top(), width - lines.left(), lines.height()),
                          background);
    }
    if (block.textList())
        drawMarker(painter, context, block, origin);

    const int start = block.position();
    const int length = block.length();
    QList<QTextLayout::FormatRange> selections;
    // Cuts each selection to this block, in positions relative to it: for a block at 100 of length
    // 20, a selection from 110 to 130 becomes start 10, length 10. The other branch handles a bare
    // caret whose format asks for the full width, marking the caret's line.
    for (const Selection &selection : context.selections) {
        const QTextCursor &cursor = selection.cursor;
        const int from = cursor.selectionStart() - start;
        const int to = cursor.selectionEnd() - start;
        if (cursor.hasSelection() && from < length && to > 0) {
            QTextLayout::FormatRange range;
            range.start = std::max(from, 0);
            range.length = std::min(to, length) - range.start;
            range.format = selection.format;
            selections.append(range);
        } else if (!cursor.hasSelection() && selection.format.hasProperty(QTextFormat::FullWidthSelection)
                   && block.contains(cursor.position())) {
            const QTextLine line = layout->lineForTextPosition(cursor.position() - start);
            if (line.isValid()) {
                QTextLayout::FormatRange range;
                range.start = line.textStart();
                // At least 1, since an empty line would otherwise give an empty range with nothing
                // to highlight.
                range.length = std::max(line.textLength(), 1);
                range.format = selection.format;
                selections.append(range);
            }
        }
    }
    layout->draw(painter, origin, selections, context.clip.isValid() ? context.clip : QRectF());

    // -1 means no caret in this block. Values below -1 carry the caret's offset in text still
    // being composed: -2 is offset 0 and -5 is offset 3, counted from where that text begins. Only
    // the block holding such text draws it.
    int caret = -1;
    if (context.cursorPosition >= start && context.cursorPosition < start + length)
        caret = context.cursorPosition - start;
    else if (context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())
        caret = layout->preeditAreaPosition() - (context.cursorPosition + 2);
    if (caret >= 0)
        layout->drawCursor(painter, origin, caret, cursorWidthOf(*this));
}

// Places the marker in the indent beside the first line, on its baseline; in right-to-left text
// that is to the right of the line. A check-list marker on the block takes precedence over the
// list's own style.
void NoteTextLayout::drawMarker(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                                QPointF origin) const
{
    const QTextLayout *layout = block.layout();
    if (layout->lineCount() == 0)
        return;
    const QTextList *list = block.textList();
    const QTextLine line = layout->lineAt(0);
    const QFont font = block.charFormat().font().resolve(document()->defaultFont());
    const QFontMetricsF metrics(font);
    const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
    const qreal gap = metrics.horizontalAdvance(QLatin1Char(' '));
    // The marker's near edge, a space away from where the text starts.
    const qreal textStart = origin.x() + (rightToLeft ? line.x() + line.width() : line.x());
    const qreal baseline = origin.y() + line.y() + line.ascent();
    QBrush ink = context.palette.brush(QPalette::Text);
    if (const QTextCharFormat chars = block.charFormat(); chars.hasProperty(QTextFormat::ForegroundBrush))
        ink = chars.foreground();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QTextBlockFormat::MarkerType marker = block.blockFormat().marker();
    if (marker == QTextBlockFormat::MarkerType::Checked || marker == QTextBlockFormat::MarkerType::Unchecked) {
        // Sized by the block's font: an ascent of 16 gives 13.6, rounded to a side of 14.
        const qreal side = std::round(metrics.ascent() * 0.85);
        const qreal x = rightToLeft ? textStart + gap : textStart - gap - side;
        const QRectF box(x, baseline - side + 1, side, side);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(Qt::NoBrush);
        // On the pixel edges, so the frame comes out soft and grey, as it always has.
        painter->drawRect(box);
        if (marker == QTextBlockFormat::MarkerType::Checked) {
            // A cross, as the box of a done line has always shown.
            const QRectF cross = box.adjusted(side * 0.25, side * 0.25, -side * 0.25, -side * 0.25);
            painter->setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap));
            painter->drawLine(cross.topLeft(), cross.bottomRight());
            painter->drawLine(cross.topRight(), cross.bottomLeft());
        }
    } else {
        switch (const QTextListFormat::Style style = list->format().style(); style) {
        case QTextListFormat::ListDisc:
        case QTextListFormat::ListCircle:
        case QTextListFormat::ListSquare: {
            const qreal side = std::round(metrics.lineSpacing() / 3);
            const qreal x = rightToLeft ? textStart + gap : textStart - gap - side;
            // Centres the dot 0.7 of the x-height above the baseline, whatever its size.
            const QRectF dot(x, baseline - metrics.xHeight() * 0.7 - side / 2, side, side);
            if (style == QTextListFormat::ListCircle) {
                painter->setPen(QPen(ink, 1));
                painter->setBrush(Qt::NoBrush);
                // Drawn in by half a pixel, so that the outer edge of the 1 wide pen meets the
                // same bounds as a filled dot.
                painter->drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            } else {
                painter->setPen(Qt::NoPen);
                painter->setBrush(ink);
                if (style == QTextListFormat::ListSquare)
                    painter->drawRect(dot);
                else
                    painter->drawEllipse(dot);
            }
            break;
        }
        default: {
            // Numbers and letters come as text from the list. In left-to-right text their measured
            // width is subtracted, so that labels of different lengths end at the same distance
            // from the text.
            const QString text = list->itemText(block);
            const qreal width = metrics.horizontalAdvance(text);
            const qreal x = rightToLeft ? textStart + gap : textStart - gap - width;
            painter->setFont(font);
            painter->setPen(QPen(ink, 1));
            painter->drawText(QPointF(x, baseline), text);
            break;
        }
        }
    }
    painter->restore();
}

} // namespace tavrix
