#include "PaintedIcon.h"

#include <QPainter>
#include <QPixmap>

namespace tavrix {

QIcon paintedIcon(int size, const std::function<void(QPainter &)> &draw, const QList<qreal> &ratios)
{
    QIcon result;
    for (const qreal ratio : ratios) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QIcon gridLineIcon(int size, const QColor &color, qreal penWidth, const std::function<void(QPainter &)> &drawGlyph)
{
    return paintedIcon(size, [&](QPainter &p) {
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(color, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        drawGlyph(p);
    });
}

} // namespace tavrix
