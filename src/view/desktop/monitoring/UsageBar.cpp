#include "UsageBar.h"

#include "core/common/theme/ColorUtil.h"
#include "view/common/AppContext.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace tavrix {

namespace {

constexpr int BarHeight = 18;

} // namespace

UsageBar::UsageBar(const QColor &color, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_onTap(std::move(onTap))
    , m_animation(new QVariantAnimation(this))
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
    if (fraction != m_value || !m_started) {
        m_value = fraction;
        m_started = true;
        m_animation->stop();
        m_animation->setEndValue(fraction);
        m_animation->start();
    }
    // A sample with the same figures changes nothing on the screen.
    if (text != m_paintedText) {
        m_paintedText = text;
        update();
    }
}

void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppContext::theme().onSurface, 0.12));
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(r.x(), r.y(), r.width() * m_shown, r.height()), 4, 4);
    // The fill runs for 500 ms after each change of the value, a frame at a time; the text
    // is laid out once, when it changes.
    if (m_laidOut.text() != m_text) {
        m_textFont = font();
        m_textFont.setPixelSize(11);
        m_textFont.setBold(true);
        m_laidOut.setText(m_text);
        m_laidOut.setTextFormat(Qt::PlainText);
        m_laidOut.prepare(QTransform(), m_textFont);
    }
    p.setFont(m_textFont);
    p.setPen(AppContext::theme().onSurface);
    const QSizeF size = m_laidOut.size();
    p.drawStaticText(QPointF(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2), m_laidOut);
}

void UsageBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

} // namespace tavrix
