// Renders the real program on a terminal tab of the local sshd with the AI panel open,
// then with a dialog over it, in both themes: PNG files for a look by eye (not a test).
// Needs root for the sshd stand-in:
//   isolated-run ai_terminal_screenshot OUTPUT_FOLDER
#include "core/common/theme/MainThemeModel.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/PeerHost.h"
#include "peers/SshdPeer.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "view/desktop/menu/MenuPage.h"
#include "core/session/TermModel.h"
#include "view/desktop/term/logic/TermLogic.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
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

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    test::SshdPeer peer;
    if (!peer.start()) {
        qWarning().noquote() << peer.errorString();
        return 1;
    }
    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    AppContext::mainWindow()->resize(1300, 800);
    settle(1500);

    auto host = test::peerHost(peer, QStringLiteral("本机 sshd"));
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    if (!QCoro::waitFor(hosts->addHost(host)).ok())
        return 1;
    ServiceContainer::instance().ensure<MenuLogic>()->selectMenu(QStringLiteral("term"));
    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/term"));
    settle(500);
    bool opened = false;
    QCoro::connect(ServiceContainer::instance().ensure<TermLogic>()->createTerm(hosts->getHostById(host->id),
                                                                                TermLogic::MainRow),
                   &app, [&opened](const std::shared_ptr<TermModel> &) { opened = true; });
    // The stand-in's host key is new to this data folder: it is trusted as a user would.
    for (int i = 0; i < 60 && !opened; ++i) {
        settle(500);
        if (auto *accept = AppContext::mainWindow()->findChild<QPushButton *>(QStringLiteral("acceptButton")))
            accept->click();
    }
    settle(3000);
    auto *menu = AppContext::mainWindow()->findChild<MenuPage *>();
    if (menu)
        menu->showAi();
    settle(1500);

    for (const bool light : {false, true}) {
        mainThemeModel().set(light ? 2 : 1);
        const QString suffix = light ? QStringLiteral("-light") : QStringLiteral("-dark");
        shoot(out + QStringLiteral("/ai-terminal") + suffix + QStringLiteral(".png"));
        confirmDeleteHost(host->id);
        shoot(out + QStringLiteral("/ai-terminal-dialog") + suffix + QStringLiteral(".png"));
        for (BlurredDialog *dialog : AppContext::mainWindow()->findChildren<BlurredDialog *>())
            dialog->closeDialog();
        settle(500);
    }
    return 0;
}
