// Pictures of the real program's window in both themes: the notes page and the settings
// page scrolled, each under the caption buttons, and the AI panel on an answer with a
// table wider than its bubble. Run it with a temporary HOME; it talks to a stand-in of the
// account server on 127.0.0.1.
//   pages_screenshot [out-dir]

#include "core/common/theme/MainThemeModel.h"
#include "core/logic/ai/AiLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"
#include "view/desktop/menu/MenuPage.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace tavrix;

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(const QString &path)
{
    settle(900);
    AppContext::mainWindow()->grab().save(path);
    qInfo().noquote() << "wrote" << path;
}

void navigate(const QString &key)
{
    ServiceContainer::instance().ensure<MenuLogic>()->selectMenu(key);
    ServiceContainer::instance().ensure<IndexLogic>()->navigate(u'/' + key);
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    test::HttpStandIn server;
    if (!server.start())
        return 1;
    const QByteArray answer = QStringLiteral(
                                  "data:\n"
                                  "data:常用的排查命令：\n"
                                  "data:\n"
                                  "data:| 命令 | 作用 | 示例 |\n"
                                  "data:|---|---|---|\n"
                                  "data:| `journalctl` | 查看服务日志 | `journalctl --since=yesterday --unit=sshd.service` |\n"
                                  "data:| `systemctl` | 管理服务 | `systemctl restart nginx.service` |\n"
                                  "data:\n"
                                  "data:表格较宽时可以左右滚动查看。\n\n")
                                  .toUtf8();
    server.accountServer().scriptAi({{0, answer}});
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    AppContext::mainWindow()->resize(1300, 800);
    settle(1500);

    for (const bool light : {false, true}) {
        mainThemeModel().set(light ? 2 : 1);
        const QString suffix = light ? QStringLiteral("-light") : QStringLiteral("-dark");
        navigate(QStringLiteral("note"));
        shoot(out + QStringLiteral("/page-notes") + suffix + QStringLiteral(".png"));
        navigate(QStringLiteral("setting"));
        settle(500);
        if (auto *scroll = AppContext::mainWindow()->findChild<QScrollArea *>(QStringLiteral("configsScroll")))
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        shoot(out + QStringLiteral("/page-settings") + suffix + QStringLiteral(".png"));
    }

    // The AI panel over the notes page, and then over the settings page, without closing it.
    navigate(QStringLiteral("note"));
    auto *menu = AppContext::mainWindow()->findChild<MenuPage *>();
    if (menu)
        menu->showAi();
    settle(800);
    ServiceContainer::instance().ensure<AiLogic>()->ask(QStringLiteral("排查服务用什么命令？"));
    settle(1500);
    shoot(out + QStringLiteral("/page-ai-notes-light.png"));
    navigate(QStringLiteral("setting"));
    shoot(out + QStringLiteral("/page-ai-settings-light.png"));
    mainThemeModel().set(1);
    shoot(out + QStringLiteral("/page-ai-settings-dark.png"));
    return 0;
}
