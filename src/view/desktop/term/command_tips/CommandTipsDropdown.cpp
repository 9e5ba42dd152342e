/*
 * Shows the suggestion rows in a floating list and marks one of them. Presenting replaces the rows
 * and jumps to the top, while selecting repaints and starts an animation that drives the hidden
 * scroll bar, whose value changes in turn place and show the thumb. The highlight is a single
 * index shared with the row delegate by pointer; the list view's own selection is switched off.
 */
#include "view/desktop/term/command_tips/CommandTipsDropdown.h"

#include "view/common/AppContext.h"
#include "view/desktop/term/command_tips/CommandTipsLogic.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace tavrix {

namespace {

constexpr int DropdownRadius = 8;
constexpr int TitlePx = 14;
constexpr int SubtitlePx = 12;
constexpr int RowPaddingX = 12;
constexpr int ThumbHideMs = 600;

// Draws one row: the command, and in grey below it the description; the highlighted row
// on a tint of the primary colour.
class RowDelegate : public QStyledItemDelegate {
public:
    // The delegate reads the dropdown's index through this pointer at every paint, so moving the
    // highlight takes no more than a repaint. The pointed-to integer must stay valid as long as
    // rows are painted.
    RowDelegate(const int *selected, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_selected(selected)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {CommandTipsLogic::Width, CommandTipsLogic::RowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const AppTheme &theme = AppContext::theme();
        // An index of -1, or one past the last row, matches no row, so nothing is highlighted.
        const bool selected = index.row() == *m_selected;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            QColor tint = theme.primary;
            tint.setAlphaF(0.22f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 2, -4, -2), 6, 6);
        }
        const QRect text = option.rect.adjusted(RowPaddingX, 4, -RowPaddingX, -4);
        QFont title = option.font;
        title.setPixelSize(TitlePx);
        painter->setFont(title);
        painter->setPen(selected ? theme.primary : theme.onSurface);
        // The text area of a 48-high row is 40 high. The title takes 40 / 2 + 2 = 22 of it and the
        // subtitle the remaining 18, so the larger font gets the larger share.
        const QRect titleRect(text.left(), text.top(), text.width(), text.height() / 2 + 2);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                         titleRect.width()));
        QFont subtitle = option.font;
        subtitle.setPixelSize(SubtitlePx);
        painter->setFont(subtitle);
        painter->setPen(QColor(Qt::gray));
        const QRect subtitleRect(text.left(), titleRect.bottom() + 1, text.width(), text.bottom() - titleRect.bottom());
        painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(subtitle).elidedText(
                              index.data(CommandTipsModel::DescriptionRole).toString(), Qt::ElideRight,
                              subtitleRect.width()));
        painter->restore();
    }

private:
    const int *m_selected;
};

// Applied to the dropdown, the list, its viewport and the thumb alike. Focus has to stay in the
// terminal view, because the keys that move the highlight arrive there.
void passPointerThrough(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
}

} // namespace

void CommandTipsModel::setRows(QList<ShortcutCommand *> rows)
{
    // The reset makes the attached view drop its old indexes and read the rows afresh; the swap
    // must happen between the two calls.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CommandTipsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CommandTipsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ShortcutCommand *row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row->command();
    case DescriptionRole: return row->description();
    default: return {};
    }
}

CommandTipsDropdown::CommandTipsDropdown(QWidget *window)
    : QWidget(window)
    , m_model(new CommandTipsModel(this))
    , m_list(new QListView(this))
    , m_thumb(new QWidget(this))
{
    setObjectName(QStringLiteral("commandTipsDropdown"));
    passPointerThrough(this);
    setAttribute(Qt::WA_TranslucentBackground);

    m_list->setObjectName(QStringLiteral("commandTipsList"));
    m_list->setModel(m_model);
    // The delegate gets the address of the member, not its value, so later changes are seen
    // without telling it.
    m_list->setItemDelegate(new RowDelegate(&m_selected, m_list));
    m_list->setUniformItemSizes(true);
    // Scroll values must be pixels, since the scroll target and the thumb are worked out in
    // pixels; per-item scrolling would make them row numbers.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The bar is only hidden. Its value, range and page step still describe the list and are used
    // for scrolling and for the thumb.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // The list paints no background, so the rounded surface drawn by paintEvent shows behind the
    // rows.
    m_list->viewport()->setAutoFillBackground(false);
    passPointerThrough(m_list);
    passPointerThrough(m_list->viewport());

    // A thin thumb that shows only while the list scrolls.
    passPointerThrough(m_thumb);
    m_thumb->setAttribute(Qt::WA_StyledBackground);
    m_thumb->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;")
                               .arg(AppContext::theme().scrollThumb.name(QColor::HexArgb)));
    m_thumb->hide();
    m_thumbTimer.setSingleShot(true);
    m_thumbTimer.setInterval(ThumbHideMs);
    connect(&m_thumbTimer, &QTimer::timeout, m_thumb, &QWidget::hide);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &CommandTipsDropdown::showScrollThumb);

    m_scroll.setDuration(ScrollMs);
    m_scroll.setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step goes through the scroll bar, so the thumb follows by way of the bar's
    // own signal.
    connect(&m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_list->verticalScrollBar()->setValue(value.toInt()); });

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    hide();
}

// A running scroll is stopped first, or its next step would move the new rows away from the top.
// The height is clamped: two rows give 96, while seven would need 336 and get 300, so the rest is
// reached by scrolling.
void CommandTipsDropdown::present(const QList<ShortcutCommand *> &rows, const QPoint &offset, int selectedIndex)
{
    m_scroll.stop();
    m_selected = selectedIndex;
    m_scrollTarget = 0;
    m_model->setRows(rows);
    const int height = CommandTipsLogic::dropdownHeight(int(rows.size()));
    setGeometry(offset.x(), offset.y(), CommandTipsLogic::Width, height);
    m_list->setGeometry(0, 0, CommandTipsLogic::Width, height);
    m_list->verticalScrollBar()->setValue(0);
    // Hidden after the bar is set to 0, because that change can itself bring the thumb up.
    m_thumb->hide();
    show();
    // Siblings added to the window later would otherwise lie above the dropdown.
    raise();
    update();
}

void CommandTipsDropdown::select(int index)
{
    m_selected = index;
    m_list->viewport()->update();
    m_scroll.stop();
    // Aims to put the row at the top, as far as the list can scroll. With ten rows in a 300-high
    // list the bar's maximum is 180, so row 5 has a target of 240 but the animation ends at 180.
    // It starts from the current value, so quick key presses carry on from where the list is.
    m_scrollTarget = index * CommandTipsLogic::RowHeight;
    m_scroll.setStartValue(m_list->verticalScrollBar()->value());
    m_scroll.setEndValue(std::min(m_scrollTarget, m_list->verticalScrollBar()->maximum()));
    m_scroll.start();
}

void CommandTipsDropdown::showScrollThumb()
{
    const QScrollBar *bar = m_list->verticalScrollBar();
    const int total = bar->maximum() + bar->pageStep();
    // When all rows fit there is nothing to show, and returning here also keeps the divisions
    // below from dividing by zero.
    if (bar->maximum() <= 0 || total <= 0)
        return;
    const int h = height();
    // The thumb takes the visible share of the list, but at least 16 pixels. With a height and
    // page of 300 and a maximum of 180 the total is 480, so the thumb is 187 high and moves from y
    // = 0 to y = 113, where it meets the bottom edge.
    const int thumbHeight = std::max(16, h * bar->pageStep() / total);
    const int y = (h - thumbHeight) * bar->value() / bar->maximum();
    m_thumb->setGeometry(width() - 3, y, 1, thumbHeight);
    m_thumb->show();
    m_thumb->raise();
    // Starting a running timer restarts it, so the thumb goes 600 ms after the last scroll step,
    // not the first.
    m_thumbTimer.start();
}

void CommandTipsDropdown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor surface = AppContext::theme().background;
    surface.setAlphaF(0.8f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(surface);
    painter.drawRoundedRect(QRectF(rect()), DropdownRadius, DropdownRadius);
}

} // namespace tavrix
