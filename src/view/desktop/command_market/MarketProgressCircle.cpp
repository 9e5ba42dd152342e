/*
 * Draws a three-quarter arc that turns while the widget is shown. Showing starts a timer and
 * hiding stops it, so a hidden circle costs no repaints; 8 degrees per 16 ms make a full turn in
 * 45 ticks, about 0.7 seconds.
 */
#include "MarketProgressCircle.h"

#include "view/common/AppContext.h"

#include <QPainter>

namespace tavrix {

MarketProgressCircle::MarketProgressCircle(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("marketProgressCircle"));
    setFixedSize(sizeHint());
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void MarketProgressCircle::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void MarketProgressCircle::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void MarketProgressCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppContext::theme().primary, 3.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The inset keeps the 3.5 wide stroke inside the widget.
    const QRectF arc = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt counts in sixteenths of a degree, anticlockwise when positive, so the minus sign makes it
    // turn clockwise.
    p.drawArc(arc, -m_angle * 16, 270 * 16);
}

} // namespace tavrix
