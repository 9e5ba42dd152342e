/*
 * Lays out the side menu and keeps it in step with the shared state of several logics. Clicks and
 * hovering go to MenuLogic and IndexLogic; the changed observables then call the refresh methods,
 * which set the widgets from the state. The page also fetches the notice shown above the user card
 * and makes the AI panel, which is placed in the surrounding window and driven by a shared height,
 * 0 meaning closed. Work that can wait is started from the first paint.
 */
#include "MenuPage.h"

#include "MenuGlyphs.h"
#include "MenuItem.h"
#include "NoticeCard.h"
#include "UserCard.h"
#include "core/http/HttpService.h"
#include "core/http/NoticeApi.h"
#include "core/http/ReplyEnvelope.h"
#include "core/i18n/Messages.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/logic/ai/AiLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/ai/AiPanel.h"
#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/user/components/UserInfo.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

#include <cmath>

// The logo pictures live in this library's resources, which a static library has to
// register by hand.
static void menuPageInitResources()
{
    // The macro does not work inside a namespace, which is why this function stands before tavrix
    // opens.
    Q_INIT_RESOURCE(menu);
}

namespace tavrix {

namespace menu_page {

constexpr int LogoSize = 32;
constexpr int UserDialogRadius = 12;

// The logo: white on the dark theme, black on the light one.
class MenuLogo : public QWidget {
public:
    explicit MenuLogo(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("menuLogo"));
        setFixedSize(LogoSize, LogoSize);
    }

    static QString assetPath(bool dark)
    {
        return dark ? QStringLiteral(":/static/img/svg/logo_white.svg") : QStringLiteral(":/static/img/svg/logo_black.svg");
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The theme is read at every paint, so a repaint after a change of theme picks the other
        // picture.
        QSvgRenderer renderer(assetPath(AppContext::theme().dark));
        renderer.render(&p, QRectF(rect()));
    }
};

// A magnifier in front of the search field's text.
QIcon searchIcon()
{
    // 40 pixels at a ratio of 2 make a picture of 20 × 20 units, sharp on dense screens. A new
    // pixmap holds undefined pixels, so it is cleared before drawing.
    QPixmap picture(QSize(40, 40));
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(20.0 / 24, 20.0 / 24);
    p.setPen(QPen(QColor(128, 128, 128), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawMenuGlyph(p, QStringLiteral("search"));
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    return QIcon(picture);
}

} // namespace menu_page

// Members are initialised in the order of their declaration, not of this list: m_menuLogic,
// m_userServiceLogic and m_activeStatusServiceLogic must be declared before the state members read
// from them.
MenuPage::MenuPage(QWidget *parent)
    : QWidget(parent)
    , m_termState(ServiceContainer::instance().ensure<TermLogic>()->state)
    , m_menuLogic(ServiceContainer::instance().ensure<MenuLogic>())
    , m_menuState(m_menuLogic->state)
    , m_indexLogic(ServiceContainer::instance().ensure<IndexLogic>())
    , m_aiState(ServiceContainer::instance().ensure<AiLogic>()->state)
    , m_userServiceLogic(ServiceContainer::instance().ensure<UserServiceLogic>())
    , m_userState(m_userServiceLogic->state)
    , m_activeStatusServiceLogic(ServiceContainer::instance().ensure<ActiveStatusServiceLogic>())
    , m_activeStatusState(m_activeStatusServiceLogic->state)
    , m_aiPanelHeight(std::make_shared<Observable<double>>(0.0))
    , m_logo(nullptr)
    , m_search(new QLineEdit(this))
    , m_noticeCard(new NoticeCard(this))
    , m_userCard(new UserCard(this))
{
    // Has to come before the logo is first painted, as its pictures are looked up by resource
    // path.
    menuPageInitResources();
    setObjectName(QStringLiteral("sideMenu"));
    setAttribute(Qt::WA_StyledBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(10);
    m_logo = new menu_page::MenuLogo(this);
    header->addWidget(m_logo);
    auto *name = new QLabel(QStringLiteral("Tavrix"), this);
    name->setObjectName(QStringLiteral("menuTitle"));
    name->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; background: transparent;"));
    header->addWidget(name);
    header->addStretch(1);
    column->addLayout(header);
    column->addSpacing(18);

    // Nothing reads what is typed here yet.
    m_search->setObjectName(QStringLiteral("menuSearch"));
    // Only a click puts the caret here; the window's first focus stays with the page.
    m_search->setFocusPolicy(Qt::ClickFocus);
    m_search->setPlaceholderText(tr_(QStringLiteral("搜索")));
    m_search->addAction(menu_page::searchIcon(), QLineEdit::LeadingPosition);
    column->addWidget(m_search);
    column->addSpacing(14);

    // A key does several jobs: it names the glyph, is compared with selectedMenu and hoveredMenu
    // and, except for "ai", becomes the route after a "/". Changing one means changing all of
    // these places.
    column->addWidget(addItem(QStringLiteral("hosts"), tr_(QStringLiteral("主机列表"))));
    column->addWidget(addItem(QStringLiteral("term"), tr_(QStringLiteral("终端"))));
    column->addWidget(addItem(QStringLiteral("ai"), tr_(QStringLiteral("AI助手"))));
    column->addWidget(addItem(QStringLiteral("note"), tr_(QStringLiteral("笔记")), true));
    column->addWidget(addItem(QStringLiteral("command_market"), tr_(QStringLiteral("命令市场"))));
    column->addWidget(addItem(QStringLiteral("setting"), tr_(QStringLiteral("设置"))));
    column->addStretch(1);
    column->addWidget(m_noticeCard);
    column->addSpacing(10);
    column->addWidget(m_userCard);

    // Selection and hover share one slot, which works out both for all the items again.
    connect(&m_menuState->selectedMenu, &ObservableBase::changed, this, &MenuPage::refreshItems);
    connect(&m_menuState->hoveredMenu, &ObservableBase::changed, this, &MenuPage::refreshItems);
    connect(&m_termState->terms, &ObservableBase::changed, this, &MenuPage::refreshTermItem);
    connect(&m_termState->splitTerms, &ObservableBase::changed, this, &MenuPage::refreshTermItem);
    connect(&m_activeStatusState->activeStatus, &ObservableBase::changed, this, &MenuPage::refreshNotice);
    connect(&m_userState->user, &ObservableBase::changed, this, &MenuPage::refreshUser);
    connect(m_noticeCard, &NoticeCard::closeTapped, this, &MenuPage::closeNotice);
    connect(m_userCard, &UserCard::tapped, this, &MenuPage::tapUserCard);
    // An empty question is passed over, so clearing it does not open the panel.
    connect(&m_aiState->question, &ObservableBase::changed, this, [this] {
        if (!m_aiState->question.value().isEmpty())
            showAi();
    });
    // The terminal's questions ("问问小T助手" and the AI key binding) go into the AI
    // state, where the chat and the listener above take them.
    TermActions::setAiQuestionSink([](const QString &question) {
        // The logic is looked up when a question comes. The sink captures nothing and thus holds
        // no pointer to a page that may be gone.
        ServiceContainer::instance().ensure<AiLogic>()->ask(question);
    });

    // The connections report later changes only, so the present state is applied once by hand. The
    // items are not visible yet and take their highlight without a fade.
    refreshItems();
    refreshTermItem();
    refreshNotice();
    refreshUser();

    // Without a server the card says so in the first frame; a request to one waits for
    // the first frame, which its answer could not be in anyway.
    const HttpService *http = httpService();
    if (!http || http->baseUrl().isEmpty())
        QCoro::connect(getNoticeObject(QPointer<MenuPage>(this)), this, [] {});
    else
        m_noticeRequestWaiting = true;
}

MenuPage::~MenuPage()
{
    // The filter comes off first, so that window events caused by deleting the panel do not reach
    // a half-destroyed page. The panel lives in the window and would otherwise outlast the page.
    if (m_aiWindow)
        m_aiWindow->removeEventFilter(this);
    delete m_aiPanel.data();
}

// Creates an item and ties it to the logic. Hovering takes the way round through MenuLogic: the
// item reports the pointer, the state changes, and refreshItems() sets the highlight. The lambdas
// copy the key, since the reference is gone by the time they run.
MenuItem *MenuPage::addItem(const QString &key, const QString &label, bool beta)
{
    auto *item = new MenuItem(key, label, beta, this);
    m_items.append(item);
    connect(item, &MenuItem::pointerEntered, this, [this, key] { m_menuLogic->setHover(key); });
    // Qt sends the leave of the old item before the enter of the next, so going from "hosts" to
    // "term" gives "hosts", none, "term", and the new hover is not wiped.
    connect(item, &MenuItem::pointerLeft, this, [this] { m_menuLogic->setHover(std::nullopt); });
    connect(item, &MenuItem::tapped, this, [this, key] { tapItem(key); });
    return item;
}

// Gives nullptr for a key without an item, so callers have to test the result.
MenuItem *MenuPage::item(const QString &key) const
{
    for (MenuItem *item : m_items) {
        if (item->key() == key)
            return item;
    }
    return nullptr;
}

void MenuPage::tapItem(const QString &key)
{
    // The assistant is a panel over the page, not a route: it leaves the selection and the current
    // page as they are. The key "term", in contrast, is selected and leads to "/term".
    if (key == QLatin1String("ai")) {
        showAi();
        return;
    }
    m_menuLogic->selectMenu(key);
    m_indexLogic->navigate(QStringLiteral("/") + key);
}

void MenuPage::refreshItems()
{
    const QString selected = m_menuState->selectedMenu.value();
    const std::optional<QString> hovered = m_menuState->hoveredMenu.value();
    // Items whose state stays the same return at once, so just the affected ones fade. A selection
    // such as "login", which is no item's key, leaves all of them unselected.
    for (MenuItem *item : m_items) {
        item->setSelected(item->key() == selected);
        item->setHovered(hovered && *hovered == item->key());
    }
}

void MenuPage::refreshTermItem()
{
    // The entry shows while there is at least one plain or split terminal and disappears with the
    // last.
    if (MenuItem *term = item(QStringLiteral("term")))
        term->setVisible(!m_termState->terms.isEmpty() || !m_termState->splitTerms.isEmpty());
}

void MenuPage::refreshNotice()
{
    // A notice from the server comes before our own line about a failed request; with neither, the
    // card is hidden. A notice is hidden again if its id was recorded as read or was closed on
    // this page.
    bool show = m_notice.has_value();
    if (!show && !m_noticeProblem.isEmpty()) {
        m_noticeCard->setNotice(QJsonObject{{QStringLiteral("title"), QStringLiteral("公告")},
                                            {QStringLiteral("content"), m_noticeProblem}});
        show = true;
    } else if (show) {
        // The card is filled before its id is asked for, because noticeId() is read back from the
        // card.
        m_noticeCard->setNotice(*m_notice);
        const QString id = m_noticeCard->noticeId();
        const auto status = m_activeStatusState->activeStatus.value();
        if (status && status->noticeRead.value_or(QString()) == id)
            show = false;
        // A null QString equals an empty one. Without the isNull() test a notice with an empty id
        // would match here before anything had been closed.
        if (!m_closedNoticeId.isNull() && m_closedNoticeId == id)
            show = false;
    }
    m_noticeCard->setVisible(show);
}

void MenuPage::closeNotice(const QString &noticeId)
{
    if (!m_notice) {
        // Our own line about the server, not a notice of its: nothing to remember.
        m_noticeProblem.clear();
        refreshNotice();
        return;
    }
    // The id is remembered first, so the card disappears at once and does not wait for the write.
    // Should the write fail, a warning is logged and the card stays closed as long as this page
    // lives.
    m_closedNoticeId = noticeId;
    refreshNotice();
    auto writing = m_activeStatusServiceLogic->noticeRead(noticeId);
    QCoro::connect(std::move(writing), this, [](const Result<void> &written) {
        if (!written)
            qWarning().noquote() << "The notice could not be marked as read:" << written.error().message;
    });
}

void MenuPage::refreshUser()
{
    m_userCard->setUser(m_userState->user.value());
}

void MenuPage::tapUserCard()
{
    // Without a signed-in user the card leads to the login page; with one it opens the user's
    // details in a dialog.
    if (!m_userState->user.value()) {
        m_menuLogic->selectMenu(QStringLiteral("login"));
        m_indexLogic->navigate(QStringLiteral("/login"));
        return;
    }
    showNewDialog(new UserInfo, UserInfo::ContentWidth + 32, menu_page::UserDialogRadius);
}

// The page may be destroyed while the reply is awaited, so it is passed as a QPointer and tested
// before its first use. It is taken by value because a reference could dangle once the coroutine
// is suspended. An answer without success or without an object changes nothing on the card; no
// answer at all leaves the text about the server.
QCoro::Task<void> MenuPage::getNoticeObject(QPointer<MenuPage> page)
{
    const auto reply = co_await NoticeApi::getNew();
    if (!page)
        co_return;
    if (reply) {
        const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
        if (envelope.success && envelope.data.isObject()) {
            page->m_notice = envelope.data.toObject();
            page->refreshNotice();
        }
    } else {
        page->m_noticeProblem = serverUnansweredText();
        page->refreshNotice();
    }
    page->m_noticeRequestDone = true;
}

double MenuPage::windowHeight() const
{
    // Before the panel is made m_aiWindow is null and the page's own window is measured.
    const QWidget *window = m_aiWindow ? m_aiWindow.data() : this->window();
    return window ? window->height() : 0;
}

void MenuPage::showAi()
{
    setUpAiPanel();
    // The panel is made first and gets its height after a delay; the window is measured when the
    // timer fires, not now. With this as the context the timer is dropped if the page goes away.
    QTimer::singleShot(OpenDelayMs, this, [this] { m_aiPanelHeight->set(AiPanelShare * windowHeight()); });
}

void MenuPage::hideAi()
{
    // Closing just sets the height to 0; the panel object is kept and used again by the next
    // showAi().
    m_aiPanelHeight->set(0);
}

void MenuPage::setUpAiPanel()
{
    if (m_aiPanel)
        return;
    QWidget *root = window();
    // window() returns the page itself while it has no parent. The panel needs a surrounding
    // window, so nothing is made and a later showAi() tries again.
    if (!root || root == this)
        return;
    m_aiWindow = root;
    root->installEventFilter(this);
    // The panel belongs to the window, so its callback holds a QPointer to the page and not a bare
    // this.
    const QPointer<MenuPage> self(this);
    m_aiPanel = new AiPanel(root, m_aiPanelHeight, [self] {
        if (self)
            self->hideAi();
    });
    // A height asked for before the panel existed shows now.
    if (m_aiPanelHeight->value() > 0)
        m_aiPanelHeight->notify();
}

// Watches the window without holding anything back: the event goes on to the window. The new size
// is already in force when the event arrives, so a window shrinking from 1000 to 800 takes an open
// panel from 940 to 752, while a closed one stays at 0.
bool MenuPage::eventFilter(QObject *watched, QEvent *event)
{
    // The window's size changed: an open panel keeps 94 % of the new height.
    if (watched == m_aiWindow && event->type() == QEvent::Resize && m_aiPanelHeight->value() > 0)
        m_aiPanelHeight->set(AiPanelShare * windowHeight());
    return QWidget::eventFilter(watched, event);
}

void MenuPage::paintEvent(QPaintEvent *)
{
    // The AI panel goes into the window after the menu's first frame (queued, so the
    // frame reaches the screen first): it is hidden until asked for, and its chat costs
    // about as much to make as the rest of the menu.
    if (!m_aiPanel && !m_aiPanelQueued) {
        // Set before the timer starts, so that further paints do not queue the work again.
        m_aiPanelQueued = true;
        QTimer::singleShot(0, this, &MenuPage::setUpAiPanel);
    }
    if (m_noticeRequestWaiting) {
        // Cleared at once for the same reason: one request goes out, however often the page is
        // painted.
        m_noticeRequestWaiting = false;
        QTimer::singleShot(0, this, [this] { QCoro::connect(getNoticeObject(QPointer<MenuPage>(this)), this, [] {}); });
    }
    QPainter p(this);
    p.fillRect(rect(), AppContext::theme().background);
}

} // namespace tavrix
