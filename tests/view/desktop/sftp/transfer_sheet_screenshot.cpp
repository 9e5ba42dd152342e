// Renders the window with the SFTP panel's transfer sheet up, holding a running download,
// a paused upload and finished tasks, into a PNG:
//   QT_QPA_PLATFORM=offscreen isolated-run transfer_sheet_screenshot OUTPUT.png
// or under xvfb-run in a scratch HOME with DBUS_SESSION_BUS_ADDRESS pointing at no bus.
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
#include "core/sftp/FileManager.h"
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

// Builds the server folder and a large local file, starts the program, connects to the peer as a
// host, then starts four transfers through the panel's state: a file download and a folder
// download that are waited for, an upload paused partway, and a big download still going when the
// window is grabbed. Each transfer is looked up as the last entry of the shared task list, so the
// steps must keep their order. A failed setup step returns 1, while a slow transfer does not stop
// the picture from being taken.
int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("transfer-sheet.png");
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
        // The hash modulo 5000 gives each file a size from 0 to 4999 bytes, so the size column
        // varies without a table of sizes.
        QFile f(dir + u'/' + QLatin1String(file));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(int(qHash(QLatin1String(file)) % 5000), 'x'));
    }
    peer.createScratchFile(QStringLiteral("disk.img"), 3 * 1024 * 1024 + 400000, 7);
    // 3 << 30 is 3221225472 bytes, more than a 32-bit int holds, hence the qint64. The file must
    // stay far larger than the 600 MiB waited for below, or the download could finish before the
    // grab.
    peer.createScratchFile(QStringLiteral("database-dump.sql.gz"), qint64(3) << 30, 8);
    const QString upload = QDir::temp().filePath(QStringLiteral("release-build.tar.xz"));
    {
        // 256 blocks of 1 MiB, each filled with its own index as the byte value, make 256 MiB:
        // enough that the upload is still unfinished when it is paused past 90 MiB.
        QFile f(upload);
        if (f.open(QIODevice::WriteOnly))
            for (int i = 0; i < 256; ++i)
                f.write(QByteArray(1 << 20, char(i)));
    }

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
    // There may be no current terminal yet, so it is tested before its session is asked for.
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
    if (!panel)
        return 1;
    _SftpWidgetState *sftp = panel->state();
    sftp->downloadPath = QDir::temp().filePath(QStringLiteral("downloads"));
    // A reference, so the lookups below see tasks added later.
    auto &tasks = state->fileManagers;
    // Picks the newest task at the moment of the call, so call it right after starting a transfer
    // and never on an empty list. A timeout after a minute only returns false.
    auto waitStatus = [&](int status) {
        const auto task = tasks.at(tasks.size() - 1);
        return QTest::qWaitFor([&] { return task->status.value() == status; }, 60000);
    };
    sftp->downloadEntryFile(QStringLiteral("notes.txt"));
    waitStatus(FileManager::Done);
    sftp->downFolder(dir + QStringLiteral("/projects"));
    waitStatus(FileManager::Done);
    // Stands in for the file choice by returning the prepared path; the lambda holds its own copy
    // of it.
    sftp->pickFiles = [upload] { return QStringList{upload}; };
    sftp->upLoadFile();
    // Taken before the next download starts, because the last entry is then a different task.
    const auto paused = tasks.at(tasks.size() - 1);
    // 90 << 20 is 94371840 bytes, about 35% of the 256 MiB, so the paused row shows a partly
    // filled transfer.
    if (!QTest::qWaitFor([&] { return paused->transferred.value() > (qint64(90) << 20); }, 60000))
        std::fprintf(stderr, "the upload had not reached 90 MiB in a minute\n");
    paused->togglePause();
    sftp->downloadEntryFile(QStringLiteral("database-dump.sql.gz"));
    const auto running = tasks.at(tasks.size() - 1);
    // 600 MiB of 3 GiB is roughly a fifth, leaving the download visibly under way.
    if (!QTest::qWaitFor([&] { return running->transferred.value() > (qint64(600) << 20); }, 60000))
        std::fprintf(stderr, "the download had not reached 600 MiB in a minute\n");
    sftp->_openDownloadManager();
    QTest::qWait(600);
    startUp.app()->homePage()->window()->grab().save(out);
    std::fprintf(stderr, "wrote %s (%d tasks)\n", qPrintable(out), int(tasks.size()));
    // Cancelling comes after the grab, since doing it earlier would change the states the picture
    // is meant to show.
    for (const auto &task : tasks)
        task->cancel();
    return 0;
}
