#include "IndexPage.h"

#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/model/config_models/ConfigKeys.h"
#include "core/i18n/Messages.h"
#include "core/reactive/ServiceContainer.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrix {

namespace {

struct Route {
    IndexPage::PageMakerIn maker;
    std::function<void()> sideEffect;
};

QHash<QString, Route> &routes()
{
    // Screens still to come stand as placeholders; their own registerRoute replaces them.
    static QHash<QString, Route> table{
        {QStringLiteral("/note"), Route{[](QWidget *) { return makePlaceholderPage(tr_(QStringLiteral("笔记"))); }, {}}},
        {QStringLiteral("/setting"), Route{[](QWidget *) { return makePlaceholderPage(tr_(QStringLiteral("设置"))); }, {}}},
        {QStringLiteral("/command_market"),
         Route{[](QWidget *) { return makePlaceholderPage(tr_(QStringLiteral("命令市场"))); }, {}}},
    };
    return table;
}

constexpr int MenuLayoutWidth = 250;

} // namespace

void IndexPage::registerRoute(const QString &route, PageMaker maker)
{
    routes()[route].maker = [maker = std::move(maker)](QWidget *) { return maker ? maker() : nullptr; };
}

void IndexPage::registerRoute(const QString &route, PageMakerIn maker)
{
    routes()[route].maker = std::move(maker);
}

void IndexPage::setRouteSideEffect(const QString &route, std::function<void()> effect)
{
    routes()[route].sideEffect = std::move(effect);
}

IndexPage::IndexPage(QWidget *menu, QWidget *parent, FirstPage first)
    : IndexPage([menu](QWidget *) { return menu; }, parent, first)
{
}

IndexPage::IndexPage(const MenuMaker &makeMenu, QWidget *parent, FirstPage first)
    : QWidget(parent)
    , m_state(ServiceContainer::instance().ensure<IndexLogic>()->state)
    , m_menuColumn(new QWidget(this))
    , m_menu(makeMenu ? makeMenu(m_menuColumn) : nullptr)
    , m_navigator(new QWidget(this))
    , m_menuAnimation(this, "menuWidth")
{
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    m_menuColumn->setObjectName(QStringLiteral("menuColumn"));
    // The menu keeps its full layout width; narrowing the column hides it from the right.
    if (m_menu) {
        if (m_menu->parentWidget() != m_menuColumn)
            m_menu->setParent(m_menuColumn);
        m_menu->setFixedWidth(MenuLayoutWidth);
    }
    m_navigator->setObjectName(QStringLiteral("innerNavigator"));
    auto *navLayout = new QVBoxLayout(m_navigator);
    navLayout->setContentsMargins(0, 0, 0, 0);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_menuColumn);
    row->addWidget(m_navigator, 1);
    setMenuWidth(static_cast<int>(m_state->leftMenuWidth.value()));

    m_menuAnimation.setDuration(300);
    m_menuAnimation.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_state->leftMenuWidth, &ObservableBase::changed, this, &IndexPage::animateMenu);

    // The flag is read once: a later change of the setting reaches "/term" at the next start.
    const QPointer<IndexPage> self(this);
    setRouteSideEffect(QStringLiteral("/term"), [self] {
        if (self && self->m_autoCloseMenu)
            self->m_state->leftMenuWidth.set(IndexState::MenuClosedWidth);
    });
    QCoro::connect(loadConfig(self, ServiceContainer::instance().ensure<ConfigServiceLogic>()), this, [] {});

    m_state->navigator = [this](const QString &route) { showRoute(route); };
    // The navigator's own first route is "/", which the table gives as the host list.
    if (first == FirstPage::AfterFirstPaint) {
        m_firstPagePending = true;
        QTimer::singleShot(FirstPageLatestMs, this, &IndexPage::showFirstPage);
    } else {
        showRoute(QStringLiteral("/"), first == FirstPage::AtOnce);
    }
    QTimer::singleShot(FirstPageLatestMs, this, &IndexPage::noteFramePainted);
}

bool IndexPage::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Queued, so the painted frame reaches the screen before the page is made.
    if (event->type() == QEvent::Paint) {
        if (m_firstPagePending)
            QTimer::singleShot(0, this, &IndexPage::showFirstPage);
        if (!m_framePainted)
            QTimer::singleShot(0, this, &IndexPage::noteFramePainted);
    }
    return handled;
}

void IndexPage::noteFramePainted()
{
    if (m_framePainted)
        return;
    m_framePainted = true;
    Q_EMIT firstFramePainted();
}

void IndexPage::showFirstPage()
{
    if (!m_firstPagePending)
        return;
    showRoute(QStringLiteral("/"));
}

IndexPage::~IndexPage()
{
    m_state->navigator = nullptr;
}

QCoro::Task<void> IndexPage::loadConfig(QPointer<IndexPage> page, std::shared_ptr<ConfigServiceLogic> configs)
{
    const auto item = co_await configs->loadConfig(ConfigKeys::termAutoCloseMenu());
    if (!page)
        co_return;
    if (item && item.value() && item.value()->value.typeId() == QMetaType::Bool)
        page->m_autoCloseMenu = item.value()->value.toBool();
    page->m_settingsRead = true;
}

void IndexPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The menu keeps its layout width and follows the page's height.
    if (m_menu)
        m_menu->setGeometry(0, 0, MenuLayoutWidth, height());
}

int IndexPage::menuWidth() const
{
    return m_menuColumn->width();
}

void IndexPage::setMenuWidth(int width)
{
    m_menuColumn->setFixedWidth(width);
    if (m_menu)
        m_menu->setGeometry(0, 0, MenuLayoutWidth, height());
}

void IndexPage::animateMenu()
{
    m_menuAnimation.stop();
    m_menuAnimation.setStartValue(menuWidth());
    m_menuAnimation.setEndValue(static_cast<int>(m_state->leftMenuWidth.value()));
    m_menuAnimation.start();
}

void IndexPage::showRoute(const QString &route, bool fading)
{
    m_firstPagePending = false;
    const auto &table = routes();
    auto it = table.constFind(route);
    if (it == table.constEnd() || !it->maker)
        it = table.constFind(QStringLiteral("/hosts"));
    if (it != table.constEnd() && it->sideEffect)
        it->sideEffect();
    QWidget *page = (it != table.constEnd() && it->maker) ? it->maker(m_navigator) : nullptr;
    if (!page)
        page = makePlaceholderPage(route);
    if (m_page)
        m_page->deleteLater();
    m_page = page;
    m_pageRoute = it != table.constEnd() ? it.key() : route;
    m_navigator->layout()->addWidget(page);
    if (!fading) {
        page->show();
        Q_EMIT pageShown();
        return;
    }

    // Every route fades in over 100 ms.
    auto *effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", page);
    fade->setDuration(100);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    page->show();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT pageShown();
}

QWidget *makePlaceholderPage(const QString &title)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto *label = new QLabel(title, page);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 18px; color: gray;"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(label);
    return page;
}

} // namespace tavrix
