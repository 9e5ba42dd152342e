/*
 * A clickable bar that paints a share as a coloured fill with a text over it. A new share is
 * clamped to 0 to 1 and starts an animation, whose ticks move the fill that painting uses.
 */
#include "UsageBar.h"

#include "view/common/AppContext.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace tavrix {

namespace {

constexpr int BarHeight = 18;

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

UsageBar::UsageBar(const QColor &color, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_color(color), m_onTap(std::move(onTap)), m_animation(new QVariantAnimation(this))
{
    setFixedHeight(BarHeight);
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(500);
    m_animation->setStartValue(0.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toDouble();
        update();
    });
}

void UsageBar::setValue(double fraction, const QString &text)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    m_text = text;
    // What the bar says is also what assistive tools read out.
    setAccessibleName(text);
    setProperty("fill", fraction);
    // An equal share changes only the text and leaves a running animation alone. The first call
    // passes in any case, so the bar starts even at 0.
    if (fraction != m_value || !m_started) {
        m_value = fraction;
        m_started = true;
        // A running animation ignores start(), so it is stopped first. The start value stays 0.0:
        // going from 0.4 to 0.5 also grows the fill from empty.
        m_animation->stop();
        m_animation->setEndValue(fraction);
        m_animation->start();
    }
    update();
}

void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppContext::theme().onSurface, 0.12));
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * m_shown, r.height()), 4, 4);
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(AppContext::theme().onSurface);
    p.drawText(r, Qt::AlignCenter, m_text);
}

void UsageBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the bar cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

} // namespace tavrix
