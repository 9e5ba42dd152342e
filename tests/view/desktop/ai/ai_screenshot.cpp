// Renders the window with the AI panel open on a conversation (an answer with a table, a
// list and code, streamed from the account-server stand-in) into PNG files for a look by
// eye (not a test):
//   ai_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "view/desktop/ScreenshotServices.h"
#include "view/desktop/menu/MenuWindow.h"
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/http/HttpService.h"
#include "core/logic/ai/AiLogic.h"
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
    const QByteArray answer = QStringLiteral(
                                  // The chat takes out the first line end of an event: an empty first line keeps
                                  // the rest of the Markdown whole.
                                  "data:\n"
                                  "data:查看磁盘占用可以用下面的命令：\n"
                                  "data:\n"
                                  "data:| 命令 | 作用 |\n"
                                  "data:|---|---|\n"
                                  "data:| `df -h` | 各分区用量 |\n"
                                  "data:| `du -sh *` | 当前目录各项大小 |\n"
                                  "data:\n"
                                  "data:步骤：\n"
                                  "data:\n"
                                  "data:1. 先看分区：`df -h`\n"
                                  "data:2. 再找大文件\n"
                                  "data:   - 日志在 **/var/log**\n"
                                  "data:\n"
                                  "data:```bash\n"
                                  "data:du -sh /var/log/* | sort -h\n"
                                  "data:```\n"
                                  "data:\n"
                                  "data:详见 [文档](https://127.0.0.1:9/doc)。<b>不是粗体</b>\n\n")
                                  .toUtf8();
    server.accountServer().scriptAi({{0, answer.left(60)}, {200, answer.mid(60)}});
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());
    makeHttpService();

    const MenuWindow window(run, suffix);
    MenuPage *menu = window.menu;
    HomePage *home = window.home;
    menu->showAi();
    settle(800);
    ServiceContainer::instance().ensure<AiLogic>()->ask(QStringLiteral("磁盘满了怎么办？"));
    settle(1500);
    shoot(home, QDir(out).filePath(QStringLiteral("ai-chat") + suffix + QStringLiteral(".png")));
    delete home;
    resetHttpService();
    fixture.stop();
    return 0;
}
