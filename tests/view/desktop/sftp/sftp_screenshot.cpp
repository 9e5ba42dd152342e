// Renders the whole window with the SFTP panel open beside a live terminal into a PNG:
//   QT_QPA_PLATFORM=offscreen isolated-run sftp_screenshot OUTPUT.png
// or under xvfb-run in a scratch HOME with DBUS_SESSION_BUS_ADDRESS pointing at no bus
// (with a display and no bus, the keychain's D-Bus autolaunch waits forever).
// It starts its own sshd on 127.0.0.1 (needs root), like the road tests.
#include "peers/PeerHost.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTest>
#include <QUuid>

#include <cstdio>

using namespace tavrix;

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sftp-panel.png");
    test::SshdPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    // Some entries of each kind in the peer's folder.
    const QString dir = peer.scratchDir();
    for (const char *folder : {"projects", ".config", "logs"})
        QDir().mkpath(dir + u'/' + QLatin1String(folder));
    for (const char *file : {"notes.txt", "backup.tar.gz", "run.sh", "report.pdf", "photo.png", ".bashrc",
                             "Makefile", "slides.pptx", "a\\b"}) {
        QFile f(dir + u'/' + QLatin1String(file));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(int(qHash(QLatin1String(file)) % 5000), 'x'));
    }
    peer.createScratchFile(QStringLiteral("disk.img"), 3 * 1024 * 1024 + 400000, 7);

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<test::ScriptedPrompter>());
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const auto host = test::peerHost(peer, QStringLiteral("web-01"));
    if (!QCoro::waitFor(hosts->addHost(host)).ok())
        return 1;
    ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);
    const auto state = term->state;
    if (!QTest::qWaitFor([&] { return state->currentTerm() && state->currentTerm()->sshSession(); }, 60000))
        return 1;
    const auto model = state->currentTerm();
    term->openRight(1);

    TermPage *page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = startUp.app()->homePage()->findChild<TermPage *>()) != nullptr; }, 10000);
    QTest::qWait(1500);
    // "cd" into the folder in the shell: the panel follows it there.
    model->terminal()->textInput(QString(QStringLiteral("cd ") + dir + u'\r'));
    model->currentPath.set(dir);
    QTest::qWait(500);
    model->terminal()->textInput(QStringLiteral("ls -la\r"));
    QTest::qWait(2500);
    auto *panel = page ? page->findChild<SftpWidget *>() : nullptr;
    std::fprintf(stderr, "panel %s, %d rows, path %s\n", panel ? "shown" : "missing",
                 panel ? panel->listView()->model()->rowCount() : -1, panel ? qPrintable(panel->termModel()->sftpPathController.value()) : "");
    startUp.app()->homePage()->window()->grab().save(out);
    std::fprintf(stderr, "wrote %s\n", qPrintable(out));
    return 0;
}
