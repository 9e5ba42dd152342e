#include "view/desktop/term/TermTestFixture.h"
#include "ScriptedSftpQuestions.h"
#include "core/common/util/Toast.h"
#include "core/sftp/EditCopies.h"
#include "core/sftp/WatchFiles.h"
#include "support/TestClock.h"
#include "view/desktop/sftp/SftpFileList.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "core/sftp/FileWatchLoop.h"
#include "view/desktop/term/logic/TermState.h"
#include "support/TestSupport.h"
#include "view/common/BreathingIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QWindow>

#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

void giveToEditAccount(const QString &path)
{
    const passwd *account = ::getpwnam(SshdPeer::user().toUtf8().constData());
    QVERIFY(account);
    QVERIFY(::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0);
}

mode_t editModeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray editReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What the built-in editor does on a save: a new file renamed over the copy.
void editSaveCopy(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    QVERIFY(file.commit());
}

} // namespace

// Editing remote files in local copies against a real sshd logged in as an ordinary
// account, whose SFTP program logs every open; the loop's and the panel's console lines
// are collected, and the system's default program is a stand-in that records its files.
class TestSftpEdit : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;
    std::unique_ptr<QTemporaryDir> cache;
    std::optional<TestClock> clock;
    QString dir;
    QStringList printed;
    QStringList toasts;
    QStringList opened;
    std::shared_ptr<ScriptedSftpQuestions> questions;

    std::shared_ptr<TermModel> openTab(const std::shared_ptr<HostModel> &host)
    {
        auto model = fixture.open(host);
        if (!model || !model->sftpClient())
            return nullptr;
        return model;
    }

    std::unique_ptr<SftpWidget> panel(const std::shared_ptr<TermModel> &model)
    {
        auto widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->state()->openDefault = [this](const QString &path) -> Result<void> {
            opened.append(path);
            return {};
        };
        connect(widget->state(), &_SftpWidgetState::printed, this, [this](const QString &line) { printed.append(line); });
        return widget;
    }

    // Opens dir/relative from the panel's folder, as the entry menu does, and waits for the edit.
    bool edit(SftpWidget &widget, const QString &relative, int mode)
    {
        const QFileInfo file(dir + u'/' + relative);
        widget.termModel()->sftpPathController.set(file.path());
        return finish(widget.state()->_editFile(file.fileName(), mode));
    }

    QString remoteFile(const QString &relative, const QByteArray &content)
    {
        const QString path = dir + u'/' + relative;
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo(folder).isDir()) {
            QDir().mkpath(folder);
            giveToEditAccount(folder);
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        file.close();
        giveToEditAccount(path);
        return path;
    }

    std::shared_ptr<WatchFiles> entryOf(const QString &remotePath) const
    {
        for (const auto &entry : fixture.term->state->watchFiles)
            if (entry->remotePath == remotePath)
                return entry;
        return nullptr;
    }

    int writeOpens(const QString &remotePath) const
    {
        int count = 0;
        for (const QString &line : peer.sftpLogText().split(u'\n'))
            if (line.contains(QStringLiteral("open \"") + remotePath + QStringLiteral("\" flags WRITE")))
                ++count;
        return count;
    }

    int printedCount(const QString &line) const { return int(printed.count(line)); }

    void watchLoopLines()
    {
        connect(&fixture.term->watchLoop(), &FileWatchLoop::printed, this,
                [this](const QString &line) { printed.append(line); });
    }

    // Two passes of the loop, whatever it was doing.
    void twoPasses()
    {
        int passes = 0;
        const auto connection = connect(&fixture.term->watchLoop(), &FileWatchLoop::passEnded, this, [&] { ++passes; });
        QTRY_VERIFY_WITH_TIMEOUT(passes >= 2, 20000);
        disconnect(connection);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        peer.logSftpRequests();
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { toasts.append(title + u'/' + text); });
    }

    void init()
    {
        // A cache folder of each test's own, where the edit folder goes.
        cache = std::make_unique<QTemporaryDir>();
        QVERIFY(cache->isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache->path()));
        // The backup stamps read this date; the program's waits still run on real time.
        clock.emplace(QDateTime(QDate(2024, 3, 7), QTime(9, 5)), TestClock::Steady::Real);
        QVERIFY(fixture.start());
        questions = std::make_shared<ScriptedSftpQuestions>();
        fixture.term->setSftpQuestions(questions);
        watchLoopLines();
        printed.clear();
        toasts.clear();
        opened.clear();
        dir = peer.scratchDir() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            dir += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        giveToEditAccount(dir);
    }

    void cleanup()
    {
        if (fixture.term) {
            fixture.term->setSftpQuestions(nullptr);
        }
        fixture.stop();
        cache.reset();
        clock.reset();
    }

    // The size bound is ten thousand KB and one byte; a ":" of a name becomes "_" in the copy.
    void sizeBoundAndNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("copyName");
        QTest::newRow("one byte below the bound") << "big.log" << qint64(10240000) << "big.log";
        QTest::newRow("the bound") << "big.log" << qint64(10240001) << QString();
        QTest::newRow("colon in the name") << "a:b.conf" << qint64(12) << "a_b.conf";
    }
    void sizeBoundAndNames()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, copyName);
        const QString remote = remoteFile(name, QByteArray());
        {
            QFile file(remote);
            QVERIFY(file.resize(size));
        }
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, name, WatchFiles::OpenWithDefaultProgram));

        const auto entry = entryOf(remote);
        if (copyName.isEmpty()) {
            QCOMPARE(toasts, QStringList{QStringLiteral("提示/文件内容大于10M，请下载后打开")});
            QVERIFY(!entry);
            QVERIFY(opened.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(peer.sftpLogText().contains(QStringLiteral("close \"") + remote
                                                                 + QStringLiteral("\" bytes read 0 written 0")),
                                     SshTimeoutMs);
            QDir copies(EditCopies::editFolder());
            for (const QString &sub : copies.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                QVERIFY2(QDir(copies.filePath(sub)).isEmpty(QDir::Files | QDir::Hidden), qPrintable(sub));
            return;
        }
        QVERIFY(toasts.isEmpty());
        QVERIFY(entry);
        QCOMPARE(QFileInfo(entry->localPath).fileName(), copyName);
        QCOMPARE(QFileInfo(entry->localPath).size(), size);
        QCOMPARE(opened, QStringList{entry->localPath});
        QCOMPARE(entry->openMode, WatchFiles::OpenWithDefaultProgram);
        QCOMPARE(entry->tabKey, model->tabKey);
        QCOMPARE(entry->hostId, model->host->id);
    }

    // The copy, its folder and its backup (stamped by the local clock) are the user's alone.
    void backupAndPermissions()
    {
        const QString remote = remoteFile(QStringLiteral("nginx.conf"), "worker_processes 1;\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("nginx.conf"), WatchFiles::OpenWithDefaultProgram));
        const auto entry = entryOf(remote);
        QVERIFY(entry);
        const QString copy = entry->localPath;
        const QString backup = QFileInfo(copy).path() + QStringLiteral("/nginx.conf.bak20243795");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(backup) && editModeOf(backup) == 0600, 10000);
        QCOMPARE(editReadAll(backup), QByteArray("worker_processes 1;\n"));
        QCOMPARE(editReadAll(copy), QByteArray("worker_processes 1;\n"));
        QCOMPARE(editModeOf(copy), mode_t(0600));
        QCOMPARE(editModeOf(EditCopies::editFolder()), mode_t(0700));
        QCOMPARE(editModeOf(QFileInfo(copy).path()), mode_t(0700));
        QCOMPARE(QFileInfo(QFileInfo(copy).path()).path(), EditCopies::editFolder());
        QVERIFY(EditCopies::editFolder().startsWith(cache->path()));
        // Nothing but the copy and its backup lies beside it.
        QCOMPARE(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("nginx.conf"), QStringLiteral("nginx.conf.bak20243795")}));
    }

    // Reopening writes nothing back and keeps the first mode; a save reaches the server
    // within two seconds; a pass that finds the time unchanged, or the copy gone, writes nothing.
    void saveWritesBack()
    {
        const QString remote = remoteFile(QStringLiteral("app.ini"), "a=1\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("app.ini"), WatchFiles::OpenWithDefaultProgram));
        const auto entry = entryOf(remote);
        QVERIFY(entry);
        const QString copy = entry->localPath;
        twoPasses();
        QVERIFY(edit(*widget, QStringLiteral("app.ini"), WatchFiles::OpenInEditor));
        QCOMPARE(fixture.term->state->watchFiles.size(), 1);
        QCOMPARE(entry->openMode, WatchFiles::OpenWithDefaultProgram);
        auto *editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QCOMPARE(editor->filePath(), copy);
        QCOMPARE(opened, QStringList{copy});
        twoPasses();
        QCOMPARE(writeOpens(remote), 0);

        editSaveCopy(copy, "a=2\n");
        QElapsedTimer saved;
        saved.start();
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("a=2\n"), 10000);
        QVERIFY2(saved.elapsed() < 2000, qPrintable(QString::number(saved.elapsed())));
        QCOMPARE(writeOpens(remote), 1);
        QVERIFY(printed.contains(QStringLiteral("File changed: ") + copy));
        QTRY_VERIFY(printed.contains(QStringLiteral("File uploaded to server: ") + remote));

        // New content under the time the server already has: not a save.
        const QDateTime same = QFileInfo(copy).lastModified();
        {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            file.write("a=3\n");
            // Written out first, so closing the file does not move the time again.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(same, QFileDevice::FileModificationTime));
        }
        twoPasses();
        QCOMPARE(writeOpens(remote), 1);
        QCOMPARE(editReadAll(remote), QByteArray("a=2\n"));

        QVERIFY(QFile::remove(copy));
        printed.clear();
        twoPasses();
        QVERIFY(printedCount(QStringLiteral("File does not exist: ") + copy) >= 2);
        QCOMPARE(writeOpens(remote), 1);
        QCOMPARE(editReadAll(remote), QByteArray("a=2\n"));
    }

    // Types into the window the way the keyboard does: to whichever widget has the focus.
    void typeIntoWindow(const QString &text)
    {
        QWindow *handle = fixture.window->windowHandle();
        QVERIFY(handle);
        for (const QChar c : text) {
            if (c == u'\n')
                QTest::keyClick(handle, Qt::Key_Return);
            else
                QTest::keyClick(handle, c.toLatin1());
        }
    }

    // The built-in editor takes the keyboard wherever it is opened from: the panel's
    // entry menu and the status bar's list of edited files. What is typed lands in the
    // text, Ctrl+S writes the copy, the loop takes it to the server, and the panel's
    // listing shows the file's new size. The top bar names the remote file and closes.
    void editorTakesTheKeys()
    {
        const QString remote = remoteFile(QStringLiteral("keys.conf"), "a=1\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        // The panel follows the terminal to the folder it read at the start; from then on
        // it stays where it is sent.
        QTRY_COMPARE_WITH_TIMEOUT(model->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        auto widget = panel(model);
        fixture.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.window));
        widget->state()->submitPath(dir);
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);
        auto sizeInList = [&]() -> qint64 {
            for (int row = 0; row < widget->listModel()->rowCount(); ++row)
                if (widget->listModel()->itemAt(row)->name == QLatin1String("keys.conf"))
                    return widget->listModel()->itemAt(row)->size;
            return -1;
        };
        QCOMPARE(sizeInList(), qint64(4));
        auto listings = [&] { return int(peer.sftpLogText().count(QStringLiteral("opendir \"") + dir + u'"')); };
        const int listed = listings();

        QVERIFY(edit(*widget, QStringLiteral("keys.conf"), WatchFiles::OpenInEditor));
        const auto entry = entryOf(remote);
        QVERIFY(entry);
        QPointer<TermEditor> editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->codeEditor()));
        QCOMPARE(editor->titleLabel()->toolTip(), remote);
        QCOMPARE(editor->title(), remote);
        QVERIFY(!editor->title().contains(entry->localPath));
        typeIntoWindow(QStringLiteral("x=0\n"));
        QTest::keyClick(fixture.window->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(editReadAll(entry->localPath), QByteArray("x=0\na=1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("x=0\na=1\n"), 10000);
        // The listing was not asked again: its row shows what the server has now.
        QTRY_COMPARE_WITH_TIMEOUT(sizeInList(), qint64(8), 10000);
        QCOMPARE(listings(), listed);

        // The close button ends the dialog.
        QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor);

        // Again from the status bar's menu, through the real pop-up.
        SupervisoryControl bar(model, fixture.window);
        bar.setGeometry(0, 600, 1000, 40);
        bar.show();
        auto *icon = bar.findChild<BreathingIcon *>(QStringLiteral("editedFilesButton"));
        QVERIFY(icon);
        QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(4, 4));
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QCOMPARE(menu->actions().size(), 1);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
        editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QCOMPARE(editor->filePath(), entry->localPath);
        QCOMPARE(editor->title(), remote);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->codeEditor()));
        typeIntoWindow(QStringLiteral("y=2\n"));
        QCOMPARE(editor->codeEditor()->text(), QStringLiteral("y=2\nx=0\na=1\n"));
        // The offscreen platform gives the pop-up the window activation and does not hand
        // it back when it closes, as a window manager does; shortcuts need an active window.
        fixture.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.window));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor->codeEditor()));
        QTest::keyClick(fixture.window->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(editReadAll(entry->localPath), QByteArray("y=2\nx=0\na=1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("y=2\nx=0\na=1\n"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sizeInList(), qint64(12), 10000);
        QTest::keyClick(fixture.window->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!editor);
    }

    // One base name in two folders, and one path on two hosts: a copy and an entry each,
    // and each save goes to its own remote file only.
    void sameNameSeparateCopies()
    {
        const QString a = remoteFile(QStringLiteral("a/config"), "a\n");
        const QString b = remoteFile(QStringLiteral("b/config"), "b\n");
        const auto first = openTab(fixture.addHost(peer));
        const auto second = openTab(fixture.addHost(peer));
        QVERIFY(first && second);
        auto widget = panel(first);
        QVERIFY(edit(*widget, QStringLiteral("a/config"), WatchFiles::OpenWithDefaultProgram));
        QVERIFY(edit(*widget, QStringLiteral("b/config"), WatchFiles::OpenInEditor));
        widget->setTermModel(second);
        QVERIFY(edit(*widget, QStringLiteral("a/config"), WatchFiles::OpenWithDefaultProgram));

        const QList<std::shared_ptr<WatchFiles>> entries = fixture.term->state->watchFiles.value();
        QCOMPARE(entries.size(), 3);
        QSet<QString> copies;
        for (const auto &entry : entries) {
            QCOMPARE(QFileInfo(entry->localPath).fileName(), QStringLiteral("config"));
            copies.insert(entry->localPath);
        }
        QCOMPARE(copies.size(), 3);
        QCOMPARE(entries.at(0)->hostId, first->host->id);
        QCOMPARE(entries.at(2)->hostId, second->host->id);
        QCOMPARE(entries.at(2)->remotePath, a);
        QCOMPARE(editReadAll(entries.at(1)->localPath), QByteArray("b\n"));

        editSaveCopy(entries.at(1)->localPath, "b2\n");
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(b), QByteArray("b2\n"), 10000);
        twoPasses();
        QCOMPARE(editReadAll(a), QByteArray("a\n"));
        QCOMPARE(writeOpens(a), 0);

        editSaveCopy(entries.at(2)->localPath, "a from the second host\n");
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(a), QByteArray("a from the second host\n"), 10000);
        twoPasses();
        QCOMPARE(writeOpens(a), 1);
        QCOMPARE(writeOpens(b), 1);
        QCOMPARE(editReadAll(entries.at(0)->localPath), QByteArray("a\n"));

        // The status bar lists the copies by base name and opens each in its mode.
        SupervisoryControl bar(first, fixture.window);
        QStringList external;
        bar.setOpenWithDefaultProgram([&](const QString &path) { external << path; });
        std::unique_ptr<QMenu> menu(bar.editedFilesMenu());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 3);
        for (QAction *action : menu->actions())
            QCOMPARE(action->text(), QStringLiteral("config"));
        menu->actions().at(0)->trigger();
        QCOMPARE(external, QStringList{entries.at(0)->localPath});
        menu->actions().at(1)->trigger();
        auto *editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QCOMPARE(editor->filePath(), entries.at(1)->localPath);
        QCOMPARE(external.size(), 1);
    }

    // However often the panel is made, one loop runs: one save, one write.
    void oneLoopForAllPanels()
    {
        const QString remote = remoteFile(QStringLiteral("one.txt"), "1\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("one.txt"), WatchFiles::OpenWithDefaultProgram));
        const QString copy = entryOf(remote)->localPath;
        for (int i = 0; i < 3; ++i) {
            widget.reset();
            QVERIFY(passLoopTurns());
            widget = panel(model);
            QVERIFY(fixture.term->watchLoop().isRunning());
        }
        editSaveCopy(copy, "2\n");
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("2\n"), 10000);
        twoPasses();
        twoPasses();
        QCOMPARE(writeOpens(remote), 1);
        QCOMPARE(printedCount(QStringLiteral("File changed: ") + copy), 1);
    }

    // A refused write-back is tried at every pass until it goes through; the write-back
    // follows the tab through a reconnect and moves to another tab of the host once the
    // tab is closed; with no tab of the host left it waits.
    void writeBackFailuresAndConnections()
    {
        const QString remote = remoteFile(QStringLiteral("locked.txt"), "0\n");
        const auto host = fixture.addHost(peer);
        const auto model = openTab(host);
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("locked.txt"), WatchFiles::OpenWithDefaultProgram));
        const QString copy = entryOf(remote)->localPath;
        const QString failure = QStringLiteral("Error monitoring file: ") + copy + QStringLiteral(", Error: ");
        const auto failures = [&] {
            return int(std::count_if(printed.cbegin(), printed.cend(),
                                     [&](const QString &line) { return line.startsWith(failure); }));
        };

        QVERIFY(::chmod(QFile::encodeName(remote).constData(), 0) == 0);
        editSaveCopy(copy, "1\n");
        QTRY_VERIFY_WITH_TIMEOUT(failures() >= 3, 20000);
        QCOMPARE(editReadAll(remote), QByteArray("0\n"));
        QVERIFY(::chmod(QFile::encodeName(remote).constData(), 0644) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("1\n"), 10000);
        // The bytes are on the server before the write-back has its CLOSE answer and the
        // server's new time; a reconnection before that would leave the loop not knowing its
        // own write and take it, rightly, for a change made by someone else.
        const QString uploaded = QStringLiteral("File uploaded to server: ") + remote;
        QTRY_VERIFY_WITH_TIMEOUT(printedCount(uploaded) >= 1, 10000);
        twoPasses();

        const std::shared_ptr<SftpClient> before = model->sftpClient();
        QVERIFY(finish(model->reConnect(*fixture.term->dataWrittenController)));
        QTRY_VERIFY_WITH_TIMEOUT(model->sftpClient() && model->sftpClient() != before, SshTimeoutMs);
        editSaveCopy(copy, "2\n");
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("2\n"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(printedCount(uploaded) >= 2, 10000);
        twoPasses();

        const auto other = openTab(host);
        QVERIFY(other);
        widget.reset();
        fixture.term->closeTerm(model->tabKey);
        editSaveCopy(copy, "3\n");
        QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("3\n"), 10000);

        fixture.term->closeTerm(other->tabKey);
        printed.clear();
        editSaveCopy(copy, "4\n");
        QTRY_VERIFY_WITH_TIMEOUT(failures() >= 2, 20000);
        QCOMPARE(editReadAll(remote), QByteArray("3\n"));
    }

    // Something else in the edit folder's place: the edit stops with a toast and writes nothing.
    void unsafeEditFolder_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("symbolic link") << true;
        QTest::newRow("folder of another owner") << false;
    }
    void unsafeEditFolder()
    {
        QFETCH(bool, link);
        const QString remote = remoteFile(QStringLiteral("secret.env"), "TOKEN=x\n");
        QTemporaryDir elsewhere;
        QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777) == 0);
        const QString place = EditCopies::editFolder();
        QVERIFY(QDir().mkpath(QFileInfo(place).path()));
        if (link) {
            QVERIFY(QFile::link(elsewhere.path(), place));
        } else {
            QVERIFY(QDir().mkpath(place));
            QVERIFY(::chmod(QFile::encodeName(place).constData(), 0777) == 0);
            giveToEditAccount(place);
        }
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("secret.env"), WatchFiles::OpenInEditor));
        QCOMPARE(toasts.size(), 1);
        QVERIFY(toasts.first().startsWith(QStringLiteral("编辑失败/")));
        QVERIFY(!entryOf(remote));
        QVERIFY(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY(QDir(place).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(editModeOf(link ? elsewhere.path() : place), mode_t(0777));
        QVERIFY(!shownIn<TermEditor>(fixture.window, 200));
    }

    // The server's file changed after the copy was downloaded: the save writes nothing and
    // asks. Overwrite writes the copy; keeping the server's saves the copy beside it and
    // loads the server's; later writes nothing until the next save, which asks again.
    void serverChangedMeanwhile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("overwrite the server's") << int(ServerChangedAnswer::Overwrite);
        QTest::newRow("keep the server's") << int(ServerChangedAnswer::KeepServer);
        QTest::newRow("decide later") << int(ServerChangedAnswer::Later);
    }
    void serverChangedMeanwhile()
    {
        QFETCH(int, answer);
        const QString remote = remoteFile(QStringLiteral("app.ini"), "a=1\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("app.ini"), WatchFiles::OpenInEditor));
        const auto entry = entryOf(remote);
        QVERIFY(entry);
        const QString copy = entry->localPath;
        auto *editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);

        // A colleague adds a line on the server.
        const QByteArray theirs("a=1\ncolleague=1\n");
        {
            QFile file(remote);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(theirs);
        }
        questions->hold = true;
        editSaveCopy(copy, "a=2\n");
        QTRY_COMPARE_WITH_TIMEOUT(questions->openCount(), 1, 20000);
        QCOMPARE(questions->kinds(), QStringList{QStringLiteral("server")});
        QCOMPARE(questions->asked.first().conflict.where, remote);
        QCOMPARE(questions->asked.first().conflict.local.size, std::optional<qint64>(4));
        QCOMPARE(questions->asked.first().conflict.remote.size, std::optional<qint64>(theirs.size()));
        QVERIFY(questions->asked.first().conflict.remote.modified);
        twoPasses();
        // Nothing is written while the question is open, and it is asked once.
        QCOMPARE(writeOpens(remote), 0);
        QCOMPARE(editReadAll(remote), theirs);
        QCOMPARE(questions->asked.size(), 1);
        questions->answer(answer);

        if (answer == int(ServerChangedAnswer::Overwrite)) {
            QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("a=2\n"), 10000);
            QCOMPARE(writeOpens(remote), 1);
        } else if (answer == int(ServerChangedAnswer::KeepServer)) {
            QTRY_COMPARE_WITH_TIMEOUT(editReadAll(copy), theirs, 10000);
            QCOMPARE(editReadAll(remote), theirs);
            // The copy's edits lie beside it, and the first backup is still the download's.
            const QString folder = QFileInfo(copy).path();
            QCOMPARE(editReadAll(folder + QStringLiteral("/app.ini.bak20243795")), QByteArray("a=1\n"));
            QCOMPARE(editReadAll(folder + QStringLiteral("/app.ini.bak20243795-1")), QByteArray("a=2\n"));
            QCOMPARE(editModeOf(folder + QStringLiteral("/app.ini.bak20243795-1")), mode_t(0600));
            QTRY_COMPARE(editor->codeEditor()->text(), QString::fromUtf8(theirs));
            QTRY_VERIFY(std::any_of(toasts.cbegin(), toasts.cend(), [](const QString &t) {
                return t.startsWith(QStringLiteral("已保留服务器上的版本/"));
            }));
            twoPasses();
            QCOMPARE(writeOpens(remote), 0);
            // The copy now matches the server: the next save goes through unasked.
            editSaveCopy(copy, "a=1\ncolleague=1\nmine=1\n");
            QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("a=1\ncolleague=1\nmine=1\n"), 10000);
            QCOMPARE(questions->asked.size(), 1);
        } else {
            twoPasses();
            twoPasses();
            QCOMPARE(writeOpens(remote), 0);
            QCOMPARE(editReadAll(remote), theirs);
            QCOMPARE(questions->asked.size(), 1);
            QCOMPARE(editReadAll(copy), QByteArray("a=2\n"));
            // The next save asks again; this time the copy goes over.
            questions->answers = {int(ServerChangedAnswer::Overwrite)};
            editSaveCopy(copy, "a=3\n");
            QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("a=3\n"), 10000);
            QCOMPARE(questions->asked.size(), 2);
            QCOMPARE(writeOpens(remote), 1);
        }
    }

    // A change on the server of the same size within the same second, or one whose tool
    // kept the time (touch -r, cp -p, rsync -t, tar x), passes the size and the time: the
    // content read back tells, so the save writes nothing and asks.
    void contentOnlyChangeCaught_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("same size within the same second") << "same second";
        QTest::newRow("time kept, written in place") << "in place";
        QTest::newRow("time kept, a new file put in place") << "new file";
    }
    void contentOnlyChangeCaught()
    {
        QFETCH(QString, how);
        const QString remote = remoteFile(QStringLiteral("app.ini"), "a=1\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("app.ini"), WatchFiles::OpenWithDefaultProgram));
        const auto entry = entryOf(remote);
        QVERIFY(entry && entry->remoteModified);
        const QString copy = entry->localPath;
        const QDateTime serverTime = QFileInfo(remote).lastModified();
        QDateTime changedTime = serverTime;
        if (how == QLatin1String("same second"))
            changedTime = QDateTime::fromSecsSinceEpoch(*entry->remoteModified).addMSecs(serverTime.time().msec() == 500 ? 900 : 500);

        const QByteArray theirs("b=9\n");
        const QString written = how == QLatin1String("new file") ? remote + QStringLiteral(".new") : remote;
        {
            QFile file(written);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            file.write(theirs);
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(changedTime, QFileDevice::FileModificationTime));
        }
        if (written != remote) {
            giveToEditAccount(written);
            QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(remote).constData()) == 0);
        }
        // What the size and time show of it is what the copy was made from.
        QCOMPARE(QFileInfo(remote).size(), qint64(4));
        QCOMPARE(quint32(QFileInfo(remote).lastModified().toSecsSinceEpoch()), *entry->remoteModified);

        questions->hold = true;
        editSaveCopy(copy, "a=2\n");
        QTRY_COMPARE_WITH_TIMEOUT(questions->openCount(), 1, 20000);
        QCOMPARE(questions->kinds(), QStringList{QStringLiteral("server")});
        QCOMPARE(questions->asked.first().conflict.remote.size, std::optional<qint64>(4));
        QVERIFY(printed.contains(QStringLiteral("Server file changed since it was downloaded: ") + remote
                                 + QStringLiteral(" (same size and time, other content)")));
        twoPasses();
        QCOMPARE(writeOpens(remote), 0);
        QCOMPARE(editReadAll(remote), theirs);
        questions->answer(int(ServerChangedAnswer::Later));
        twoPasses();
        QCOMPARE(writeOpens(remote), 0);
        QCOMPARE(editReadAll(remote), theirs);
        QCOMPARE(editReadAll(copy), QByteArray("a=2\n"));
        QCOMPARE(questions->asked.size(), 1);
    }

    // Opening a file again while its copy holds edits the server has not got asks first:
    // open my copy as it is, download again (my copy saved beside it first), or cancel.
    void reopenWithUnsentEdits_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("open my copy") << int(ReopenAnswer::OpenMyCopy);
        QTest::newRow("download again") << int(ReopenAnswer::DownloadAgain);
        QTest::newRow("cancel") << int(ReopenAnswer::Cancel);
    }
    void reopenWithUnsentEdits()
    {
        QFETCH(int, answer);
        const QString remote = remoteFile(QStringLiteral("app.ini"), "v=1\n");
        const auto model = openTab(fixture.addHost(peer));
        QVERIFY(model);
        auto widget = panel(model);
        QVERIFY(edit(*widget, QStringLiteral("app.ini"), WatchFiles::OpenWithDefaultProgram));
        const QString copy = entryOf(remote)->localPath;
        // The server refuses the write-back, so the edits stay in the copy alone.
        QVERIFY(::chmod(QFile::encodeName(remote).constData(), 0444) == 0);
        editSaveCopy(copy, "v=edited\n");
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(printed.cbegin(), printed.cend(), [&](const QString &line) {
                                     return line.startsWith(QStringLiteral("Error monitoring file: ") + copy);
                                 }),
                                 20000);

        questions->answers = {answer};
        QVERIFY(edit(*widget, QStringLiteral("app.ini"), WatchFiles::OpenWithDefaultProgram));
        QCOMPARE(questions->kinds(), QStringList{QStringLiteral("reopen")});
        QCOMPARE(questions->asked.first().conflict.local.size, std::optional<qint64>(9));
        QCOMPARE(questions->asked.first().conflict.remote.size, std::optional<qint64>(4));
        const QString folder = QFileInfo(copy).path();
        QCOMPARE(editReadAll(folder + QStringLiteral("/app.ini.bak20243795")), QByteArray("v=1\n"));
        QCOMPARE(editReadAll(remote), QByteArray("v=1\n"));
        if (answer == int(ReopenAnswer::DownloadAgain)) {
            QCOMPARE(editReadAll(copy), QByteArray("v=1\n"));
            QCOMPARE(editReadAll(folder + QStringLiteral("/app.ini.bak20243795-1")), QByteArray("v=edited\n"));
            QCOMPARE(opened, (QStringList{copy, copy}));
            // The copy matches the server again: nothing to write back.
            QVERIFY(::chmod(QFile::encodeName(remote).constData(), 0644) == 0);
            twoPasses();
            const int refused = writeOpens(remote);
            twoPasses();
            QCOMPARE(writeOpens(remote), refused);
            QCOMPARE(editReadAll(remote), QByteArray("v=1\n"));
        } else {
            QCOMPARE(editReadAll(copy), QByteArray("v=edited\n"));
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/app.ini.bak20243795-1")));
            QCOMPARE(opened, answer == int(ReopenAnswer::OpenMyCopy) ? (QStringList{copy, copy}) : QStringList{copy});
            QVERIFY(::chmod(QFile::encodeName(remote).constData(), 0644) == 0);
            // The edits were kept for the server, and reach it once it lets them.
            QTRY_COMPARE_WITH_TIMEOUT(editReadAll(remote), QByteArray("v=edited\n"), 10000);
        }
        QCOMPARE(fixture.term->state->watchFiles.size(), 1);
    }
};

QTEST_MAIN(TestSftpEdit)
#include "tst_sftpedit.moc"
