/*
 * Draws the market from a shared state and passes the user's input on to the logic that owns that
 * state. Typing, category clicks and page clicks call the logic; the state's change signals then
 * rebuild the part concerned, be it the categories, the list or the page buttons. Hovering takes
 * the same way through the state but only recolours existing cards. The constructor builds the
 * layouts, draws once from what the state already holds, and then connects the signals. Downloads
 * and removals pass through a confirmation dialog into coroutines that hold the logics, not the
 * page.
 */
#include "CommandMarketPage.h"

#include "CommandMarketCard.h"
#include "CommandMarketDialogs.h"
#include "CommandMarketFlows.h"
#include "CommandMarketPager.h"
#include "MarketProgressCircle.h"

#include "core/common/theme/ColorUtil.h"
#include "core/common/util/SafeText.h"
#include "core/common/util/Toast.h"
#include "core/http/CommandMarketApi.h"
#include "core/i18n/Messages.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/HostsIcons.h"
#include "view/desktop/index/IndexPage.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrix {

namespace command_market_page {

// These are indices into the stacked body, so they must match the order in which the constructor
// adds the three widgets.
enum BodyView { CentreProgressView = 0,
                ListView = 1,
                EmptyView = 2 };

const QString SelectedBlue = QStringLiteral("#1E88E5");

// Colours are read from the theme at the time of the call, so a chip keeps them until it is
// rebuilt. Shared by the category and the page buttons.
QString chipStyle(bool selected)
{
    const AppTheme &theme = AppContext::theme();
    QColor dim = theme.onBackground;
    // An alpha of 0.6 is 153 of 255, so the text colour is written as #99 followed by its RGB
    // digits. That needs the HexArgb form below; the plain name would drop the alpha.
    dim.setAlphaF(0.6f);
    return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                     " padding: 5px 14px; }")
                          .arg(SelectedBlue)
                    : QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                     " padding: 5px 14px; }")
                          .arg(theme.background.name(), dim.name(QColor::HexArgb));
}

} // namespace command_market_page

// The route holds a factory, so each opening makes a new page; what must survive between openings
// belongs in the logic or the state.
void CommandMarketPage::registerRoute()
{
    IndexPage::registerRoute(QStringLiteral("/command_market"), [] { return new CommandMarketPage; });
}

// Widgets created here without a parent get one later, when they are put into a scroll area, a
// layout or the stack.
CommandMarketPage::CommandMarketPage(QWidget *parent)
    : QWidget(parent)
    , m_search(new QLineEdit(this))
    , m_categoryRow(new QWidget)
    , m_body(new QStackedWidget(this))
    , m_centreProgress(new MarketProgressCircle)
    , m_list(new QScrollArea)
    , m_problem(new QLabel)
    , m_pager(new QWidget(this))
{
    using namespace command_market_page;
    setObjectName(QStringLiteral("commandMarketPage"));
    // The scrolled rows lie on the page's own background.
    setStyleSheet(QStringLiteral("QWidget#commandMarketCategories, QWidget#commandMarketCards"
                                 " { background: transparent; }"));
    auto &container = ServiceContainer::instance();
    // The logic comes first because the state is taken from it, and the rebuilds further down read
    // that state.
    m_logic = registerCommandMarketLogic();
    m_state = m_logic->state;
    m_users = container.ensure<UserServiceLogic>();
    m_commands = container.ensure<CommandServiceLogic>();
    const AppTheme &theme = AppContext::theme();

    auto *title = new QLabel(tr_(QStringLiteral("命令市场")), this);
    title->setObjectName(QStringLiteral("commandMarketTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_search->setObjectName(QStringLiteral("commandMarketSearchField"));
    m_search->setPlaceholderText(QStringLiteral("搜索命令"));
    m_search->setFixedHeight(40);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(hosts_icons::icon(hosts_icons::Glyph::Search, theme.hint), QLineEdit::LeadingPosition);

    m_categoryRow->setObjectName(QStringLiteral("commandMarketCategories"));
    m_categoryLayout = new QHBoxLayout(m_categoryRow);
    m_categoryLayout->setContentsMargins(0, 0, 0, 0);
    m_categoryLayout->setSpacing(8);
    auto *categoryScroll = new QScrollArea(this);
    categoryScroll->setObjectName(QStringLiteral("commandMarketCategoryScroll"));
    categoryScroll->setFrameShape(QFrame::NoFrame);
    // Lets the row grow with its buttons, which are replaced whenever the categories change.
    categoryScroll->setWidgetResizable(true);
    categoryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    categoryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    categoryScroll->setFixedHeight(44);
    categoryScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    categoryScroll->setWidget(m_categoryRow);
    categoryScroll->viewport()->setAutoFillBackground(false);

    // The body: the centre circle, the list, or an empty area.
    auto *centre = new QWidget;
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->addWidget(m_centreProgress, 0, Qt::AlignCenter);
    auto *cardsHolder = new QWidget;
    cardsHolder->setObjectName(QStringLiteral("commandMarketCards"));
    m_cardsLayout = new QVBoxLayout(cardsHolder);
    m_cardsLayout->setContentsMargins(0, 0, 6, 0);
    m_cardsLayout->setSpacing(10);
    m_list->setObjectName(QStringLiteral("commandMarketList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list->setWidget(cardsHolder);
    m_list->viewport()->setAutoFillBackground(false);
    // The order of the three addWidget calls on the body defines the BodyView indices: progress,
    // list, empty.
    m_body->addWidget(centre);
    m_body->addWidget(m_list);
    // Empty unless the last load failed: then it says why, so an empty area never passes
    // for an empty market.
    m_problem->setObjectName(QStringLiteral("commandMarketProblem"));
    // The message comes from the state, and a label left on automatic detection could read it as
    // markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppContext::theme().hint.name()));
    m_body->addWidget(m_problem);

    m_pager->setObjectName(QStringLiteral("commandMarketPager"));
    m_pagerLayout = new QHBoxLayout(m_pager);
    m_pagerLayout->setContentsMargins(0, 0, 0, 0);
    m_pagerLayout->setSpacing(6);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(m_search);
    column->addWidget(categoryScroll);
    column->addWidget(m_body, 1);
    column->addWidget(m_pager);

    // The state may already be filled from an earlier opening, and its signals report later
    // changes only, so everything is drawn once by hand.
    rebuildCategories();
    rebuildList();
    rebuildPager();

    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_logic->searchCommandMarket(text); });
    connect(&m_state->categories, &ObservableBase::changed, this, &CommandMarketPage::rebuildCategories);
    // A new selection rebuilds the categories too, because the highlight is part of each button's
    // style sheet.
    connect(&m_state->classId, &ObservableBase::changed, this, &CommandMarketPage::rebuildCategories);
    connect(&m_state->items, &ObservableBase::changed, this, &CommandMarketPage::rebuildList);
    connect(&m_state->loading, &ObservableBase::changed, this, &CommandMarketPage::rebuildList);
    connect(&m_state->problem, &ObservableBase::changed, this, &CommandMarketPage::rebuildList);
    // Hover has its own light handler: rebuilding the list would delete the very card under the
    // pointer.
    connect(&m_state->hoveredItem, &ObservableBase::changed, this, &CommandMarketPage::showHover);
    connect(&m_state->current, &ObservableBase::changed, this, &CommandMarketPage::rebuildPager);
    connect(&m_state->total, &ObservableBase::changed, this, &CommandMarketPage::rebuildPager);
    // The position is kept in the logic, so the next page object can start from it. While the old
    // position waits to be restored, the bar's own movements during layout must not overwrite it.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_restoringScroll)
            m_logic->scrollOffset = value;
    });
    // The list comes back where it was left once its cards are laid out.
    const int offset = m_logic->scrollOffset;
    // A zero timer fires only once control is back in the event loop, and not at all if the page
    // is destroyed before that.
    QTimer::singleShot(0, this, [this, offset] {
        // Cleared before setValue, so that the position actually reached is stored. If 800 was
        // saved but the bar now ends at 500, it moves to 500 and scrollOffset becomes 500.
        m_restoringScroll = false;
        m_list->verticalScrollBar()->setValue(offset);
    });
    // Setting this after scheduling the timer is fine, because the timer cannot fire before the
    // constructor returns.
    m_restoringScroll = true;
}

QList<QAbstractButton *> CommandMarketPage::categoryButtons() const
{
    return m_categoryRow->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// The list holds QPointers, which turn null when a card is destroyed; those are left out.
QList<CommandMarketCard *> CommandMarketPage::cards() const
{
    QList<CommandMarketCard *> live;
    for (const auto &card : m_cards) {
        if (card)
            live.append(card);
    }
    return live;
}

// Reads the layout rather than the child widgets, which gives the visual order. The stretches at
// both ends have no widget and are skipped.
QList<QWidget *> CommandMarketPage::pagerItems() const
{
    QList<QWidget *> items;
    for (int i = 0; i < m_pagerLayout->count(); ++i) {
        if (QWidget *w = m_pagerLayout->itemAt(i)->widget())
            items.append(w);
    }
    return items;
}

bool CommandMarketPage::showsCentreProgress() const
{
    return m_body->currentIndex() == command_market_page::CentreProgressView;
}

bool CommandMarketPage::showsListProgress() const
{
    return m_body->currentIndex() == command_market_page::ListView && m_listProgressRow;
}

// Replaces all chips instead of updating them. It serves both a new category list and a new
// selection.
void CommandMarketPage::rebuildCategories()
{
    for (QAbstractButton *button : categoryButtons()) {
        button->hide();
        // A click on one of these buttons can lead back here through classId, so deletion is left
        // to the event loop rather than done inside the button's own signal.
        button->deleteLater();
    }
    // Frees only the layout items, including the old stretch; the buttons themselves are dealt
    // with above.
    while (QLayoutItem *item = m_categoryLayout->takeAt(0))
        delete item;
    for (const CommandMarketClassModel &category : m_state->categories) {
        auto *button = new QPushButton(m_categoryRow);
        button->setObjectName(QStringLiteral("marketCategoryButton"));
        button->setText(category.name); // a button's text is never read as markup
        button->setCursor(Qt::PointingHandCursor);
        const bool selected = category.id == m_state->classId.value();
        button->setProperty("selected", selected);
        button->setStyleSheet(command_market_page::chipStyle(selected));
        // The loop variable refers into the state's list, which can change before the click, so
        // the id is copied.
        const qint64 id = category.id;
        connect(button, &QPushButton::clicked, this, [this, id] { m_logic->selectByClassId(id); });
        m_categoryLayout->addWidget(button);
    }
    m_categoryLayout->addStretch(1);
}

// Discards all cards and the progress row, then draws from items, loading and problem together. An
// empty list shows either the centre circle or the problem text; a filled list stays visible while
// loading, with a progress row under it.
void CommandMarketPage::rebuildList()
{
    using namespace command_market_page;
    for (const auto &card : std::as_const(m_cards)) {
        if (card) {
            // Deletion happens later, so the card is hidden now to keep it from showing beside its
            // replacements.
            card->hide();
            card->deleteLater();
        }
    }
    m_cards.clear();
    if (m_listProgressRow) {
        m_listProgressRow->hide();
        m_listProgressRow->deleteLater();
        // This is a plain pointer that does not clear itself, and showsListProgress tests it, so
        // it must be reset by hand.
        m_listProgressRow = nullptr;
    }
    while (QLayoutItem *item = m_cardsLayout->takeAt(0))
        delete item;

    const bool loading = m_state->loading.value();
    // Set before the early return below, since the label is seen only when the list is empty.
    m_problem->setText(safeLine(m_state->problem.value()));
    if (m_state->items.isEmpty()) {
        m_body->setCurrentIndex(loading ? CentreProgressView : EmptyView);
        return;
    }
    QWidget *holder = m_list->widget();
    for (const CommandMarketModel &entry : m_state->items) {
        auto *card = new CommandMarketCard(entry, holder);
        connect(card, &CommandMarketCard::previewRequested, this,
                [](const CommandMarketModel &e) { command_market_dialogs::openPreview(e); });
        connect(card, &CommandMarketCard::downloadRequested, this, &CommandMarketPage::download);
        connect(card, &CommandMarketCard::removeRequested, this, &CommandMarketPage::remove);
        // Leaving clears the hover only if it still belongs to this card. When the pointer goes
        // from A to B and B reports first, A's late leave finds B stored and lets it stand.
        connect(card, &CommandMarketCard::hoverChanged, this, [this](const CommandMarketModel &e, bool inside) {
            if (inside)
                m_state->hoveredItem.set(e);
            else if (m_state->hoveredItem.value() == e)
                m_state->hoveredItem.set(std::nullopt);
        });
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    if (loading) {
        m_listProgressRow = new QWidget(holder);
        m_listProgressRow->setObjectName(QStringLiteral("marketListProgressRow"));
        auto *row = new QHBoxLayout(m_listProgressRow);
        row->addWidget(new MarketProgressCircle, 0, Qt::AlignCenter);
        m_cardsLayout->addWidget(m_listProgressRow);
    }
    // Takes the spare height, so that a few cards stay at the top instead of spreading out.
    m_cardsLayout->addStretch(1);
    m_body->setCurrentIndex(ListView);
    // The new cards know nothing of the current hover, and the stored item may not have changed,
    // so no signal would bring the highlight back.
    showHover();
}

// Matches by the entry's value, not by card, so the highlight survives a rebuild that replaces the
// card objects.
void CommandMarketPage::showHover()
{
    const std::optional<CommandMarketModel> &hovered = m_state->hoveredItem.value();
    for (CommandMarketCard *card : cards())
        card->setHighlighted(hovered && *hovered == card->entry());
}

// Runs on a change of the current page or of the total. The stretches before and after the buttons
// centre the row.
void CommandMarketPage::rebuildPager()
{
    for (QWidget *w : pagerItems()) {
        w->hide();
        w->deleteLater();
    }
    while (QLayoutItem *item = m_pagerLayout->takeAt(0))
        delete item;
    m_pagerLayout->addStretch(1);
    const qint64 current = m_state->current.value();
    for (const qint64 page : command_market_pager::pageButtons(current, m_state->totalPages())) {
        // Ellipsis is 0 and real pages start at 1, so the two cannot be confused.
        if (page == command_market_pager::Ellipsis) {
            auto *dots = new QLabel(QStringLiteral("..."), m_pager);
            dots->setObjectName(QStringLiteral("marketPagerEllipsis"));
            m_pagerLayout->addWidget(dots);
            continue;
        }
        auto *button = new QPushButton(QString::number(page), m_pager);
        button->setObjectName(QStringLiteral("marketPageButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(34);
        const bool selected = page == current;
        button->setProperty("selected", selected);
        button->setStyleSheet(command_market_page::chipStyle(selected));
        connect(button, &QPushButton::clicked, this, [this, page] { m_logic->jumpToPage(page); });
        m_pagerLayout->addWidget(button);
    }
    m_pagerLayout->addStretch(1);
}

// Entries with use set are ignored silently, even before the login check. Without a login a toast
// appears and no dialog opens.
void CommandMarketPage::download(const CommandMarketModel &entry)
{
    if (entry.use)
        return;
    if (!m_users->isLogin()) {
        showToastFlat(QStringLiteral("下载失败"), QStringLiteral("你还未登录，请登录之后下载命令"), ToastKind::Error);
        return;
    }
    // Local copies let the callback capture the logics instead of this, so confirming still works
    // if the page has gone meanwhile.
    const auto commands = m_commands;
    const auto market = m_logic;
    command_market_dialogs::openDownloadConfirm([entry, commands, market] {
        command_market_flows::download(entry, commands, market);
    });
}

void CommandMarketPage::remove(const CommandMarketModel &entry)
{
    // As in download, the callback shares the logic and does not depend on the page.
    const auto market = m_logic;
    command_market_dialogs::openRemoveConfirm([entry, market] { command_market_flows::remove(entry, market); });
}

} // namespace tavrix
