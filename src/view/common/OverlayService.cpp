#include "OverlayService.h"

#include "AppContext.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

namespace tavrix {

namespace {
QList<QPointer<OverlayEntry>> &entries()
{
    static QList<QPointer<OverlayEntry>> list;
    return list;
}
} // namespace

FullScreenOverlayWidget::FullScreenOverlayWidget(QWidget *window, QWidget *child, std::function<void()> onClose,
                                                 int width, int height, int radius)
    : WindowLayer(window)
    , m_child(child)
    , m_width(width)
    , m_height(height)
    , m_radius(radius)
    , m_fade(this, "opacity")
{
    setObjectName(QStringLiteral("fullScreenOverlay"));
    if (m_child) {
        m_child->setParent(this);
        m_child->show();
    }
    connect(this, &WindowLayer::outsideTapped, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    m_fade.setDuration(200);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.start();
}

void FullScreenOverlayWidget::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    if (m_child) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_child->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_child);
            m_child->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
        if (opacity >= 1.0)
            m_child->setGraphicsEffect(nullptr);
    }
    update();
}

QRect FullScreenOverlayWidget::boxRect() const
{
    return QRect((width() - m_width) / 2, (height() - m_height) / 2, m_width, m_height);
}

void FullScreenOverlayWidget::resizeEvent(QResizeEvent *event)
{
    WindowLayer::resizeEvent(event);
    if (m_child) {
        m_child->setGeometry(boxRect());
        // The child draws its own content; clip it to the rounded box.
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, m_width, m_height), m_radius, m_radius);
        m_child->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

void FullScreenOverlayWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.fillRect(rect(), QColor(0, 0, 0, 153));
}

OverlayEntry *OverlayService::showOverlay(QWidget *context, QWidget *child)
{
    QWidget *window = context ? context->window() : AppContext::mainWindow();
    auto *entry = new FullScreenOverlayWidget(window, child, nullptr);
    QPointer<OverlayEntry> guard(entry);
    QObject::connect(entry, &WindowLayer::outsideTapped, entry, [guard] {
        if (guard)
            removeOverlay(guard.data());
    });
    entries().append(entry);
    entry->show();
    entry->raise();
    return entry;
}

void OverlayService::removeOverlay(OverlayEntry *entry)
{
    entries().removeAll(entry);
    entries().removeAll(nullptr);
    if (entry) {
        entry->hide();
        entry->deleteLater();
    }
}

const QList<QPointer<OverlayEntry>> &OverlayService::overlayEntries()
{
    entries().removeAll(nullptr);
    return entries();
}

} // namespace tavrix
