// Renders the real program with names that carry bidirectional overrides, isolates and
// control characters: the host list, then a terminal with the SFTP panel on a folder of
// such file names. Two PNG files, for a look by eye that what is shown is what is stored:
//   xvfb-run isolated-run names_screenshot OUTPUT_FOLDER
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
#include <QUrl>

#include <cstdio>

using namespace tavrix;

// Puts oddly named files in the peer's scratch folder, registers one host per odd name, all on
// that same peer, and grabs the main window twice. The services are fetched only after StartUp has
// run, and the first host added is the one connected to. The terminal and the SFTP panel are then
// both pointed at the scratch folder. A failed start, host or connection ends the run with 1,
// while a missing panel is only printed and the second picture is still saved.
int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    test::SshdPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    // File names a server may give: each one's stored form is printed beside the shot.
    const QString dir = peer.scratchDir();
    // If the override were obeyed, "report", U+202E, "fdp.sh" would be drawn as "reporths.pdf".
    // Some marks are closed by U+202C or U+2069 and others left open; one name is marks alone, and
    // plain.txt is there to compare with.
    const QStringList files{QStringLiteral("report\u202Efdp.sh"), QStringLiteral("ab\u202Dxyz\u202C.txt"),
                            QStringLiteral("left\u2067right\u2069.log"), QStringLiteral("fsi\u2068x.conf"),
                            QStringLiteral("esc\x1b[31mred"), QStringLiteral("tab\there\u0085c1"),
                            QStringLiteral("\u202E\u2066\u200F"), QStringLiteral("plain.txt")};
    for (const QString &name : files) {
        QFile f(dir + u'/' + name);
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
        // Percent encoding keeps the output plain ASCII, so U+202E prints as %E2%80%AE and an
        // escape byte cannot act on the console.
        std::fprintf(stderr, "file  %s\n", QUrl::toPercentEncoding(name).constData());
    }

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<test::ScriptedPrompter>());
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const QStringList names{QStringLiteral("ab\u202Ecod.exe\u202C-x"), QStringLiteral("lro\u202Dabc\u202C"),
                            QStringLiteral("rli\u2067שלום\u2069end"), QStringLiteral("fsi\u2068open"),
                            QStringLiteral("pdf\u202Cpdi\u2069"), QStringLiteral("bell\x07nl\ncr\r"),
                            QStringLiteral("c1\u0085\u009b"), QStringLiteral("\u202E\u2066\u2069\x1b")};
    std::shared_ptr<HostModel> first;
    for (const QString &name : names) {
        auto host = test::peerHost(peer, name);
        if (!QCoro::waitFor(hosts->addHost(host)).ok())
            return 1;
        // Only the first host is kept, since its id opens the connection below.
        if (!first)
            first = host;
        std::fprintf(stderr, "host  %s\n", QUrl::toPercentEncoding(name).constData());
    }
    QWidget *window = startUp.app()->homePage()->window();
    QTest::qWait(1500);
    window->grab().save(out + QStringLiteral("/names-hosts.png"));

    ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(first->id);
    const auto state = term->state;
    // currentTerm() is tested first because it may still be null while the connection is being
    // made.
    if (!QTest::qWaitFor([&] { return state->currentTerm() && state->currentTerm()->sshSession(); }, 60000))
        return 1;
    const auto model = state->currentTerm();
    term->openRight(1);
    // Set inside the polling lambda, so it stays null if no page turns up within ten seconds.
    TermPage *page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = startUp.app()->homePage()->findChild<TermPage *>()) != nullptr; }, 10000);
    QTest::qWait(1500);
    // The path is typed unquoted, so it must hold no spaces; the carriage return acts as Enter.
    model->terminal()->textInput(QString(QStringLiteral("cd ") + dir + u'\r'));
    model->currentPath.set(dir);
    QTest::qWait(2500);
    auto *panel = page ? page->findChild<SftpWidget *>() : nullptr;
    std::fprintf(stderr, "panel %s, %d rows\n", panel ? "shown" : "missing",
                 panel ? panel->listView()->model()->rowCount() : -1);
    window->grab().save(out + QStringLiteral("/names-sftp.png"));
    std::fprintf(stderr, "wrote %s\n", qPrintable(out));
    return 0;
}
