/*
 * Places items in centred rows that wrap at the given width. One routine, arrange, does the row
 * breaking both for measuring and for placing, so the height reported for a width is the height
 * the rows take when placed in it. The size queries ask the items for their own hints each time
 * and nothing is cached. The layout owns its items until takeAt hands one out.
 */
#include "NoteToolbarFlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tavrix {

NoteToolbarFlowLayout::NoteToolbarFlowLayout(QWidget *parent, int gap)
    : QLayout(parent)
    , m_gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

NoteToolbarFlowLayout::~NoteToolbarFlowLayout()
{
    // Items still held here are deleted with the layout; one removed through takeAt belongs to its
    // caller.
    for (QLayoutItem *item : m_items)
        delete item;
}

void NoteToolbarFlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

int NoteToolbarFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *NoteToolbarFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
}

QLayoutItem *NoteToolbarFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

Qt::Orientations NoteToolbarFlowLayout::expandingDirections() const
{
    return {};
}

bool NoteToolbarFlowLayout::hasHeightForWidth() const
{
    return true;
}

int NoteToolbarFlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize NoteToolbarFlowLayout::minimumSize() const
{
    // The widest and the tallest item count, not the sum, as rows can wrap down to one item each.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize NoteToolbarFlowLayout::sizeHint() const
{
    // One row of everything: what it asks for when room is plenty.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        width += hint.width() + (width ? m_gap : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void NoteToolbarFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int NoteToolbarFlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // At least 1, so a rectangle narrower than the margins still gives a usable width.
    const int available = std::max(1, area.width());
    int y = area.top();
    size_t first = 0;
    while (first < m_items.size()) {
        // Take as many items as fit into this row, at least one.
        int rowWidth = 0;
        int rowHeight = 0;
        size_t last = first;
        while (last < m_items.size()) {
            const QSize hint = m_items[last]->sizeHint();
            const int next = rowWidth + (last > first ? m_gap : 0) + hint.width();
            // With a gap of 4 and 100 available, three items 40 wide reach 40, 84 and 128: the
            // third starts a new row. The first item of a row is taken even when too wide,
            // otherwise the outer loop would never advance.
            if (last > first && next > available)
                break;
            rowWidth = next;
            rowHeight = std::max(rowHeight, hint.height());
            ++last;
        }
        if (apply) {
            // That row of 84 in 100 starts 8 in; a row wider than the area starts at its left
            // edge.
            int x = area.left() + std::max(0, (available - rowWidth) / 2);
            for (size_t i = first; i < last; ++i) {
                const QSize hint = m_items[i]->sizeHint();
                m_items[i]->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + m_gap;
            }
        }
        y += rowHeight;
        first = last;
        if (first < m_items.size())
            y += m_gap;
    }
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace tavrix
