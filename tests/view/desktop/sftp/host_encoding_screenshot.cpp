// Renders the real program on a host whose encoding is GBK, in a folder of names in GBK
// bytes (and one valid in no set): the terminal's "ls" beside the SFTP panel, which must
// read them alike. One PNG file, for a look by eye:
//   xvfb-run isolated-run host_encoding_screenshot OUTPUT.png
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
#include <QFile>
#include <QListView>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("host-encoding.png");
    test::SshdPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    // 测试.txt, 乗亅.txt ("\" and "|" as second bytes), 报告.pdf, the folder 文件, a name valid
    // in no set, and one in UTF-8.
    const QByteArray dir = QFile::encodeName(peer.scratchDir());
    for (const QByteArray &name : {QByteArray("\xb2\xe2\xca\xd4.txt"), QByteArray("\x81\x5c\x81\x7c.txt"),
                                   QByteArray("\xb1\xa8\xb8\xe6.pdf"), QByteArray("x\xff.bin"),
                                   QByteArray("\xe4\xb8\xad\xe6\x96\x87.md")}) {
        const int fd = ::open(QByteArray(dir + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)::write(fd, "x", 1);
            ::close(fd);
        }
    }
    ::mkdir(QByteArray(dir + "/\xce\xc4\xbc\xfe").constData(), 0755);

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<test::ScriptedPrompter>());
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const auto host = test::peerHost(peer, QStringLiteral("gbk-01"), QStringLiteral("gbk (compatible with GB-2312)"));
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
    model->terminal()->textInput(QString(QStringLiteral("cd ") + peer.scratchDir() + u'\r'));
    model->currentPath.set(peer.scratchDir());
    QTest::qWait(500);
    model->terminal()->textInput(QStringLiteral("ls -1 --quoting-style=literal --show-control-chars\r"));
    QTest::qWait(2500);
    auto *panel = page ? page->findChild<SftpWidget *>() : nullptr;
    std::fprintf(stderr, "panel %s, %d rows\n", panel ? "shown" : "missing",
                 panel ? panel->listView()->model()->rowCount() : -1);
    startUp.app()->homePage()->window()->grab().save(out);
    std::fprintf(stderr, "wrote %s\n", qPrintable(out));
    return 0;
}
