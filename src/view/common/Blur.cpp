#include "Blur.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

namespace tavrix {

QPixmap gaussianBlurred(const QPixmap &source, qreal sigma)
{
    if (source.isNull())
        return source;
    QGraphicsScene scene;
    QGraphicsPixmapItem item(source);
    auto *blur = new QGraphicsBlurEffect;
    // The effect's radius spans about two sigmas and counts in device pixels, so a
    // high-density picture needs it larger for the same softness on screen.
    blur->setBlurRadius(sigma * 2 * source.devicePixelRatio());
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item.setGraphicsEffect(blur);
    scene.addItem(&item);
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    scene.render(&p, QRectF(), QRectF(0, 0, source.width(), source.height()));
    p.end();
    scene.removeItem(&item);
    return out;
}

} // namespace tavrix
