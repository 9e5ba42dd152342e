/*
 * Paints one tab and turns pointer input into signals; it changes no tab state of its own accord.
 * The owner sets the selected and failed flags and answers the signals, while hovering is tracked
 * here and shows or hides the close badge. Size hint, chip rectangle and badge position all use
 * the same outside margin and must change together.
 */
#include "TabChip.h"

#include "TermIcons.h"
#include "core/common/theme/ColorUtil.h"
#include "view/common/AppContext.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace tavrix {

namespace {

constexpr int LabelPadding = 14;
constexpr int ChipRadius = 8;

// Relative luminance: each sRGB channel is made linear, then weighted by how bright the eye sees
// it. Black gives 0 and white 1.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

TabChip::TabChip(QString key, QString label, QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_label(std::move(label))
    , m_badge(new QToolButton(this))
{
    setObjectName(QStringLiteral("tabChip"));
    setCursor(Qt::PointingHandCursor);
    // The parameter has been moved from by now, so the member is read.
    setToolTip(m_label);
    m_badge->setObjectName(QStringLiteral("closeBadge"));
    m_badge->setFixedSize(BadgeSize, BadgeSize);
    m_badge->setIcon(term_icons::icon(term_icons::Glyph::Close, Qt::white, 16));
    m_badge->setIconSize(QSize(16, 16));
    m_badge->setCursor(Qt::PointingHandCursor);
    // Clicking the badge leaves the keyboard focus where it was.
    m_badge->setFocusPolicy(Qt::NoFocus);
    // Red accent at 50 %.
    m_badge->setStyleSheet(QStringLiteral("QToolButton#closeBadge { background: rgba(255, 82, 82, 0.5);"
                                          " border: none; border-radius: 8px; padding: 0; }"));
    m_badge->hide();
    connect(m_badge, &QToolButton::clicked, this, &TabChip::closeRequested);
}

void TabChip::setSelected(bool selected)
{
    // The strip sets this on each of its chips at every refresh; unchanged ones skip the repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QRect TabChip::chipRect() const
{
    return rect().adjusted(0, BadgeOutside, -BadgeOutside, 0);
}

QSize TabChip::sizeHint() const
{
    // A label 60 wide gives 60 + 28 + 4 = 92 by 34. The chip rectangle is then 88 x 30 at (0, 4),
    // and taking the padding off leaves exactly 60 for the text.
    const int text = QFontMetrics(font()).horizontalAdvance(m_label);
    return {text + 2 * LabelPadding + BadgeOutside, ChipHeight + BadgeOutside};
}

QColor TabChip::labelColorOn(const QColor &selected)
{
    // The threshold applies to linear light, so it lies above middle grey: grey 128 has about 0.22
    // and gets white text, grey 188 about 0.503 and gets black.
    return luminance(selected) > 0.5 ? Qt::black : Qt::white;
}

void TabChip::paintEvent(QPaintEvent *)
{
    // Read at each paint and not stored, so a repaint is enough to show a new theme.
    const AppTheme &theme = AppContext::theme();
    const QColor fill = m_selected ? theme.primary
                                   : adjustColorBrightness(theme.background, theme.dark ? 1.3 : 0.92);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(chipRect()), ChipRadius, ChipRadius);
    p.fillPath(path, fill);
    if (m_failed) {
        constexpr qreal Outline = 1.5;
        p.setPen(QPen(theme.error, Outline));
        QPainterPath outline;
        // A pen straddles its path; moving the path in by half the pen's width keeps the whole
        // outline inside the chip.
        outline.addRoundedRect(QRectF(chipRect()).adjusted(Outline / 2, Outline / 2, -Outline / 2, -Outline / 2),
                               ChipRadius, ChipRadius);
        p.drawPath(outline);
    }
    p.setPen(m_selected ? labelColorOn(fill) : theme.onBackground);
    p.drawText(chipRect().adjusted(LabelPadding, 0, -LabelPadding, 0), Qt::AlignCenter, m_label);
}

void TabChip::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    update();
}

void TabChip::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void TabChip::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void TabChip::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_badge->setVisible(hovered);
    if (hovered)
        m_badge->raise();
}

void TabChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT pressed();
    // Accepted whatever the button, so the press does not travel on to the parent widgets.
    event->accept();
}

void TabChip::mouseReleaseEvent(QMouseEvent *event)
{
    // The menu opens on release while selection happens on press. Receivers of either signal must
    // not delete the chip directly, since its event handler is still running.
    if (event->button() == Qt::RightButton)
        Q_EMIT menuRequested(event->globalPosition().toPoint());
    event->accept();
}

void TabChip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the badge. At width 92 it starts at x 74 and ends 4 beyond the chip's
    // right edge.
    m_badge->move(width() - BadgeSize, 0);
}

} // namespace tavrix
