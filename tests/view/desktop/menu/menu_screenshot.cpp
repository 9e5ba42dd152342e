// Renders the window with the side menu, its notice and the AI panel into PNG files for a
// look by eye (not a test), against the account-server stand-in:
//   menu_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "view/desktop/ScreenshotServices.h"
#include "view/desktop/menu/MenuWindow.h"
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/http/HttpService.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/menu/MenuPage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

// Takes two pictures per run: MenuWindow shoots the menu alone, then main() opens the AI panel and
// shoots again. In the dark theme they are menu-dark.png and menu-ai-dark.png.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    const QString &out = run.out;
    const bool light = run.light;
    const QString suffix = light ? QStringLiteral("-light") : QStringLiteral("-dark");

    run.applyPalette(app);

    ScreenshotServices services;
    if (!services.start())
        return 1;
    LogicTestFixture &fixture = services.fixture;
    HttpStandIn &server = services.server;
    // Set before the window is built, because the menu requests its notice from there on. The tags
    // in the content should appear in the picture as typed.
    server.accountServer().notice() = QJsonObject{
        {"id", 21},
        {"title", QStringLiteral("新版本 2.1 已发布")},
        {"content", QStringLiteral("支持 SFTP 断点续传，修复了若干问题。<b>不是粗体</b>")},
        {"url", QString(server.baseUrl() + QStringLiteral("/notice/21"))}};
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());
    makeHttpService();

    const MenuWindow window(run, suffix);
    MenuPage *menu = window.menu;
    HomePage *home = window.home;
    menu->showAi();
    // Gives the panel time to open and finish its animation before the shot.
    settle(800);
    shoot(home, QDir(out).filePath(QStringLiteral("menu-ai") + suffix + QStringLiteral(".png")));
    // MenuWindow leaves home to its caller. It is deleted while the HTTP service and the fixture
    // still stand, then those two follow in that order.
    delete home;
    resetHttpService();
    fixture.stop();
    return 0;
}
