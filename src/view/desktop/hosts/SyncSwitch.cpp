#include "SyncSwitch.h"

#include "HostsIcons.h"
#include "view/common/AppContext.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrix {

namespace {

const QColor OnColor(0x4C, 0xAF, 0x50);
const QColor OffColor(0xF4, 0x43, 0x36);

} // namespace

SyncSwitch::SyncSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("autoSyncSwitch"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_slide.setDuration(200);
    m_slide.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
}

void SyncSwitch::checkStateSet()
{
    // Set from outside (the stored setting): no animation needed.
    m_slide.stop();
    m_position = isChecked() ? 1 : 0;
    update();
}

void SyncSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void SyncSwitch::animateTo(bool on)
{
    m_slide.stop();
    m_slide.setStartValue(m_position);
    m_slide.setEndValue(on ? 1.0 : 0.0);
    m_slide.start();
}

void SyncSwitch::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppContext::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor trackColor = theme.onBackground;
    trackColor.setAlphaF(0.10f);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    const qreal left = track.left() + 2;
    const qreal right = track.right() - 2 - knob;
    const QRectF knobRect(left + (right - left) * m_position, track.top() + 2, knob, knob);

    // The label sits on the side the knob leaves free.
    QRectF label = track.adjusted(knob + 8, 0, -8, 0);
    if (m_position > 0.5)
        label = track.adjusted(8, 0, -(knob + 8), 0);
    p.setPen(theme.onBackground);
    p.drawText(label, Qt::AlignCenter, QStringLiteral("自动同步"));

    const bool on = m_position > 0.5;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? OnColor : OffColor);
    p.drawEllipse(knobRect);
    const QIcon mark = hosts_icons::icon(on ? hosts_icons::Glyph::Sync : hosts_icons::Glyph::Close, Qt::white, 16);
    mark.paint(&p, knobRect.adjusted(3, 3, -3, -3).toRect());
}

} // namespace tavrix
