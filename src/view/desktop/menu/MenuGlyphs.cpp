/*
 * Draws one line picture per name straight onto the caller's painter, in fixed coordinates of a 24
 * × 24 grid. The caller scales the grid to the wanted size and sets pen and brush beforehand; with
 * a brush set, the closed shapes would come out filled. The names are compared one after another
 * and the first match draws.
 */
#include "MenuGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavrix {

void drawMenuGlyph(QPainter &p, const QString &name)
{
    if (name == QLatin1String("hosts")) {
        // A dashboard of tiles.
        p.drawRoundedRect(QRectF(3, 3, 8, 9), 2, 2);
        p.drawRoundedRect(QRectF(13, 3, 8, 5), 2, 2);
        p.drawRoundedRect(QRectF(13, 10, 8, 11), 2, 2);
        p.drawRoundedRect(QRectF(3, 14, 8, 7), 2, 2);
    } else if (name == QLatin1String("term")) {
        // A terminal prompt.
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 3, 3);
        p.drawPolyline(QPolygonF{QPointF(6.5, 9), QPointF(9.5, 12), QPointF(6.5, 15)});
        p.drawLine(QPointF(11.5, 15.5), QPointF(16.5, 15.5));
    } else if (name == QLatin1String("ai")) {
        // A circle of dots, fainter towards the rim.
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The pen is kept so that it can be put back at the end: the dots change its width and
        // colour, and the caller goes on using the painter.
        const QPen pen = p.pen();
        QPen dot = pen;
        dot.setWidthF(pen.widthF() * 1.6);
        p.setPen(dot);
        p.drawPoint(QPointF(12, 12));
        QColor faint = pen.color();
        for (int i = 0; i < 6; ++i) {
            const qreal a = i * M_PI / 3;
            // The alpha is taken from the kept pen each time, not from faint, so all six dots get
            // the same 0.55 of it and do not fade one after another.
            faint.setAlphaF(pen.color().alphaF() * 0.55);
            dot.setColor(faint);
            p.setPen(dot);
            // Six dots, 60° apart, 5 from the centre: i = 1 lands at about (14.5, 16.3).
            p.drawPoint(QPointF(12 + 5 * std::cos(a), 12 + 5 * std::sin(a)));
        }
        p.setPen(pen);
    } else if (name == QLatin1String("note")) {
        // A note with a pen across its corner.
        p.drawPolyline(QPolygonF{QPointF(15, 3.5), QPointF(5, 3.5), QPointF(5, 20.5), QPointF(13, 20.5)});
        p.drawLine(QPointF(8.5, 8.5), QPointF(13.5, 8.5));
        p.drawLine(QPointF(8.5, 12.5), QPointF(12, 12.5));
        p.drawPolygon(QPolygonF{QPointF(19, 7), QPointF(21, 9), QPointF(14.5, 15.5), QPointF(12, 16.5),
                                QPointF(12.5, 13.5)});
    } else if (name == QLatin1String("command_market")) {
        // A light bulb.
        QPainterPath bulb;
        // The path is mirrored about x = 12 and left open between (9, 16.5) and (15, 16.5), where
        // the two lines of the socket follow below.
        bulb.moveTo(9, 16.5);
        bulb.cubicTo(9, 14, 5.5, 12.5, 5.5, 9);
        bulb.cubicTo(5.5, 5.4, 8.4, 2.5, 12, 2.5);
        bulb.cubicTo(15.6, 2.5, 18.5, 5.4, 18.5, 9);
        bulb.cubicTo(18.5, 12.5, 15, 14, 15, 16.5);
        p.drawPath(bulb);
        p.drawLine(QPointF(9, 18.5), QPointF(15, 18.5));
        p.drawLine(QPointF(10, 21.5), QPointF(14, 21.5));
    } else if (name == QLatin1String("setting")) {
        // A gear.
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPolygonF outline;
        for (int i = 0; i < 32; ++i) {
            // Points are 11.25° apart and go in pairs, two at radius 9.5 and two at 7.2. i = 0 and
            // 1 lie at -5.625° and 5.625° on the outer radius, i = 2 and 3 at 16.875° and 28.125°
            // on the inner one, which makes 8 teeth with one centred on 0°.
            const qreal a = (i - 0.5) * M_PI / 16;
            const qreal r = (i / 2) % 2 == 0 ? 9.5 : 7.2;
            outline << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
        }
        p.drawPolygon(outline);
    } else if (name == QLatin1String("search")) {
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
    } else if (name == QLatin1String("close")) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
    }
}

} // namespace tavrix
