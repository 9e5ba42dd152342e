/*
 * Draws a dimmed layer with a sheet at its bottom edge and reports which of two rows was chosen.
 * boxRect() is the one source of the sheet's place: paintEvent() paints the background there and
 * m_box, which holds the rows, is laid over the same rectangle. A row first closes the sheet and
 * then emits its signal, while a tap outside only closes it.
 */
#include "MoreSheet.h"

#include "core/common/theme/CustomAppTheme.h"
#include "view/common/AppContext.h"
#include "view/common/PaintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

enum class SheetGlyph { Lock,
                        Mail,
                        Chevron };

// The shapes use grid units that reach beyond the 20-pixel size. drawArc() counts in sixteenths of
// a degree, so 180 * 16 is the upper half of the ellipse: the lock's bow ends at y = 10, just
// above its body, which starts at 11.
QIcon sheetIcon(SheetGlyph glyph, const QColor &color)
{
    return gridLineIcon(20, color, 2, [glyph](QPainter &p) {
        switch (glyph) {
        case SheetGlyph::Lock:
            p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
            p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
            break;
        case SheetGlyph::Mail:
            p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
            p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(12, 14), QPointF(21, 7)}));
            break;
        case SheetGlyph::Chevron:
            p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
            break;
        }
    });
}

// The icon, text and chevron are labels in a layout inside the button, whose own text stays empty.
// That is why the accessible name is set by hand, and why a minimum height is needed: QPushButton
// works out its size hint from its own text and icon.
QPushButton *sheetRow(const QString &text, const QString &name, SheetGlyph glyph, const QColor &color)
{
    auto *row = new QPushButton;
    row->setObjectName(name);
    row->setProperty("flat", true);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(text);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    auto *lead = new QLabel;
    lead->setPixmap(sheetIcon(glyph, color).pixmap(20, 20));
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-size: 14px;"));
    auto *chevron = new QLabel;
    chevron->setPixmap(sheetIcon(SheetGlyph::Chevron, color).pixmap(20, 20));
    layout->addWidget(lead);
    layout->addSpacing(12);
    layout->addWidget(label, 1);
    layout->addWidget(chevron);
    row->setMinimumHeight(40);
    return row;
}

} // namespace

MoreSheet::MoreSheet(QWidget *page)
    : WindowLayer(page)
    , m_box(new QWidget(this))
{
    setObjectName(QStringLiteral("moreSheet"));
    m_box->setObjectName(QStringLiteral("moreSheetBox"));
    const AppTheme &theme = AppContext::theme();
    auto *layout = new QVBoxLayout(m_box);
    // Of the 120 height, 20 above and 8 below leave 92, enough for two rows of at least 40.
    layout->setContentsMargins(8, 20, 8, 8); // room for the drag handle
    layout->setSpacing(0);
    auto *reset = sheetRow(QStringLiteral("重置密码"), QStringLiteral("resetPasswordRow"), SheetGlyph::Lock,
                           theme.onBackground);
    auto *email = sheetRow(QStringLiteral("更换绑定邮箱"), QStringLiteral("changeEmailRow"), SheetGlyph::Mail,
                           theme.onBackground);
    layout->addWidget(reset);
    layout->addWidget(email);
    connect(reset, &QPushButton::clicked, this, [this] {
        // Closing comes first, so LoginPage::moreSheet() no longer counts this sheet when the
        // signal arrives. The object still exists for the emit, as closeSheet() only schedules its
        // deletion.
        closeSheet();
        Q_EMIT resetPasswordChosen();
    });
    connect(email, &QPushButton::clicked, this, [this] {
        closeSheet();
        Q_EMIT changeEmailChosen();
    });
    connect(this, &WindowLayer::outsideTapped, this, &MoreSheet::closeSheet);
    m_box->setGeometry(boxRect());
}

// Centred and flush with the bottom. A 1000 x 700 layer gives x 180, y 580, 640 x 120; at 500 wide
// the sheet takes the full width from x 0.
QRect MoreSheet::boxRect() const
{
    const int w = qMin(MaxWidth, width());
    return QRect((width() - w) / 2, height() - Height, w, Height);
}

void MoreSheet::resizeEvent(QResizeEvent *event)
{
    WindowLayer::resizeEvent(event);
    m_box->setGeometry(boxRect());
}

void MoreSheet::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppContext::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An alpha of 138 out of 255 is about 54 % black, so the page stays visible behind it.
    p.fillRect(rect(), QColor(0, 0, 0, 138)); // the barrier
    const QRectF box = boxRect();
    QPainterPath path;
    // Rounded on top only: the sheet sits on the page's bottom edge.
    path.addRoundedRect(box.adjusted(0, 0, 0, 28), 28, 28);
    // The rounded path is 148 high, 28 more than the box, which puts its lower corners below the
    // box. Cutting it back to the box leaves the bottom corners square.
    p.fillPath(path.intersected([&] {
        QPainterPath clip;
        clip.addRect(box);
        return clip;
    }()),
               theme.surface);
    // The drag handle.
    QColor handle = theme.onSurface;
    handle.setAlphaF(0.4f);
    p.setPen(Qt::NoPen);
    p.setBrush(handle);
    // The handle covers 8 to 12 below the sheet's top, inside the 20 margin that m_box keeps free
    // above the rows.
    p.drawRoundedRect(QRectF(box.center().x() - 16, box.top() + 8, 32, 4), 2, 2);
}

// The mark makes a second call do nothing while the deletion is pending. LoginPage::moreSheet()
// reads the same property by its name, so both places have to agree on it.
void MoreSheet::closeSheet()
{
    if (property("closing").toBool())
        return;
    setProperty("closing", true);
    hide();
    deleteLater();
}

} // namespace tavrix
