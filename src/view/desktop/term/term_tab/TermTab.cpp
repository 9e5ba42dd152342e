/*
 * Shows one row of terminal tabs as wrapping chips, with the quick-connect button and, in the main
 * row, the menu toggle. Control runs in a circle: clicks and menu choices change the shared state
 * or call the logic objects, and the state's change signals bring the strip up to date. Handlers
 * therefore leave the chips alone. A change of the row's tabs or names rebuilds the chips; other
 * changes only refresh their marks, and the strip's height is fitted to the wrapped lines.
 */
#include "TermTab.h"

#include "FlowLayout.h"
#include "QuickConnectOverlay.h"
#include "TabChip.h"
#include "TermIcons.h"
#include "core/common/util/FormatUtil.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/FocusReturn.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace tavrix {

namespace {

constexpr int Padding = 5;
// Room kept free at the right of the strip while nothing stands to the right of the
// main column, so the window's caption buttons stay clear of the chips.
constexpr int FreeRightWide = 100;
constexpr int FreeRightNarrow = 20;
// The gaps are meant between the visible chips. Each chip widget already keeps 4 free at its right
// and top, so the layout gets 8 - 4 = 4 across and 4 - 4 = 0 down.
constexpr int ChipGap = 8;
constexpr int LineGap = 4;
constexpr int AboveFirstLine = 3;
constexpr int MaxChipLines = 3;
constexpr int MenuItemHeight = 48;

QToolButton *stripButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(30, 30);
    button->setIconSize(QSize(18, 18));
    return button;
}

QColor stripIconColor()
{
    QColor color = AppContext::theme().onBackground;
    color.setAlphaF(0.8f);
    return color;
}

QString rgba(const QColor &c)
{
    // Alpha is written as a fraction: white at 0.8 becomes "rgba(255, 255, 255, 0.800)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

} // namespace

// Any group other than the split row is taken as the main row. The chip area starts without a
// parent; the scroll area takes ownership when it is set as its widget.
TermTab::TermTab(int group, QWidget *parent)
    : QWidget(parent)
    , m_group(group == TermLogic::SplitRow ? TermLogic::SplitRow : TermLogic::MainRow)
    , m_menuLogic(ServiceContainer::instance().ensure<MenuLogic>())
    , m_termLogic(ServiceContainer::instance().ensure<TermLogic>())
    , m_indexLogic(ServiceContainer::instance().ensure<IndexLogic>())
    , m_termState(m_termLogic->state)
    , m_indexState(m_indexLogic->state)
    , m_layout(new QHBoxLayout(this))
    , m_addButton(stripButton(QStringLiteral("quickConnectButton"), this))
    , m_scroll(new QScrollArea(this))
    , m_chipArea(new QWidget)
    , m_flow(new FlowLayout(m_chipArea, ChipGap - TabChip::BadgeOutside,
                            std::max(0, LineGap - TabChip::BadgeOutside)))
{
    setObjectName(m_group == TermLogic::MainRow ? QStringLiteral("mainTermTab") : QStringLiteral("splitTermTab"));
    m_layout->setSpacing(0);
    if (m_group == TermLogic::MainRow) {
        m_menuToggle = stripButton(QStringLiteral("menuToggle"), this);
        // Only the width is changed here; its change signal reaches updateStrip(), which swaps the
        // icon.
        connect(m_menuToggle, &QToolButton::clicked, this, [this] {
            const double width = m_indexState->leftMenuWidth.value();
            m_indexState->leftMenuWidth.set(width != 0 ? IndexState::MenuClosedWidth : IndexState::MenuOpenWidth);
        });
        m_layout->addWidget(m_menuToggle, 0, Qt::AlignTop);
    }
    m_addButton->setToolTip(QString());
    connect(m_addButton, &QToolButton::clicked, this, &TermTab::openQuickConnect);
    m_layout->addWidget(m_addButton, 0, Qt::AlignTop);
    m_layout->addSpacing(5);

    m_scroll->setObjectName(QStringLiteral("chipArea"));
    // The chip area takes the viewport's width, which is what makes the chips wrap; with the
    // horizontal bar off, further lines can only be reached vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Horizontally the chips' size hint is ignored, so many tabs cannot force the window wider.
    // The height is whatever fitChipArea() fixes.
    m_scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_chipArea->setAttribute(Qt::WA_TranslucentBackground);
    // The badge's room at the chip's top stands in for most of the gap above the first line.
    m_flow->setContentsMargins(0, std::max(0, AboveFirstLine - TabChip::BadgeOutside), 0, 0);
    m_scroll->setWidget(m_chipArea);
    m_scroll->viewport()->installEventFilter(this);
    m_layout->addWidget(m_scroll, 1, Qt::AlignTop);

    // Split tabs and the right panel decide the free room at the right edge, the menu's width
    // decides the toggle's icon.
    connect(&m_termState->splitTerms, &ObservableBase::changed, this, &TermTab::updateStrip);
    connect(&m_termState->rightPanelWidth, &ObservableBase::changed, this, &TermTab::updateStrip);
    connect(&m_indexState->leftMenuWidth, &ObservableBase::changed, this, &TermTab::updateStrip);
    connect(&m_termState->row(m_group), &ObservableBase::changed, this, &TermTab::rebuildChips);
    connect(&m_termState->rowCurrentKey(m_group), &ObservableBase::changed, this, &TermTab::updateSelection);
    // The strip's icons are tinted for the theme in force, so a theme switch tints them again.
    AppContext::followTheme(this, [this] {
        m_addButton->setIcon(term_icons::icon(term_icons::Glyph::Add, stripIconColor(), 18));
        updateStrip();
    });
    // Comes last because it needs the scroll area and flow layout in place; it shows the tabs that
    // the row already holds.
    rebuildChips();
}

// The second string of each pair is what runMenuAction() compares with; an entry whose value is
// not handled there would do nothing.
QList<TermTab::MenuItem> TermTab::menuItems(int group)
{
    if (group == TermLogic::SplitRow)
        return {{QStringLiteral("关闭"), QStringLiteral("close")}};
    return {
        {QStringLiteral("关闭"), QStringLiteral("close")},
        {QStringLiteral("关闭其他标签"), QStringLiteral("closeOther")},
        {QStringLiteral("复制为新标签"), QStringLiteral("copy")},
        {QStringLiteral("复制IP地址"), QStringLiteral("copy_ip")},
        {QStringLiteral("分屏到右侧"), QStringLiteral("split")},
    };
}

QList<TabChip *> TermTab::chips() const
{
    // Entries whose chip is gone are skipped, so callers get no null pointers. The order is that
    // of the strip.
    QList<TabChip *> shown;
    for (const auto &chip : m_chips) {
        if (chip)
            shown.append(chip);
    }
    return shown;
}

TabChip *TermTab::chip(const QString &key) const
{
    for (TabChip *chip : chips()) {
        if (chip->key() == key)
            return chip;
    }
    return nullptr;
}

void TermTab::runMenuAction(const QString &key, const QString &value)
{
    // Closing works in both rows. The row check comes right after it, so the other actions are
    // reached from the main row only; an unknown value falls through without effect.
    if (value == QStringLiteral("close"))
        m_termLogic->closeTerm(key);
    else if (m_group != TermLogic::MainRow)
        return;
    else if (value == QStringLiteral("closeOther"))
        m_termLogic->closeOtherTerms(key);
    else if (value == QStringLiteral("copy"))
        m_termLogic->copyTerm(key);
    else if (value == QStringLiteral("copy_ip"))
        m_termLogic->copyIp(key);
    else if (value == QStringLiteral("split"))
        m_termLogic->splitTerm(key);
}

QMenu *TermTab::openTabMenu(const QString &key, const QPoint &globalPosition)
{
    auto *menu = new QMenu(window());
    menu->setObjectName(QStringLiteral("termTabMenu"));
    // The menu deletes itself on closing, so the returned pointer must not be kept beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    // The rounded corners need a window without frame or system shadow, together with the
    // translucent background.
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    QColor background = AppContext::theme().background;
    background.setAlphaF(0.8f);
    // Padding fills each entry up to the wanted height: a font 16 high gets (48 - 16) / 2 = 16
    // above and below. A font higher than 48 gets none.
    const int vertical = std::max(0, (MenuItemHeight - menu->fontMetrics().height()) / 2);
    menu->setStyleSheet(QStringLiteral("QMenu#termTabMenu { background: %1; border: none; border-radius: 6px;"
                                       " padding: 4px 0; }"
                                       "QMenu#termTabMenu::item { padding: %2px 28px; }")
                            .arg(rgba(background))
                            .arg(vertical));
    for (const MenuItem &item : menuItems(m_group)) {
        QAction *action = menu->addAction(item.text);
        action->setData(item.value);
    }
    // The chip may be gone when the choice is made; the key is all the handler needs.
    connect(menu, &QMenu::triggered, this, [this, key](QAction *action) { runMenuAction(key, action->data().toString()); });
    // A menu is a window of its own: closing it must not leave the main window without
    // a focused control.
    FocusReturn::watch(menu, FocusReturn::focusIn(window()));
    // Returns at once; the choice arrives later through the triggered signal.
    menu->popup(globalPosition);
    return menu;
}

void TermTab::closeFromBadge(const QString &key)
{
    // The rows are looked at after closing, so this relies on the tab having left its row by the
    // time the call returns. When both rows are empty the hosts page is shown and the menu opened,
    // since no terminal is left to show.
    m_termLogic->closeTerm(key);
    if (m_termState->terms.isEmpty() && m_termState->splitTerms.isEmpty()) {
        m_menuLogic->selectMenu(QStringLiteral("hosts"));
        m_indexLogic->navigate(QStringLiteral("/hosts"));
        m_indexState->leftMenuWidth.set(IndexState::MenuOpenWidth);
    }
}

void TermTab::updateStrip()
{
    // With nothing on the right the margin is 100, otherwise 20; a single split tab or any panel
    // width other than 0 is enough for the smaller one.
    const bool nothingRight = m_termState->splitTerms.isEmpty() && m_termState->rightPanelWidth.value() == 0;
    m_layout->setContentsMargins(Padding, Padding, nothingRight ? FreeRightWide : FreeRightNarrow, Padding);
    // The split row has no toggle.
    if (m_menuToggle) {
        const bool menuOpen = m_indexState->leftMenuWidth.value() > 0;
        m_menuToggle->setIcon(term_icons::icon(menuOpen ? term_icons::Glyph::ChevronLeft : term_icons::Glyph::Menu,
                                               stripIconColor(), 18));
        m_menuToggle->setProperty("menuOpen", menuOpen);
    }
}

void TermTab::rebuildChips()
{
    const TermRow &row = m_termState->row(m_group);
    // Key and label of each tab, in row order. A tab without model or host gets an empty label,
    // and stays in the list.
    QList<QPair<QString, QString>> wanted;
    for (const QString &key : row.keys()) {
        const auto model = row.value(key);
        wanted.append({key, model && model->host ? shownName(model->host->name) : QString()});
    }
    // Keys, labels and order are all compared. If they are unchanged the present chips stay,
    // keeping their hover state, and only their marks are refreshed.
    if (wanted == m_built) {
        updateSelection();
        return;
    }
    m_built = wanted;
    for (const auto &chip : m_chips) {
        if (chip) {
            // Deletion waits for the event loop; hiding takes the old chip off the screen right
            // away.
            chip->hide();
            // The rebuild may run inside a chip's own handler.
            chip->deleteLater();
        }
    }
    m_chips.clear();
    // An item taken out belongs to the caller. Deleting it frees the layout's wrapper and not the
    // chip, which is already due for deletion.
    while (QLayoutItem *item = m_flow->takeAt(0))
        delete item;

    for (const auto &[tabKey, label] : wanted) {
        // A copy to capture: clang 14 cannot capture a structured binding.
        const QString key = tabKey;
        auto *chip = new TabChip(key, label, m_chipArea);
        // Each handler holds its own copy of the key, so it needs neither the chip nor the local
        // list later.
        connect(chip, &TabChip::pressed, this, [this, key] { select(key); });
        connect(chip, &TabChip::closeRequested, this, [this, key] { closeFromBadge(key); });
        connect(chip, &TabChip::menuRequested, this,
                [this, key](const QPoint &position) { openTabMenu(key, position); });
        m_flow->addWidget(chip);
        m_chips.append(chip);
    }
    updateSelection();
    fitChipArea();
}

void TermTab::updateSelection()
{
    const QString current = m_termState->rowCurrentKey(m_group).value();
    const TermRow &row = m_termState->row(m_group);
    for (TabChip *chip : chips()) {
        // If the current key names no tab of this row, no chip is selected. A tab without a model
        // counts as not failed.
        chip->setSelected(chip->key() == current);
        const auto model = row.value(chip->key());
        chip->setFailed(model && model->termStatus.value() == TermModel::StatusFailed);
    }
}

void TermTab::select(const QString &key)
{
    Observable<QString> &current = m_termState->rowCurrentKey(m_group);
    // Setting the key is all that is needed: its change signal leads to updateSelection(), which
    // marks the chip.
    if (current.value() != key)
        current.set(key);
}

void TermTab::fitChipArea()
{
    // The strip grows with its lines of chips up to a few, then scrolls.
    const int width = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : m_scroll->width();
    // An empty strip keeps the height of one line, 30 + 4 = 34, so the row does not collapse.
    const int content = m_chips.isEmpty() ? TabChip::ChipHeight + TabChip::BadgeOutside : m_flow->heightForWidth(width);
    // Three lines of 34 and two gaps of 4 make 110. Four lines need at least 136, so the area
    // stops at 110 and scrolls.
    const int cap = MaxChipLines * (TabChip::ChipHeight + TabChip::BadgeOutside) + (MaxChipLines - 1) * LineGap;
    m_scroll->setFixedHeight(std::min(content, cap));
}

bool TermTab::eventFilter(QObject *watched, QEvent *event)
{
    // A new viewport width can change the number of lines. The height set in response may resize
    // the viewport again, but an unchanged width gives the same height, so this settles.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitChipArea();
    return QWidget::eventFilter(watched, event);
}

void TermTab::openQuickConnect()
{
    // Without a main window the strip's own window is covered. The result is not kept because the
    // overlay removes itself.
    QuickConnectOverlay::open(AppContext::mainWindow() ? AppContext::mainWindow() : window());
}

} // namespace tavrix
