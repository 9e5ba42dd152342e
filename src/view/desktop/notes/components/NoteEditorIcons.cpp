/*
 * Draws small line icons from strokes given in fixed coordinates centred near (12, 12), whatever
 * size is asked for. Each function passes its size, colour and a drawing lambda to gridLineIcon,
 * and no state is shared between them.
 */
#include "NoteEditorIcons.h"

#include "view/common/PaintedIcon.h"

#include <QPainter>

namespace tavrix::note_editor_icons {

QIcon backArrow(const QColor &color, int size)
{
    return gridLineIcon(size, color, 2.0, [](QPainter &p) {
        // The shaft and both barbs share the tip (5, 12), so moving the tip means changing all
        // three lines.
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawLine(QPointF(5, 12), QPointF(11, 6));
        p.drawLine(QPointF(5, 12), QPointF(11, 18));
    });
}

QIcon moreDots(const QColor &color, int size)
{
    return gridLineIcon(size, color, 3.0, [](QPainter &p) {
        // A point has no extent of its own: the pen alone gives the dot its size.
        p.drawPoint(QPointF(12, 5.5));
        p.drawPoint(QPointF(12, 12));
        p.drawPoint(QPointF(12, 18.5));
    });
}

QIcon bulletList(const QColor &color, int size)
{
    return gridLineIcon(size, color, 2.0, [](QPainter &p) {
        for (const qreal y : {6.0, 12.0, 18.0}) {
            p.drawEllipse(QPointF(5, y), 1.2, 1.2);
            p.drawLine(QPointF(10, y), QPointF(20, y));
        }
    });
}

QIcon link(const QColor &color, int size)
{
    return gridLineIcon(size, color, 2.0, [](QPainter &p) {
        // Two links of a chain, slanted.
        p.translate(12, 12);
        // Drawn flat around the origin, then turned: (10, 0) lands near (19.1, 4.9), upper right.
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -3.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(0, -3.5, 10, 7), 3.5, 3.5);
        p.drawLine(QPointF(-4, 0), QPointF(4, 0));
    });
}

QIcon copy(const QColor &color, int size)
{
    return gridLineIcon(size, color, 2.0, [](QPainter &p) {
        p.drawRoundedRect(QRectF(9, 9, 11, 11), 2, 2);
        // Left open, ending 3 units short of the front sheet's edges at 9, so no line crosses it.
        p.drawPolyline(QList<QPointF>{{6, 15}, {4, 15}, {4, 4}, {15, 4}, {15, 6}});
    });
}

QIcon paste(const QColor &color, int size)
{
    return gridLineIcon(size, color, 2.0, [](QPainter &p) {
        p.drawRoundedRect(QRectF(5, 5, 14, 16), 2, 2);
        p.drawRoundedRect(QRectF(9, 3, 6, 4), 1, 1);
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
        p.drawLine(QPointF(9, 16), QPointF(15, 16));
    });
}

} // namespace tavrix::note_editor_icons
