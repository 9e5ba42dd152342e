#include "HostsIcons.h"

#include "view/common/PaintedIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrix::hosts_icons {

namespace {

// Each glyph is drawn on a 24 x 24 grid.
void draw(QPainter &p, Glyph glyph)
{
    switch (glyph) {
    case Glyph::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case Glyph::Edit: {
        QPainterPath pen;
        pen.moveTo(5, 19);
        pen.lineTo(6, 15);
        pen.lineTo(16, 5);
        pen.lineTo(19, 8);
        pen.lineTo(9, 18);
        pen.closeSubpath();
        p.drawPath(pen);
        p.drawLine(QPointF(14, 7), QPointF(17, 10));
        break;
    }
    case Glyph::Delete:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(9, 7), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(15, 7));
        p.drawRoundedRect(QRectF(6.5, 7, 11, 13), 1.5, 1.5);
        p.drawLine(QPointF(10, 11), QPointF(10, 16));
        p.drawLine(QPointF(14, 11), QPointF(14, 16));
        break;
    case Glyph::Refresh:
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        p.drawLine(QPointF(15.5, 4.5), QPointF(16, 8.5));
        p.drawLine(QPointF(16, 8.5), QPointF(12, 8.5));
        break;
    case Glyph::Filter: {
        QPainterPath funnel;
        funnel.moveTo(4, 5);
        funnel.lineTo(20, 5);
        funnel.lineTo(14, 12);
        funnel.lineTo(14, 19);
        funnel.lineTo(10, 17);
        funnel.lineTo(10, 12);
        funnel.closeSubpath();
        p.drawPath(funnel);
        break;
    }
    case Glyph::Sync:
        p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 140 * 16);
        p.drawArc(QRectF(5, 5, 14, 14), 210 * 16, 140 * 16);
        p.drawLine(QPointF(18, 8.5), QPointF(18.5, 5));
        p.drawLine(QPointF(6, 15.5), QPointF(5.5, 19));
        break;
    case Glyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::Connect:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawLine(QPointF(7, 10), QPointF(10, 12.5));
        p.drawLine(QPointF(10, 12.5), QPointF(7, 15));
        p.drawLine(QPointF(12, 15), QPointF(17, 15));
        break;
    case Glyph::Download:
    case Glyph::Upload: {
        const bool down = glyph == Glyph::Download;
        p.drawLine(QPointF(12, 4), QPointF(12, 16));
        const qreal tip = down ? 16 : 4;
        const qreal back = down ? 11 : 9;
        p.drawLine(QPointF(12, tip), QPointF(7, back));
        p.drawLine(QPointF(12, tip), QPointF(17, back));
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    }
    }
}

} // namespace

QIcon icon(Glyph glyph, const QColor &color, int size)
{
    return gridLineIcon(size, color, 2, [glyph](QPainter &p) { draw(p, glyph); });
}

} // namespace tavrix::hosts_icons
