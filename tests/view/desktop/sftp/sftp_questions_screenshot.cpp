// Runs the program against its own sshd on 127.0.0.1 (needs root) and shows each question
// the SFTP panel asks before it would replace something of the user's: a download onto a
// taken name, a folder download onto a folder, a file of that folder, a server file
// changed under a saved copy, and reopening a copy with edits not yet written back. Each
// question is written as a PNG of the whole screen into the folder given, in the dark
// theme or, with "light" after the folder, the light one:
//   xvfb-run -a -s "-screen 0 1400x900x24" sftp_questions_screenshot OUT_FOLDER [light]
// in a scratch HOME with DBUS_SESSION_BUS_ADDRESS pointing at no bus. The file of the first
// question has a right-to-left override in its name, which the question must show.
#include "peers/PeerHost.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/sftp/FileWatchLoop.h"
#include "core/sftp/WatchFiles.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/sftp/DialogSftpQuestions.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

using namespace tavrix;

namespace {

// Leads the SFTP panel through its questions one after another: each stage sets up a clash, starts
// the action, waits for the box, and answers it by pressing a button by its label. The stages
// build on each other, as the edit left undecided in the fourth picture is what the reopening then
// asks about. Files are written straight to disk on both sides, the server's being handed to the
// peer's login account and the local ones staying with the running user.
void writeFile(const QString &path, const QByteArray &bytes, bool forAccount)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    file.close();
    // An unknown account gives null and leaves the owner as it is. Only the file changes hands;
    // folders made by mkpath above keep the running user as owner.
    if (const passwd *account = ::getpwnam(test::SshdPeer::user().toUtf8().constData()); account && forAccount)
        (void)::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid);
}

// Polls with the event loop running and takes the last box in the list, or null if none is open
// after a minute. A box just answered must be hidden or off the list before the next call, or it
// would be returned again.
FileQuestionBox *waitForQuestion(DialogSftpQuestions &questions)
{
    FileQuestionBox *box = nullptr;
    (void)QTest::qWaitFor([&] {
        const QList<FileQuestionBox *> open = questions.openQuestions();
        box = open.isEmpty() ? nullptr : open.last();
        return box && box->isVisible();
    },
                          60000);
    // Gives the box time to be painted before the screen is grabbed.
    QTest::qWait(400);
    return box;
}

// Grabs the whole screen, as window 0 stands for all of it, and prints the box's text, table and
// notes to compare with the picture. With no box it prints a line and the run goes on.
void shoot(FileQuestionBox *box, const QString &folder, const QString &name)
{
    if (!box) {
        std::fprintf(stderr, "no question for %s\n", qPrintable(name));
        return;
    }
    const QString path = QDir(folder).filePath(name);
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    QStringList table;
    for (const QStringList &row : box->table())
        table.append(row.join(u' '));
    std::fprintf(stderr, "wrote %s: %s / %s / %s\n", qPrintable(path), qPrintable(box->text()),
                 qPrintable(table.join(QStringLiteral(" | "))), qPrintable(box->notes().replace(u'\n', QStringLiteral(" | "))));
}

// Does nothing without a box or a matching button, so the labels passed in must equal the button
// texts.
void press(FileQuestionBox *box, const QString &label)
{
    if (QPushButton *button = box ? box->button(label) : nullptr)
        button->click();
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Any other second argument, or none, gives the dark theme.
    const bool light = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("light");
    const QString suffix = light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png");
    QDir().mkpath(out);
    test::SshdPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    const QString dir = peer.scratchDir();
    const QString overridden = QStringLiteral("report\u202Efdp.sh");
    writeFile(dir + u'/' + overridden, "the server's report\n", true);
    writeFile(dir + QStringLiteral("/proj/config.ini"), "server=1\n", true);
    writeFile(dir + QStringLiteral("/proj/readme.md"), "# proj\n", true);
    writeFile(dir + QStringLiteral("/app.ini"), "a=1\n", true);
    // Removed with all its content when main returns, so the downloads leave nothing behind.
    QTemporaryDir local;
    const QString downloads = local.filePath(QStringLiteral("downloads"));
    writeFile(downloads + u'/' + overridden, "my report\n", false);
    // The server's proj folder has two files but only config.ini is also here, so merging meets a
    // single clash; readme.md has no local namesake.
    writeFile(downloads + QStringLiteral("/proj/config.ini"), "mine=1\n", false);

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    QTest::qWait(1000);
    mainThemeModel().set(light ? LightThemeModel : DarkThemeModel);
    auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<test::ScriptedPrompter>());
    // The cast is needed for openQuestions(), which is how the boxes are found; it gives null if
    // some other kind of questions object is installed.
    const auto questions = std::dynamic_pointer_cast<DialogSftpQuestions>(term->watchLoop().questions());
    if (!questions) {
        std::fprintf(stderr, "the program installed no dialogs for the SFTP questions\n");
        return 1;
    }
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const auto host = test::peerHost(peer, QStringLiteral("web-01"));
    if (!QCoro::waitFor(hosts->addHost(host)).ok())
        return 1;
    ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);
    const auto state = term->state;
    if (!QTest::qWaitFor([&] { return state->currentTerm() && state->currentTerm()->sftpClient(); }, 60000))
        return 1;
    const auto model = state->currentTerm();
    term->openRight(1);
    SftpWidget *panel = nullptr;
    (void)QTest::qWaitFor([&] { return (panel = startUp.app()->homePage()->findChild<SftpWidget *>()) != nullptr; },
                          10000);
    if (!panel)
        return 1;
    QTest::qWait(1000);
    // Must be set before the first download, since the clashes exist only in this folder.
    panel->state()->downloadPath = downloads;
    // The download and edit calls below pass bare file names, so the panel has to be at this
    // folder, with its listing loaded, before they run.
    model->sftpPathController.set(dir);
    panel->state()->_refreshFiles();
    QTest::qWait(1500);

    // Not waited for here, because the answer comes from press() further down in this same
    // function.
    panel->state()->downloadEntryFile(overridden);
    FileQuestionBox *box = waitForQuestion(*questions);
    shoot(box, out, QStringLiteral("1-existing-file") + suffix);
    press(box, QStringLiteral("保留两者"));

    panel->state()->downFolder(dir + QStringLiteral("/proj"));
    box = waitForQuestion(*questions);
    shoot(box, out, QStringLiteral("2-existing-folder") + suffix);
    // Merging is what leads to the question about the single file; another answer would leave the
    // next wait without its box.
    press(box, QStringLiteral("合并"));
    box = waitForQuestion(*questions);
    shoot(box, out, QStringLiteral("3-merge-file") + suffix);
    press(box, QStringLiteral("跳过"));
    QTest::qWait(1500);

    // Launches nothing, so no outside program opens over the screen while the copy is being
    // watched.
    const std::function<Result<void>(const QString &)> noProgram = [](const QString &) { return Result<void>(); };
    panel->state()->openDefault = noProgram;
    (void)QCoro::waitFor(panel->state()->_editFile(QStringLiteral("app.ini"), WatchFiles::OpenWithDefaultProgram));
    // The path of the first watched file, which is the local copy the saves below replace.
    const QString copy = state->watchFiles.value().isEmpty() ? QString() : state->watchFiles.value().first()->localPath;
    // The server's file changes before the copy is saved, so by the time the save is noticed the
    // two sides already differ from what was downloaded.
    writeFile(dir + QStringLiteral("/app.ini"), "a=1\ncolleague=1\n", true);
    {
        // QSaveFile writes a temporary file and renames it over the copy on commit, so the copy is
        // replaced and not written in place. The new text is 4 bytes, like the old "a=1", so its
        // size does not give the edit away.
        QSaveFile save(copy);
        if (save.open(QIODevice::WriteOnly)) {
            save.write("a=2\n");
            save.commit();
        }
    }
    box = waitForQuestion(*questions);
    shoot(box, out, QStringLiteral("4-server-changed") + suffix);
    // Deciding later leaves the edit unwritten, which the reopening below depends on.
    press(box, QStringLiteral("稍后决定"));
    QTest::qWait(500);

    // A QCoro task starts running at the call, so this gets as far as the question. Waiting for it
    // here would block before the button could be pressed; it is finished after the answer.
    auto reopening = panel->state()->_editFile(QStringLiteral("app.ini"), WatchFiles::OpenWithDefaultProgram);
    box = waitForQuestion(*questions);
    shoot(box, out, QStringLiteral("5-reopen-edited") + suffix);
    press(box, QStringLiteral("重新下载"));
    (void)QCoro::waitFor(std::move(reopening));
    // The toast that says where the edits were saved aside.
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(out).filePath(QStringLiteral("6-saved-aside") + suffix));

    // The server's file changes again under a saved copy, and the user keeps the server's.
    QTest::qWait(2500);
    // The text is 16 bytes, the same as the previous server version, so only the content or the
    // file's time tells them apart.
    writeFile(dir + QStringLiteral("/app.ini"), "a=1\ncolleague=2\n", true);
    {
        // The path was read before the reopening, so this relies on the new download being put at
        // the same place.
        QSaveFile save(copy);
        if (save.open(QIODevice::WriteOnly)) {
            save.write("a=3\n");
            save.commit();
        }
    }
    box = waitForQuestion(*questions);
    // Not photographed, since the fourth picture already shows this kind of question; the picture
    // below is of the result.
    press(box, QStringLiteral("保留服务器的版本"));
    QTest::qWait(1500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(out).filePath(QStringLiteral("7-kept-server") + suffix));
    // Lists only the top level of the downloads folder, where the outcome of the first answer can
    // be seen.
    std::fprintf(stderr, "downloads: %s\n", qPrintable(QDir(downloads).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(u',')));
    return 0;
}
