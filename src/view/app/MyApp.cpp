#include "MyApp.h"

#include "AppLog.h"
#include "StartUpTrace.h"

#include "core/common/theme/CustomAppTheme.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/http/HttpService.h"
#include "core/i18n/Messages.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/ToastHost.h"
#include "view/desktop/command_market/CommandMarketPage.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/SyncPasswordDialogs.h"
#include "view/desktop/login/LoginPage.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/sftp/DialogSftpQuestions.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/dialogs/DialogTermPrompter.h"
#include "view/desktop/term/dialogs/DialogZmodemFilePicker.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/shortcut_overlay/ShortcutOverlay.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/model/HostModel.h"
#include "core/session/TermModel.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/menu/MenuPage.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/configs/ConfigsPage.h"
#include "core/controller/notes_page/NotesLogic.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QScreen>

namespace tavrix {

namespace {

// Detaches a task: start-up and the root never wait for these.
void startDetached(QCoro::Task<void> task)
{
    QCoro::connect(std::move(task), qApp, [] {});
}

// The upload before quitting: only when "sync_time" is 1 ("软件关闭前") and "open_sync"
// is on. Whatever the upload does, the process then ends.
QCoro::Task<void> uploadBeforeQuit()
{
    auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
    auto syncTime = co_await config->loadConfig(ConfigKeys::syncTime());
    if (!syncTime || !syncTime.value() || wholeNumber(syncTime.value()->value) != 1)
        co_return;
    auto openSync = co_await config->loadConfig(ConfigKeys::openSync());
    if (!openSync || !openSync.value() || !openSync.value()->value.toBool())
        co_return;
    if (auto *http = httpService()) {
        auto uploading = http->autoSync();
        co_await std::move(uploading);
    }
}

// What quitting does first: a note open in its editor with changes is saved as its back
// arrow would, so typed text is not lost and the upload that may follow carries it.
QCoro::Task<void> prepareQuit()
{
    if (const auto notes = ServiceContainer::instance().find<notes_page::NotesLogic>()) {
        const auto saved = co_await notes->saveOpenEditorBeforeQuit();
        if (!saved)
            qWarning().noquote() << "The open note could not be saved:" << saved.error().message;
    }
    co_await uploadBeforeQuit();
}

// The inner navigator's routes. Screens not built yet show a placeholder page.
void registerRoutes()
{
    HostsPage::registerRoute();
    TermPage::registerRoute();
    LoginPage::registerRoute();
    NotesPage::registerRoute();
    CommandMarketPage::registerRoute();
    ConfigsPage::registerRoute();
    // Opening a host from the list goes to the terminal controller; the opening runs on
    // by itself, its failures show in the tab.
    HostsLogic::setCreateTerm([](const std::shared_ptr<HostModel> &host, int row) {
        auto opening = ServiceContainer::instance().ensure<TermLogic>()->createTerm(host, row);
        QCoro::connect(std::move(opening), qApp, [](const std::shared_ptr<TermModel> &) {});
    });
}

} // namespace

MyAppState::MyAppState()
    : configServiceLogic(ServiceContainer::instance().ensure<ConfigServiceLogic>())
    , fontFamily(CustomAppTheme::DefaultFontFamily)
{
}

QCoro::Task<void> MyAppState::loadFontFamily()
{
    auto item = co_await configServiceLogic->loadConfig(ConfigKeys::fontFamily());
    if (!item || !item.value())
        co_return;
    const QString family = item.value()->value.toString();
    fontFamily.set(family == QStringLiteral("默认") || family.isEmpty() ? CustomAppTheme::DefaultFontFamily : family);
}

QCoro::Task<void> MyAppState::loadThemeModel()
{
    auto item = co_await configServiceLogic->loadConfig(ConfigKeys::themeModel());
    if (!item || !item.value())
        co_return;
    if (const auto model = wholeNumber(item.value()->value))
        mainThemeModel().set(int(*model));
}

MyApp::MyApp()
    : m_state(std::make_unique<MyAppState>())
{
}

MyApp::~MyApp() = default;

void MyApp::run()
{
    Messages::setCurrentLocale(Messages::ZhCn);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrix"));
    // The toolkit's own texts (standard buttons, context menus of text fields) in Chinese.
    auto *toolkitTexts = new QTranslator(this);
    if (toolkitTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(toolkitTexts);

    markStartUp("translator");
    startDetached(m_state->loadFontFamily());
    startDetached(m_state->loadThemeModel());

    // The theme is in force before the first widget is made: each is polished and its
    // fonts loaded once, not once with the toolkit's defaults and again with the theme.
    QObject::connect(&m_state->fontFamily, &ObservableBase::changed, this, &MyApp::applyTheme);
    QObject::connect(&mainThemeModel(), &ObservableBase::changed, this, &MyApp::applyTheme);
    applyTheme();
    markStartUp("theme applied");

    registerRoutes();
    // Cloud sync asks for the sync password in the window's own dialogs.
    HttpService::setSyncPasswordPrompt(&sync_password::ask);
    // The terminal controller opens its questions, pickers, overlay and SFTP panel through these.
    const auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<DialogTermPrompter>());
    term->setZmodemPickerFactory(DialogZmodemFilePicker::factory());
    term->setSftpQuestions(std::make_shared<DialogSftpQuestions>());
    term->setSftpPanelFactory(SftpWidget::factory());
    term->setShortcutOverlayFactory(ShortcutOverlay::factory());
    markStartUp("routes and terminal controller");
    // The host list is there with the first frame: the window opens finished.
    // Made from the window inwards, each inside its final parent: moving a finished tree
    // of widgets into the window restyles every one of them under the style sheet.
    m_home = new HomePage(nullptr);
    auto *index = new IndexPage([](QWidget *column) { return new MenuPage(column); }, m_home,
                                IndexPage::FirstPage::Still);
    markStartUp("menu, index page and host list made");
    m_index = index;
    connect(index, &IndexPage::firstFramePainted, this, &MyApp::afterFirstFrame);
    m_home->setContent(index);
    m_home->setAttribute(Qt::WA_DeleteOnClose, false);
    m_home->setQuitPreparation(prepareQuit);
    AppContext::setMainWindow(m_home);
    markStartUp("home page made");
    m_toasts = std::make_unique<ToastHost>(m_home);

    m_home->setDarkCaption(AppContext::theme().dark);
    markStartUp("window made");

    // The window's start options: normal state, 1300 x 800 centred on the screen, never
    // smaller than 1200 x 800, shown in the task bar.
    m_home->setWindowState(Qt::WindowNoState);
    m_home->resize(1300, 800);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_home->move(area.center() - QPoint(1300 / 2, 800 / 2));
    }
    m_home->setMinimumSize(1200, 800);
    m_home->show();
    m_home->raise();
    m_home->activateWindow();
    qCDebug(lcApp).noquote() << QStringLiteral("屏幕宽度: %1\n屏幕高度: %2").arg(m_home->width()).arg(m_home->height());
}

void MyApp::bringToFront()
{
    if (!m_home)
        return;
    if (m_home->isMinimized())
        m_home->setWindowState(m_home->windowState() & ~Qt::WindowMinimized);
    m_home->show();
    m_home->raise();
    m_home->activateWindow();
}

QCoro::Task<void> MyApp::firstFrameShown()
{
    if (!m_index || m_index->framePainted())
        co_return;
    IndexPage *index = m_index.data();
    co_await qCoro(index, &IndexPage::firstFramePainted);
}

void MyApp::afterFirstFrame()
{
    // Its answer is only logged.
    sendStartupRequest();
}

void MyApp::applyTheme()
{
    const QString family = m_state->fontFamily.value();
    const bool dark = mainThemeModel().value() == DarkThemeModel;
    const AppTheme theme = dark ? CustomAppTheme::darkTheme(family) : CustomAppTheme::lightTheme(family);
    AppContext::applyToApplication(theme);
    if (m_home)
        m_home->setDarkCaption(dark);
}

void MyApp::sendStartupRequest()
{
    HttpService *http = httpService();
    if (!http)
        return;
    startDetached([](HttpService *service) -> QCoro::Task<void> {
        const auto body = co_await service->get(QStringLiteral("/download/12"));
        if (!body)
            co_return;
        if (body->isObject())
            qCDebug(lcApp).noquote() << QString::fromUtf8(QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact));
        else if (body->isArray())
            qCDebug(lcApp).noquote() << QString::fromUtf8(QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact));
        else
            qCDebug(lcApp).noquote() << body->toVariant().toString();
    }(http));
}

} // namespace tavrix
