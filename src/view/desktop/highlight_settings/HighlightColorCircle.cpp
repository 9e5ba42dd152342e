/*
 * Paints a colour text as a filled circle; the text is parsed once, in the constructor, so another
 * colour needs a new widget.
 */
#include "HighlightColorCircle.h"

#include "core/logic/term_highlight/HighlightColor.h"

#include <QPainter>

namespace tavrix {

HighlightColorCircle::HighlightColorCircle(const QString &colorText, QWidget *parent)
    : QWidget(parent)
    , m_color(colorFor(colorText))
{
    setFixedSize(Diameter, Diameter);
}

QColor HighlightColorCircle::colorFor(const QString &colorText)
{
    // The parsed value carries its own alpha, which fromRgba keeps and the QRgb constructor of
    // QColor would drop.
    if (const std::optional<quint32> argb = parseHighlightColor(colorText))
        return QColor::fromRgba(*argb);
    return QColor(0x9E, 0x9E, 0x9E);
}

void HighlightColorCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()));
}

} // namespace tavrix
