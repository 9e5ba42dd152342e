// Renders the settings page in both themes and the update overlay into PNG files for a
// look by eye (not a test):
//   configs_screenshot OUTPUT_FOLDER
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/http/HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/configs/ConfigsPage.h"
#include "view/desktop/index/IndexPage.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Runs an event loop for the given milliseconds, so timers, network replies, layouts and repaints
// get their turn while main() waits. It is a fixed wait, not a condition: content that needs
// longer is absent from the picture taken next.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the theme model and pushes the matching theme to the whole application; a value other than
// DarkThemeModel gives the light theme.
void applyScreenshotTheme()
{
    const bool dark = mainThemeModel().value() == DarkThemeModel;
    AppContext::applyToApplication(dark ? CustomAppTheme::darkTheme() : CustomAppTheme::lightTheme());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    app.setFont(QFont(CustomAppTheme::DefaultFontFamily, 10));

    HttpStandIn server;
    if (!server.start())
        return 1;
    AccountServer &account = server.accountServer();
    const QString base = server.baseUrl();
    // The empty url makes the page draw its placeholder beside the code that does load, so the
    // picture shows both cases. The lists are extended before the page opens and fetches them.
    account.qrCodes().append(QJsonObject{{"id", 2}, {"name", QStringLiteral("二群(已满)")}, {"url", ""}, {"type", 1}, {"state", 1}});
    account.partners().append(QJsonObject{{"id", 2},
                                          {"name", QStringLiteral("伙伴二")},
                                          {"description", QStringLiteral("第二个合作伙伴")},
                                          {"svgBlack", QString(base + "/assets/p2-black.svg")},
                                          {"svgWhite", QString(base + "/assets/p2-white.svg")},
                                          {"url", QString(base + "/partners/2")},
                                          {"state", 1}});
    account.setVersion(13, QStringLiteral("1. 新增设置页面\n2. 修复终端在窄窗口下的换行问题\n3. 优化 SFTP 传输速度"));
    // Has to precede makeHttpService() below, which sets up the service for the address found
    // here.
    qputenv("TAVRIX_SERVER_URL", base.toUtf8());

    if (!LogicTestFixture::prepareProcess())
        return 1;
    LogicTestFixture fixture;
    if (!fixture.start())
        return 1;
    makeHttpService();
    ConfigsPage::registerRoute();
    IndexPage::registerRoute(QStringLiteral("/hosts"), [] { return makePlaceholderPage(QStringLiteral("主机列表")); });
    // Each later set() on the model restyles the application through this connection, which is how
    // the light pictures come about.
    QObject::connect(&mainThemeModel(), &ObservableBase::changed, &app, [] { applyScreenshotTheme(); });
    mainThemeModel().set(DarkThemeModel);
    // Called directly too, so the first picture is dark even if set() reported no change.
    applyScreenshotTheme();

    // Declared after the server and the fixture, so it is destroyed before them and the widgets go
    // while both still exist.
    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    auto *index = new IndexPage(new QLabel(QStringLiteral("  Tavrix")), &window);
    // The window has no layout, so the index page is sized by hand to fill it.
    index->resize(window.size());
    window.show();
    settle(500);

    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/setting"));
    settle(1200);
    window.grab().save(out + QStringLiteral("/settings-dark.png"));
    // The lower half: QR codes, partners, version.
    if (auto *scroll = window.findChild<QAbstractScrollArea *>(QStringLiteral("configsScroll"))) {
        // The scroll range is known once the page is laid out, hence the settle() before this.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle(300);
        window.grab().save(out + QStringLiteral("/settings-dark-bottom.png"));
        // Back to the top, so the light picture shows the same part as the dark one.
        scroll->verticalScrollBar()->setValue(0);
    }

    mainThemeModel().set(LightThemeModel);
    settle(1200);
    window.grab().save(out + QStringLiteral("/settings-light.png"));
    if (auto *scroll = window.findChild<QAbstractScrollArea *>(QStringLiteral("configsScroll"))) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle(300);
        window.grab().save(out + QStringLiteral("/settings-light-bottom.png"));
    }

    if (auto *page = window.findChild<ConfigsPage *>()) {
        auto configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        BlurredDialog *dialog = page->showNumberDialog(configs->state->stored(ConfigKeys::termFontSize()));
        settle(400);
        window.grab().save(out + QStringLiteral("/number-dialog.png"));
        // Closed and given time to go, so the dialog does not appear in the overlay picture.
        dialog->closeDialog();
        settle(300);
    }

    auto logic = ServiceContainer::instance().ensure<ConfigsLogic>();
    // Blocks until the coroutine has finished while events still run; the version 13 set on the
    // account server above is what the check finds.
    QCoro::waitFor(logic->checkUpdate(true));
    settle(600);
    window.grab().save(out + QStringLiteral("/update-overlay.png"));
    qInfo().noquote() << "wrote" << out;
    return 0;
}
