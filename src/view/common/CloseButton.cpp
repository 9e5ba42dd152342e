/*
 * Paints a cross by hand over an optional hover disc, choosing light or dark strokes from the
 * theme at each paint.
 */
#include "CloseButton.h"

#include "AppContext.h"
#include "core/i18n/Messages.h"

#include <QPainter>

namespace tavrix {

CloseButton::CloseButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(32, 32);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave; without it the disc could appear or vanish late.
    setAttribute(Qt::WA_Hover);
    setToolTip(tr_(QStringLiteral("关闭")));
}

void CloseButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppContext::theme().dark;
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 20));
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }
    p.setPen(QPen(dark ? QColor(255, 255, 255, 220) : QColor(0, 0, 0, 200), 2, Qt::SolidLine, Qt::RoundCap));
    // The QRectF centre is exactly (16, 16), where QRect would round to (15, 15); the arms run
    // from 10 to 22.
    const QPointF c = QRectF(rect()).center();
    const qreal r = 6;
    p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
    p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
}

} // namespace tavrix
