/*
 * Draws an icon as a one-colour shape whose colour comes from a looping animation while active.
 * Each animation step asks for a repaint, and paintEvent() reads the colour of that moment through
 * currentColor().
 */
#include "BreathingIcon.h"

#include <QPainter>

namespace tavrix {

BreathingIcon::BreathingIcon(QIcon icon, QColor color, QColor activeColor, int size, QWidget *parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_color(color)
    , m_activeColor(activeColor)
    , m_size(size)
{
    setFixedSize(size, size);
    // Forward over 1 s and back over 1 s, again and again.
    m_animation.setDuration(2000);
    m_animation.setLoopCount(-1);
    setPulse();
    connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// The start and end values are equal, so the loop restarts without a jump. At 500 ms of 2,000 the
// alpha is about halfway, and at 1,000 ms it is 255.
void BreathingIcon::setPulse()
{
    QColor start = m_color;
    start.setAlpha(0);
    QColor end = m_activeColor;
    end.setAlpha(255);
    m_animation.setStartValue(start);
    m_animation.setKeyValueAt(0.5, end);
    m_animation.setEndValue(start);
}

void BreathingIcon::setColors(QColor color, QColor activeColor)
{
    m_color = color;
    m_activeColor = activeColor;
    setPulse();
    update();
}

void BreathingIcon::setActive(bool active)
{
    m_active = active;
    if (active)
        m_animation.start();
    else
        m_animation.stop();
    // A stopped animation sends no more values, so the return to the plain colour needs its own
    // repaint.
    update();
}

QColor BreathingIcon::currentColor() const
{
    return m_active ? m_animation.currentValue().value<QColor>() : m_color;
}

void BreathingIcon::paintEvent(QPaintEvent *)
{
    QPixmap mask = m_icon.pixmap(QSize(m_size, m_size), devicePixelRatioF());
    QPixmap tinted(mask.size());
    tinted.setDevicePixelRatio(mask.devicePixelRatio());
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawPixmap(0, 0, mask);
        // SourceIn keeps the mask's alpha and replaces its colour, so the fill stays inside the
        // icon's shape.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), currentColor());
    }
    QPainter p(this);
    p.drawPixmap(0, 0, tinted);
}

} // namespace tavrix
