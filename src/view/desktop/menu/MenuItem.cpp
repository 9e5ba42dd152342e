/*
 * Paints a menu row and turns mouse events into signals. Selection and hover are set from outside
 * through setSelected() and setHovered(); both lead to animateHighlight(), whose animation writes
 * the highlight property, and each write asks for a repaint. Entering with the pointer does not
 * mark the row as hovered by itself: it emits a signal and waits for the owner to call back.
 */
#include "MenuItem.h"

#include "MenuGlyphs.h"
#include "view/common/AppContext.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavrix {

MenuItem::MenuItem(QString key, QString label, bool beta, QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_label(std::move(label))
    , m_beta(beta)
    , m_animation(this, "highlight")
{
    // The members are used from here on, as the parameters key and label have been moved from.
    setObjectName(QStringLiteral("menuItem_") + m_key);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(ItemHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_label);
    m_animation.setDuration(HighlightMs);
    m_animation.setEasingCurve(QEasingCurve::InOutCubic);
}

QColor MenuItem::foreground() const
{
    const AppTheme &theme = AppContext::theme();
    if (m_selected)
        return theme.primary;
    QColor icon = theme.onBackground;
    icon.setAlphaF(0.7f);
    return icon;
}

void MenuItem::setHighlight(qreal highlight)
{
    m_highlight = highlight;
    update();
}

// The repaint is asked for separately because colour and bold type change even when the highlight
// does not move, as when a hovered row gets selected.
void MenuItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    animateHighlight();
    update();
}

void MenuItem::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    animateHighlight();
}

void MenuItem::animateHighlight()
{
    // The running animation is stopped before the comparison, or it would go on towards the old
    // target. Adding 1 to both sides is needed as qFuzzyCompare() is relative and finds hardly
    // anything equal to 0. A fade broken off at 0.4 continues from 0.4, again over the full
    // duration.
    const qreal target = targetHighlight();
    m_animation.stop();
    if (qFuzzyCompare(m_highlight + 1, target + 1))
        return;
    // Before the item is on the screen there is nothing to animate from: the window's
    // first frame shows the selected item as it stays.
    if (!isVisible()) {
        setHighlight(target);
        return;
    }
    m_animation.setStartValue(m_highlight);
    m_animation.setEndValue(target);
    m_animation.start();
}

void MenuItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT pointerEntered();
}

void MenuItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Forgets the press, so that a release after the pointer has left does not count as a tap.
    m_pressed = false;
    Q_EMIT pointerLeft();
}

void MenuItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void MenuItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the pressed widget even when the pointer is outside it, hence the
    // test of the position. Releasing another button during a left press clears m_pressed too and
    // cancels the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap)
        Q_EMIT tapped();
}

void MenuItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppContext::theme();
    if (m_highlight > 0) {
        QColor glow = theme.onSurface;
        glow.setAlphaF(float(0.10 * m_highlight));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, glow);
    }
    const QColor fg = foreground();

    p.save();
    // The grid of 24 shrinks to 20 pixels: in a row 44 high the glyph starts 12 from the top, and
    // the pen of 1.8 comes out 1.5 wide. save() and restore() keep the scaling away from the text.
    p.translate(14, (height() - 20) / 2.0);
    p.scale(20.0 / 24, 20.0 / 24);
    p.setPen(QPen(fg, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawMenuGlyph(p, m_key);
    p.restore();

    QFont font = this->font();
    font.setPixelSize(14);
    font.setBold(m_selected);
    p.setFont(font);
    p.setPen(fg);
    const QFontMetrics metrics(font);
    const int textLeft = 46;
    // The width is measured with the font in use, bold or not, because the tag is placed from this
    // rectangle. An advance of 60 gives a right edge of 107 and a tag starting at 113.
    const QRect textRect(textLeft, 0, metrics.horizontalAdvance(m_label) + 2, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, m_label);

    if (m_beta) {
        QFont small = this->font();
        small.setPixelSize(10);
        small.setBold(true);
        const QFontMetrics sm(small);
        const QString tag = QStringLiteral("BETA");
        const QRectF tagRect(textRect.right() + 6, (height() - 16) / 2.0, sm.horizontalAdvance(tag) + 10, 16);
        QPainterPath path;
        path.addRoundedRect(tagRect, 4, 4);
        p.fillPath(path, QColor(0xFFFF9800));
        p.setFont(small);
        p.setPen(Qt::white);
        p.drawText(tagRect, Qt::AlignCenter, tag);
    }
}

} // namespace tavrix
