#pragma once

#include <QAbstractTextDocumentLayout>
#include <QTimer>

class QTextLayout;

namespace tavrix {

// The rich-text note editor's document layout. Qt's own layout moves every block after an
// edited one on each key, so typing in a long note slowed with its length. Here each block's
// height in whole pixels is kept in the document's own block tree, as the block's line
// count: a block's top is then its first line number and the block at a height is found by
// line number, both in logarithmic time, and an edit lays out only the blocks it changed.
// A change of many blocks (opening a note, a big paste, a new width) gives them an
// estimated height at once and lays them out in short slices between events; a block that
// is about to be drawn, hit or measured is laid out first. Installed on, and owned by, the
// editor's document.
class NoteTextLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit NoteTextLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    // The block's whole rectangle in document coordinates; its top left is the origin of
    // the block's QTextLayout, whose lines sit at positions relative to it.
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // Whether every block has its laid-out height and none is an estimate any more.
    bool isSettled() const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Lays the block out at the current width and stores its height; the new height.
    int layOut(const QTextBlock &block) const;
    // Lays the block out unless it is already; a changed height is announced later.
    void ensureLaidOut(const QTextBlock &block) const;
    // A block's height guessed from its length, for blocks not laid out yet.
    struct Estimate {
        qreal charactersPerLine;
        qreal lineHeight;
        int height(const QTextBlock &block) const;
    };
    Estimate estimate() const;
    // The lines' width, or a negative value for a document that has no width to wrap at.
    qreal lineWidth() const;
    qreal blockIndent(const QTextBlock &block) const;
    // The block at document height y (the first or last one outside the text).
    QTextBlock blockAt(qreal y) const;
    qreal blockTop(const QTextBlock &block) const;
    void markHeightChanged(qreal top) const;
    void layOutSlice();
    // Sends the repaint and size signals that laying out on demand left due.
    void announce();
    void drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block, QPointF origin) const;
    void drawMarker(QPainter *painter, const PaintContext &context, const QTextBlock &block, QPointF origin) const;

    // Blocks from this position on may still wait for their layout; -1 when none does.
    mutable int m_pendingFrom = -1;
    // The top of the highest block whose height changed since the last announcement; -1 for none.
    mutable qreal m_changedTop = -1;
    qreal m_width = -2; // the width the blocks were laid out at
    int m_announcedHeight = -1;
    // A child, so that it moves with the document when another thread takes it apart.
    QTimer *const m_slices;
};

} // namespace tavrix
