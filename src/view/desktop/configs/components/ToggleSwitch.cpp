/*
 * Paints an on/off switch and animates its knob. A click runs nextCheckState, which flips the
 * state and slides m_position to the new end, while setChecked from code runs checkStateSet, which
 * jumps there. Track colour and knob place both follow from m_position.
 */
#include "ToggleSwitch.h"

#include "view/common/AppContext.h"

#include <QPainter>

namespace tavrix {

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_slide.setDuration(150);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_position = value.toReal();
        update();
    });
}

void ToggleSwitch::checkStateSet()
{
    // Set from the stored value: no slide, the knob simply stands where it belongs.
    m_slide.stop();
    m_position = isChecked() ? 1 : 0;
    update();
}

void ToggleSwitch::nextCheckState()
{
    // During this call Qt does not run checkStateSet, so m_position still holds the old place for
    // the slide to start from.
    QAbstractButton::nextCheckState();
    slideTo(isChecked());
}

void ToggleSwitch::slideTo(bool on)
{
    m_slide.stop();
    // A click in mid-slide turns the knob back from where it stands.
    m_slide.setStartValue(m_position);
    m_slide.setEndValue(on ? 1.0 : 0.0);
    m_slide.start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppContext::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor off = theme.onSurface;
    off.setAlphaF(0.25);
    QColor fill = off;
    const QColor on = theme.primary;
    fill.setRedF(off.redF() + (on.redF() - off.redF()) * m_position);
    fill.setGreenF(off.greenF() + (on.greenF() - off.greenF()) * m_position);
    fill.setBlueF(off.blueF() + (on.blueF() - off.blueF()) * m_position);
    fill.setAlphaF(off.alphaF() + (1.0 - off.alphaF()) * m_position);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 4;
    // At 44 × 24 the track is 42 × 22 and the knob 18, so x runs from 3 to 23.
    const qreal x = track.left() + 2 + (track.width() - knob - 4) * m_position;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace tavrix
