/*
 * Runs an SFTP panel against a local sshd with names at and just over the 255-byte limit, and
 * compares both ends by content hash and folder listing. The free helpers make files owned by the
 * server's account and list folders in a fixed order, so that two listings can be compared
 * directly. Each test first puts its files under dir, then calls openPanel, acts through the
 * widget's state, and follows the newest FileManager or the WatchFiles entry to its end. The init
 * slot gives each data row its own server folder, download folder and cache, while the sshd and
 * the toast connection last for the whole class.
 */
#include "view/desktop/term/TermTestFixture.h"
#include "ScriptedSftpQuestions.h"
#include "core/common/util/Toast.h"
#include "core/sftp/FileManager.h"
#include "core/sftp/EditCopies.h"
#include "core/sftp/WatchFiles.h"
#include "support/NamesOfBytes.h"
#include "support/TestSupport.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermState.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// The test process creates the files, but the sshd serves them as SshdPeer::user(), so ownership
// is handed over. lchown changes just the one entry named: a nested folder needs a call of its
// own. QVERIFY returns from the function it stands in without a value, which is why this helper
// and the next return void.
void giveToLongNamesAccount(const QString &path)
{
    const passwd *account = ::getpwnam(SshdPeer::user().toUtf8().constData());
    QVERIFY(account);
    QVERIFY(::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0);
}

void writeLongNamesFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closed first, so that the bytes are out of QFile's buffer before anyone else reads the file.
    file.close();
    giveToLongNamesAccount(path);
}

// A file that can't be opened gives the marker text instead of empty bytes, so a comparison tells
// a missing file from an empty one.
QByteArray longNamesBytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every name in the folder, hidden ones too, sorted by code units.
QStringList longNamesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

QStringList longNamesSorted(QStringList names)
{
    names.sort();
    return names;
}

// Every path under the folder, relative, with the hash of each file's bytes.
QStringList longNamesTree(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines.append(QDir(root).relativeFilePath(path) + QStringLiteral(" = ")
                     + (QFileInfo(path).isDir() ? QStringLiteral("folder") : QString::fromLatin1(sha256Of(path))));
    }
    // QDirIterator promises no order, and two trees are compared line by line.
    lines.sort();
    return lines;
}

} // namespace

// Names as long as the file system takes (255 bytes, 85 Chinese characters) downloaded,
// unpacked, kept beside a namesake and edited, against a real sshd whose account owns
// files of those names; and a name one byte longer, as a server on another file system
// may list it, refused before anything moves.
class TestSftpLongNames : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;
    std::shared_ptr<TermModel> model;
    std::unique_ptr<SftpWidget> widget;
    std::unique_ptr<QTemporaryDir> local;
    std::unique_ptr<QTemporaryDir> cache;
    QString dir;
    QString downloads;
    QStringList toasts;
    // Paths handed to the default opener, which openPanel replaces with a recorder so that no
    // outside program starts.
    QStringList opened;
    std::shared_ptr<ScriptedSftpQuestions> questions;

    ObservableList<std::shared_ptr<FileManager>> &tasks() { return fixture.term->state->fileManagers; }
    // The newest task is the last in the list, so take it right after the call that starts a
    // transfer; null when there is none.
    std::shared_ptr<FileManager> lastTask() { return tasks().isEmpty() ? nullptr : tasks().at(tasks().size() - 1); }

    void openPanel()
    {
        model = fixture.open(fixture.addHost(peer));
        QVERIFY(model && model->sftpClient());
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->state()->openDefault = [this](const QString &path) -> Result<void> {
            opened.append(path);
            return {};
        };
        // The panel fills in its download folder some time after it is built. Waiting for that
        // value first keeps it from landing over the test's own folder set below.
        QTRY_VERIFY_WITH_TIMEOUT(!widget->state()->downloadPath.isEmpty(), SshTimeoutMs);
        widget->state()->downloadPath = downloads;
        // The tests pass bare names to downloadEntryFile and _editFile and expect them to be taken
        // under this folder, so it is set before either is called.
        model->sftpPathController.set(dir);
    }

    // Polls until the status matches; on a timeout the message carries the last status and the
    // task's error text.
    void waitForStatus(const std::shared_ptr<FileManager> &task, int status)
    {
        QVERIFY(task);
        QTRY_VERIFY2_WITH_TIMEOUT(task->status.value() == status,
                                  qPrintable(QStringLiteral("status %1: %2").arg(task->status.value()).arg(task->errorText)),
                                  SshTimeoutMs);
    }

    void lengthRows()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("chinese");
        // 255 is the limit itself. A 4-byte " (1)" still fits at 230, 236 and 240 (240 + 4 = 244)
        // but no longer at 254 or 255. With both alphabets this makes ten rows.
        for (const int bytes : {230, 236, 240, 254, 255}) {
            QTest::addRow("%d bytes, Chinese", bytes) << bytes << true;
            QTest::addRow("%d bytes, ASCII", bytes) << bytes << false;
        }
    }

    std::shared_ptr<WatchFiles> entryOf(const QString &remotePath) const
    {
        for (const auto &entry : fixture.term->state->watchFiles)
            if (entry->remotePath == remotePath)
                return entry;
        // Null means that no edit is held for that path, which the refusal test relies on.
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Asked for before the server starts; tooLongNameRefused reads this log.
        peer.logSftpRequests();
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        // Connected once for all tests, so init has to empty the list before each one.
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { toasts.append(title + u'/' + text); });
    }

    void init()
    {
        cache = std::make_unique<QTemporaryDir>();
        // Qt's cache location on Linux follows this variable. It is set before the fixture starts,
        // so that edit copies of an earlier row are not found in this one.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache->path()));
        QVERIFY(fixture.start());
        questions = std::make_shared<ScriptedSftpQuestions>();
        fixture.term->setSftpQuestions(questions);
        toasts.clear();
        opened.clear();
        local = std::make_unique<QTemporaryDir>();
        downloads = local->filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(downloads));
        dir = peer.scratchDir() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        // Rows of one test share a function name, so the hash of the row's tag keeps their folders
        // apart; the tags must therefore differ.
        if (QTest::currentDataTag())
            dir += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        // The scratch folder is kept between tests, so anything already under this name is removed
        // first.
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        giveToLongNamesAccount(dir);
    }

    void cleanup()
    {
        // The widget goes before the model it was built on, and tasks are cancelled before the
        // list lets go of them. The temporary folders go last, once nothing started by the test
        // should still be using them.
        widget.reset();
        for (const auto &task : tasks())
            task->cancel();
        tasks().clear();
        model.reset();
        // The term is null when the fixture failed to start, and cleanup still runs then.
        if (fixture.term)
            fixture.term->setSftpQuestions(nullptr);
        fixture.stop();
        local.reset();
        cache.reset();
    }

    // The file arrives under its own name, byte for byte, and no part file stays.
    void fileDownload_data() { lengthRows(); }
    void fileDownload()
    {
        QFETCH(int, bytes);
        QFETCH(bool, chinese);
        const QString name = nameOfBytes(bytes, chinese);
        // Checks the name builder itself: a name of another length would pass without testing the
        // limit.
        QCOMPARE(bytesOfName(name), qsizetype(bytes));
        const QString remote = dir + u'/' + name;
        writeLongNamesFile(remote, randomBytes(300000, quint32(bytes)));
        openPanel();
        widget->state()->downloadEntryFile(name);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        QCOMPARE(task->localPath, downloads + u'/' + name);
        QCOMPARE(sha256Of(task->localPath), sha256Of(remote));
        // Polled, because the part file may go a moment after the task reports Done.
        QTRY_COMPARE(longNamesIn(downloads), QStringList{name});
    }

    // "Keep both" beside the user's file of that name: a numbered name within the limit,
    // the extension kept; the user's file as it was.
    void numberedBesideExisting_data() { lengthRows(); }
    void numberedBesideExisting()
    {
        QFETCH(int, bytes);
        QFETCH(bool, chinese);
        const QString name = nameOfBytes(bytes, chinese);
        const QString remote = dir + u'/' + name;
        writeLongNamesFile(remote, randomBytes(5000, quint32(bytes) + 1));
        writeLongNamesFile(downloads + u'/' + name, "mine");
        // The scripted answer to the one question expected; the kinds compared below show that
        // exactly one was asked.
        questions->answers = {int(ExistingFileAnswer::KeepBoth)};
        openPanel();
        widget->state()->downloadEntryFile(name);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        QCOMPARE(questions->kinds(), QStringList{QStringLiteral("file")});
        QCOMPARE(questions->asked.first().conflict.name, name);
        const QString numbered = QFileInfo(task->localPath).fileName();
        QVERIFY2(bytesOfName(numbered) <= 255, qPrintable(QString::number(bytesOfName(numbered))));
        QVERIFY2(numbered.endsWith(QStringLiteral(" (1).txt")), qPrintable(numbered));
        // " (1).txt" is 8 characters, so what is left is the stem, which may only be cut at its
        // end. For a 255-byte name the stem has 251 bytes and must come down to 247 or fewer.
        QVERIFY(name.startsWith(numbered.chopped(8)));
        // With room for the 4 added bytes nothing may be cut: 240 gives 244 and keeps its whole
        // stem, while 254 would give 258 and is left to the looser checks above.
        if (bytes + 4 <= 255)
            QCOMPARE(numbered, name.chopped(4) + QStringLiteral(" (1).txt"));
        QCOMPARE(task->name, numbered);
        QCOMPARE(sha256Of(task->localPath), sha256Of(remote));
        QCOMPARE(longNamesBytesOf(downloads + u'/' + name), QByteArray("mine"));
        QTRY_COMPARE(longNamesIn(downloads), longNamesSorted({name, numbered}));
    }

    // A folder of that name, holding a file of that name, is packed, downloaded and
    // unpacked whole; nothing of ours stays beside it, here or on the server.
    void folderDownload_data() { lengthRows(); }
    void folderDownload()
    {
        QFETCH(int, bytes);
        QFETCH(bool, chinese);
        const QString name = nameOfBytes(bytes, chinese, QString());
        const QString folder = dir + u'/' + name;
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        // mkpath made both levels as the test's own user, so each is handed over separately.
        giveToLongNamesAccount(folder);
        giveToLongNamesAccount(folder + QStringLiteral("/sub"));
        writeLongNamesFile(folder + u'/' + nameOfBytes(bytes, chinese), randomBytes(70000, quint32(bytes) + 2));
        // The other alphabet goes one level down. In the 255-byte rows the path below dir is then
        // 255 + 1 + 3 + 1 + 255 = 515 bytes, so single names are at the limit while the path is
        // well past it.
        writeLongNamesFile(folder + QStringLiteral("/sub/") + nameOfBytes(bytes, !chinese), randomBytes(10, 3));
        openPanel();
        widget->state()->downFolder(folder);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        const QString arrived = downloads + u'/' + name;
        QCOMPARE(task->localPath, arrived);
        QCOMPARE(longNamesTree(arrived), longNamesTree(folder));
        QTRY_COMPARE(longNamesIn(downloads), QStringList{name});
        // Not polled: the packed file must already be gone from the server when the task reports
        // Done.
        QCOMPARE(longNamesIn(dir), QStringList{name});
    }

    // The copy, its part file and its backup take names the file system holds; a save
    // goes back to the server.
    void editOpenAndSave_data() { lengthRows(); }
    void editOpenAndSave()
    {
        QFETCH(int, bytes);
        QFETCH(bool, chinese);
        const QString name = nameOfBytes(bytes, chinese);
        const QString remote = dir + u'/' + name;
        writeLongNamesFile(remote, "key=1\n");
        openPanel();
        QVERIFY(finish(widget->state()->_editFile(name, WatchFiles::OpenInEditor)));
        QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join(u'\n')));
        const std::shared_ptr<WatchFiles> entry = entryOf(remote);
        QVERIFY(entry);
        QCOMPARE(QFileInfo(entry->localPath).fileName(), name);
        auto *editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QCOMPARE(editor->filePath(), entry->localPath);
        QCOMPARE(longNamesBytesOf(entry->localPath), QByteArray("key=1\n"));
        // The backup beside it, its name shortened where the stamp would pass the limit.
        const QString copyFolder = QFileInfo(entry->localPath).path();
        // The copy and its backup. The backup is written after the edit has returned, so its name
        // is waited for here and its content further down.
        QTRY_COMPARE_WITH_TIMEOUT(longNamesIn(copyFolder).size(), 2, 10000);
        // The listing is sorted and either name may come first, so the backup is whichever entry
        // is not the copy.
        const QString backup = longNamesIn(copyFolder).at(longNamesIn(copyFolder).at(0) == name ? 1 : 0);
        QVERIFY2(backup.contains(QStringLiteral(".bak")), qPrintable(backup));
        QVERIFY(bytesOfName(backup) <= 255);
        // What stands before the last ".bak" must be the beginning of the name, whether or not it
        // was shortened.
        QVERIFY(name.startsWith(backup.left(backup.lastIndexOf(QStringLiteral(".bak")))));
        QTRY_COMPARE_WITH_TIMEOUT(longNamesBytesOf(copyFolder + u'/' + backup), QByteArray("key=1\n"), 10000);

        // Saved in the built-in editor, over the copy of that name.
        editor->codeEditor()->setText(QStringLiteral("key=2\n"));
        editor->save();
        // The local copy is written by the time save returns; the upload follows on its own, so
        // the server's file is polled.
        QCOMPARE(longNamesBytesOf(entry->localPath), QByteArray("key=2\n"));
        QTRY_COMPARE_WITH_TIMEOUT(longNamesBytesOf(remote), QByteArray("key=2\n"), 20000);
        // The save neither leaves a part file nor adds a second backup.
        QCOMPARE(longNamesIn(copyFolder).size(), 2);
    }

    // One byte over the limit, as a server on another file system may list it: the
    // download, the folder download and the edit are refused, saying why, before a
    // request for the file goes out or a byte is written.
    void tooLongNameRefused_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("256 bytes, Chinese") << true;
        QTest::newRow("256 bytes, ASCII") << false;
    }
    void tooLongNameRefused()
    {
        QFETCH(bool, chinese);
        // No such file is made on the server, since this file system would not take the name. It
        // goes straight to the panel's calls, as if it had been listed.
        const QString name = nameOfBytes(256, chinese);
        openPanel();
        widget->state()->downloadEntryFile(name);
        const std::shared_ptr<FileManager> file = lastTask();
        waitForStatus(file, FileManager::Failed);
        // The count is in bytes for both rows, although the Chinese name has far fewer characters
        // than 256.
        QVERIFY2(file->errorText.contains(QStringLiteral("名称过长（256 字节")), qPrintable(file->errorText));

        widget->state()->downFolder(dir + u'/' + name);
        const std::shared_ptr<FileManager> folder = lastTask();
        // Without a new task lastTask would return the file's task, which has already failed, and
        // the wait below would pass on it.
        QVERIFY(folder != file);
        waitForStatus(folder, FileManager::Failed);
        QVERIFY2(folder->errorText.contains(QStringLiteral("名称过长（256 字节")), qPrintable(folder->errorText));

        // Empties the list so that the toast found below can only come from the edit.
        toasts.clear();
        QVERIFY(finish(widget->state()->_editFile(name, WatchFiles::OpenInEditor)));
        QVERIFY(std::any_of(toasts.cbegin(), toasts.cend(), [](const QString &toast) {
            return toast.startsWith(QStringLiteral("编辑失败/")) && toast.contains(QStringLiteral("名称过长（256 字节"));
        }));
        QVERIFY(!entryOf(dir + u'/' + name));
        QVERIFY(opened.isEmpty());

        QVERIFY(longNamesIn(downloads).isEmpty());
        // Lets queued work run first, so that a request sent late would still show in the log.
        QVERIFY(passLoopTurns());
        // The trailing slash limits the match to entries inside dir. Reading the folder itself is
        // logged as opendir, which this text does not match.
        QVERIFY2(!peer.sftpLogText().contains(QStringLiteral("open \"") + dir + u'/'),
                 qPrintable(peer.sftpLogText().right(2000)));
        // Hidden files count too, so a part file left by the refused edit would be found.
        QDirIterator copies(EditCopies::editFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY(!copies.hasNext());
    }
};

// The Q_OBJECT class is declared in this source file, so its moc output is included after it.
QTEST_MAIN(TestSftpLongNames)
#include "tst_sftplongnames.moc"
