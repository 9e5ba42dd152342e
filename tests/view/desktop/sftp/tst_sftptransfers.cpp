/*
 * Drives the SFTP panel against a real sshd on the same machine and judges each transfer by what
 * ends up on disk, on both the server side and the download side. Each test builds its server
 * folder and local files, opens the panel, starts transfers through the widget's state or a drop,
 * then polls the newest task for a status before comparing hashes or folder listings. The sshd
 * peer and the toast recorder are set up once for the whole run, while the fixture, the question
 * script, the local folder and the server folder are new for each row. Conflict questions are
 * answered by a script that must be filled before the transfer reaches them. Two of the tests use
 * a second sshd whose account answers the packing command with a prepared archive.
 */
#include "view/desktop/term/TermTestFixture.h"
#include "ScriptedSftpQuestions.h"
#include "core/common/util/Toast.h"
#include "core/model/config_models/ConfigKeys.h"
#include "core/sftp/FileManager.h"
#include "view/desktop/sftp/TransferSheet.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/logic/TermState.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// The result points into storage owned by the C library that a later account lookup may overwrite,
// so callers read it at once and don't keep it. It is null when the account does not exist.
const passwd *transferAccount()
{
    return ::getpwnam(SshdPeer::user().toUtf8().constData());
}

// Uses lchown, so a symbolic link itself changes owner and its target does not. Returns false when
// the account is unknown or the process may not change owners, and callers check that because a
// wrong owner would change what the account can read.
bool chownToAccount(const QString &path)
{
    const passwd *account = transferAccount();
    return account && ::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

// Pseudo-random bytes, written in pieces.
void writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    // The same size and seed give the same bytes each time. A size of 0 skips the loop and leaves
    // an empty file. A failed check here returns from this helper only, so the calling test
    // continues and is merely marked as failed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        // The whole 1 MiB chunk is refilled each round even when fewer bytes are left. For a size
        // of 65537 there is one round, which fills 1048576 bytes and writes the first 65537.
        // Filling by 32-bit words needs no care for odd sizes this way.
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        QCOMPARE(file.write(chunk.constData(), n), n);
        left -= n;
    }
}

// The folders mktemp made for the account under /tmp.
QStringList accountTempFolders()
{
    // Tests take this list before and after a folder download and compare the two. Filtering by
    // owner keeps temporary folders of other users of the machine out of the comparison, and
    // sorting makes the two lists comparable.
    QStringList folders;
    const passwd *account = transferAccount();
    for (const QFileInfo &info : QDir(QStringLiteral("/tmp")).entryInfoList({QStringLiteral("tmp.*")}, QDir::Dirs | QDir::Hidden))
        if (account && info.ownerId() == account->pw_uid)
            folders.append(info.fileName());
    folders.sort();
    return folders;
}

// Every path under the folder, relative, with what it is: file content hash, link target
// or "folder".
QStringList treeOf(const QString &root)
{
    // The lines are relative to the root and sorted, so the listing of a server folder equals that
    // of its downloaded copy when names, kinds and content agree.
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString what;
        // Links are tested first, because isDir() follows a link and would report a link to a
        // folder as a folder. Only the last part of the target is kept, since symLinkTarget()
        // gives an absolute path that would differ between two roots.
        if (info.isSymLink())
            what = QStringLiteral("link ") + QFile::symLinkTarget(path).section(u'/', -1);
        else if (info.isDir())
            what = QStringLiteral("folder");
        else
            what = QString::fromLatin1(sha256Of(path));
        lines.append(QDir(root).relativeFilePath(path) + QStringLiteral(" = ") + what);
    }
    lines.sort();
    return lines;
}

// A file that cannot be opened gives the text "<missing>", so a comparison tells it apart from a
// file that exists and is empty.
QByteArray transferBytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders too, so a nested path such as "proj/sub/b.txt" needs no preparation.
// An existing file is cut to zero first, so nothing of longer old content remains behind the new
// bytes.
void transferWriteBytes(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every name in the folder, hidden ones too, sorted.
QStringList transferNamesIn(const QString &folder)
{
    // Sorted by name, which puts a hidden name before an ordinary one, as "." sorts before letters
    // and digits. Tests rely on this when they take the hidden file by its position.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Every file under the folder, relative, with its bytes.
QStringList transferContentsOf(const QString &root)
{
    // Unlike treeOf(), this shows the bytes as text, so expected listings can be written out in
    // the test tables. A file gives "a.txt = my a" and a folder gives "sub/".
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        // The order matters twice: links come first because the later checks follow them, and only
        // a regular file is read. A pipe or a device ends in the last branch unopened, since
        // opening a pipe for reading could block the test.
        if (info.isSymLink())
            lines.append(relative + QStringLiteral(" -> link"));
        else if (info.isDir())
            lines.append(relative + u'/');
        else if (info.isFile())
            lines.append(relative + QStringLiteral(" = ") + QString::fromUtf8(transferBytesOf(path)));
        else
            lines.append(relative + QStringLiteral(" special"));
    }
    lines.sort();
    return lines;
}

// One entry of a hand-made archive.
struct TransferHostileEntry {
    enum Kind { File,
                Folder,
                Symlink,
                Hardlink,
                Fifo,
                CharDevice,
                BlockDevice };
    Kind kind;
    QByteArray name;
    // The body for a File and the target for the two link kinds. The other kinds ignore it.
    QByteArray contentOrTarget;
    // 0 means the default for the kind, which is 0755 for a folder and 0644 for the rest. An entry
    // with mode 0 therefore cannot be asked for.
    int mode = 0;
};

// Writes a gzip-compressed pax archive of the entries, names exactly as given.
bool transferWriteHostileArchive(const QString &path, const QList<TransferHostileEntry> &entries)
{
    // Goes straight to libarchive rather than to a tar command, because a tar command would alter
    // or refuse some of the names and kinds the tests need, such as an absolute path or a device
    // node without the rights to make one.
    archive *out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const TransferHostileEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        // A fixed time keeps the archive independent of the moment the test runs.
        archive_entry_set_mtime(entry, 1700000000, 0);
        archive_entry_set_perm(entry, e.mode ? e.mode : 0644);
        switch (e.kind) {
        case TransferHostileEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.contentOrTarget.size());
            break;
        case TransferHostileEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            // Replaces the 0644 set for all kinds before the switch, as a folder without execute
            // permission could not be entered.
            archive_entry_set_perm(entry, e.mode ? e.mode : 0755);
            break;
        case TransferHostileEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.contentOrTarget.constData());
            break;
        case TransferHostileEntry::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.contentOrTarget.constData());
            // A hard link carries only the name of an earlier entry and no body, so its size must
            // be 0. Otherwise a reader would expect data after the header.
            archive_entry_set_size(entry, 0);
            break;
        case TransferHostileEntry::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        case TransferHostileEntry::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 3);
            break;
        case TransferHostileEntry::BlockDevice:
            archive_entry_set_filetype(entry, AE_IFBLK);
            archive_entry_set_rdevmajor(entry, 7);
            archive_entry_set_rdevminor(entry, 0);
            break;
        }
        archive_write_header(out, entry);
        // Data may only follow the header of a regular file, and it must match the size declared
        // above. An empty file is complete with its header alone.
        if (e.kind == TransferHostileEntry::File && !e.contentOrTarget.isEmpty())
            archive_write_data(out, e.contentOrTarget.constData(), size_t(e.contentOrTarget.size()));
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
    return true;
}

// Uses lstat, so a link reports its own mode. The mask 07777 keeps the permission bits together
// with setuid, setgid and sticky. A path that cannot be examined gives 0, which looks like a mode
// without special bits, so a caller has to check separately that the file exists.
mode_t transferModeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// An sshd with an account whose login shell runs a stand-in for tar: it puts out the
// given archive wherever tar was told to write one, which is what a hostile server can
// send. Every other command goes to /bin/sh.
struct TransferHostileTar {
    static QString account() { return QStringLiteral("tavrix-hostile"); }

    // Under /tmp itself: the account must reach the shell and the archive.
    QTemporaryDir bin{QStringLiteral("/tmp/tavrix-hostile-XXXXXX")};
    // Declared after the folder and therefore destroyed before it, so the server is gone by the
    // time its shell and archive are removed.
    std::unique_ptr<SshdPeer> peer;

    explicit TransferHostileTar(const QString &archive)
    {
        // The archive is copied at construction, so it must be complete on disk before this object
        // is made. Its permissions are opened later, in start().
        QFile::copy(archive, bin.filePath(QStringLiteral("hostile.tar.gz")));
    }
    // Writes the shell, opens the permissions, then starts the server with an account that uses
    // that shell. Returns false when the shell cannot be written or the server does not start, and
    // peer is still null in the first case.
    bool start()
    {
        const QString shell = bin.filePath(QStringLiteral("shell"));
        QFile file(shell);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The command is: tar -czf 'ARCHIVE' -C 'FOLDER/' -- 'NAME'
        file.write("#!/bin/sh\n"
                   "if [ \"$1\" = -c ]; then\n"
                   "  case \"$2\" in\n"
                   "    'tar -czf '*) eval \"set -- $2\"; exec cp "
                   + QFile::encodeName(bin.filePath(QStringLiteral("hostile.tar.gz"))) + " \"$3\" ;;\n"
                                                                                         "  esac\n"
                                                                                         "fi\n"
                                                                                         "exec /bin/sh \"$@\"\n");
        // Closing writes out the buffered script, which has to be whole before the server can run
        // it.
        file.close();
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther;
        // QTemporaryDir makes its folder for the owner alone. Without the wider rights the login
        // account could reach neither the shell nor the archive, and the login itself would fail.
        QFile::setPermissions(bin.path(), open);
        QFile::setPermissions(shell, open);
        QFile::setPermissions(bin.filePath(QStringLiteral("hostile.tar.gz")),
                              QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        peer = std::make_unique<SshdPeer>();
        peer->addAccount(account(), shell);
        return peer->start();
    }
};

} // namespace

// Lets a list of archive entries be a column of a test table. It must stand outside the anonymous
// namespace, as the macro specialises a Qt template in the global one.
Q_DECLARE_METATYPE(QList<TransferHostileEntry>)

// Uploads, downloads and folder downloads of the SFTP panel against a real sshd, logged in
// as an ordinary account, with the download folder a local temporary folder.
class TestSftpTransfers : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;
    // The open session. The widget is built on it, so cleanup() drops the widget first.
    std::shared_ptr<TermModel> model;
    std::unique_ptr<SftpWidget> widget;
    std::unique_ptr<QTemporaryDir> local;
    QString dir;       // this test's folder on the server
    QString downloads; // the panel's download folder
    // Title and text of each toast since the last clear. init() empties it for each row, and a
    // test empties it itself when it expects the same title twice.
    QList<std::pair<QString, QString>> toasts;
    // Shared with the term under test. Tests change its answers and its hold flag while a transfer
    // is waiting on it.
    std::shared_ptr<ScriptedSftpQuestions> questions;

    // A reference to the live list of the term, so tests see tasks come and go, and cleanup() can
    // empty it.
    ObservableList<std::shared_ptr<FileManager>> &tasks() { return fixture.term->state->fileManagers; }

    // The common start of most tests: connects to the peer, shows the panel and points it at this
    // test's two folders. The checks inside return from this helper only, so after a failed
    // connection the calling test goes on with a widget that may be null.
    void openPanel(bool setDownloads = true)
    {
        model = fixture.open(fixture.addHost(peer));
        QVERIFY(model && model->sftpClient());
        QTRY_COMPARE_WITH_TIMEOUT(model->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->resize(360, 640);
        widget->show();
        if (setDownloads) {
            // The stored download setting arrives some time after the widget is built. Setting our
            // own folder before that would let the late value replace it. A test that has cleared
            // the setting passes false, as the wait for a non-empty path would run into its
            // timeout.
            QTRY_VERIFY_WITH_TIMEOUT(!widget->state()->downloadPath.isEmpty(), SshTimeoutMs);
            widget->state()->downloadPath = downloads;
        }
        // Set last, once the login folder is known, so that the start of the session cannot move
        // the panel away from the test's folder again.
        model->sftpPathController.set(dir);
    }

    // New tasks are appended, so the last one belongs to the action just taken. It is null for an
    // empty list, which waitForStatus() reports as a failure.
    std::shared_ptr<FileManager> lastTask() { return tasks().isEmpty() ? nullptr : tasks().at(tasks().size() - 1); }

    // Polls for exactly this status while the event loop runs. A status that passes between two
    // polls is missed, so tests that wait for Running use files large enough to stay in it. On a
    // timeout the message carries the status reached and the error text of the task.
    void waitForStatus(const std::shared_ptr<FileManager> &task, int status, int timeoutMs = SshTimeoutMs)
    {
        QVERIFY(task);
        QTRY_VERIFY2_WITH_TIMEOUT(task->status.value() == status,
                                  qPrintable(QStringLiteral("status %1: %2").arg(task->status.value()).arg(task->errorText)),
                                  timeoutMs);
    }

    // Sends the same pair of events a real drag would give, with a position inside the 360 by 640
    // panel. The drop is sent only if the panel accepted the enter event.
    void dropOnPanel(const QStringList &paths)
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        QDropEvent drop(QPointF(50, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget.get(), &enter);
        QVERIFY(enter.isAccepted());
        QCoreApplication::sendEvent(widget.get(), &drop);
        // The events merely point to the data and do not own it. sendEvent() has returned by now,
        // so the panel is done with the handlers that read it.
        delete data;
    }

    // Compares the title alone. It also finds a toast of an earlier step, so a test must clear the
    // list before it checks a second transfer.
    bool toasted(const QString &title) const
    {
        return std::any_of(toasts.begin(), toasts.end(), [&](const auto &t) { return t.first == title; });
    }

    // The hostile account of that peer as a stored host.
    std::shared_ptr<HostModel> hostileHost(const SshdPeer &hostile)
    {
        // Starts from the ordinary host entry of that peer and changes only the user, which is
        // what brings the prepared shell into play. The entry is read back by its id so that the
        // stored host is used. Null means it could not be stored.
        auto host = peerHost(hostile, QStringLiteral("hostile"));
        host->username = TransferHostileTar::account();
        if (!QCoro::waitFor(fixture.hosts->addHost(host)).ok())
            return nullptr;
        return fixture.hosts->getHostById(host->id);
    }

    // mkpath() makes the parents too, but only the last folder is given to the account. For
    // "proj/sub" the account owns "sub", while "proj" stays with the user running the tests.
    void makeServerFolder(const QString &path)
    {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(chownToAccount(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Asked for before the server starts, as several tests count the requests in its log.
        peer.logSftpRequests();
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        // The account must not be root. Tests for a refused upload, a locked parent and an
        // unreadable folder depend on permissions, which do not hold root back.
        QVERIFY(transferAccount() && transferAccount()->pw_uid != 0);
        // Connected once for the whole run. Toasts are recorded from all tests, which is why
        // init() clears the list for each row.
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { toasts.append({title, text}); });
    }

    void init()
    {
        QVERIFY(fixture.start());
        // A new script for each row, so answers left over or a hold flag of one test cannot reach
        // the next.
        questions = std::make_shared<ScriptedSftpQuestions>();
        fixture.term->setSftpQuestions(questions);
        toasts.clear();
        local = std::make_unique<QTemporaryDir>();
        downloads = local->filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(downloads));
        dir = peer.scratchDir() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        // Rows of one test get folders of their own. The tag is hashed because it may hold spaces
        // and commas, which would add awkward names to tests that are not about them.
        if (QTest::currentDataTag())
            dir += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        // An earlier run may have left a folder of this name, and its files would show up as
        // existing ones.
        QDir(dir).removeRecursively();
        makeServerFolder(dir);
    }

    // Works from the user inwards: the widget goes first as it uses the model, then the running
    // tasks are cancelled before the list lets go of them, then the session ends. The local folder
    // goes last, after everything that could still write into it.
    void cleanup()
    {
        widget.reset();
        for (const auto &task : tasks())
            task->cancel();
        tasks().clear();
        model.reset();
        // The term may be absent here, as when starting the fixture failed.
        if (fixture.term)
            fixture.term->setSftpQuestions(nullptr);
        fixture.stop();
        local.reset();
    }

    // Each size goes up and comes back byte for byte, picked or dropped; a task of 0 bytes
    // ends done too, and the last task done tells the user.
    void roundTrip_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("dropped");
        // 65535, 65536 and 65537 lie just around 64 KiB, so they catch an error in splitting or
        // joining blocks. 0 tests a transfer without any data, and 64 << 20 is 67108864 bytes,
        // enough for many blocks. Six sizes in two ways give twelve rows.
        for (const qint64 size : {qint64(0), qint64(1), qint64(65535), qint64(65536), qint64(65537), qint64(64) << 20}) {
            QTest::addRow("%lld picked", size) << size << false;
            QTest::addRow("%lld dropped", size) << size << true;
        }
    }
    void roundTrip()
    {
        QFETCH(qint64, size);
        QFETCH(bool, dropped);
        const QString source = local->filePath(QStringLiteral("file %1.bin").arg(size));
        writeRandomFile(source, size, quint32(size) + 7);
        openPanel();
        if (dropped) {
            dropOnPanel({source});
        } else {
            // Replaces the file dialog, which would otherwise wait for a person.
            widget->state()->pickFiles = [source] { return QStringList{source}; };
            widget->state()->upLoadFile();
        }
        QCOMPARE(tasks().size(), 1);
        const std::shared_ptr<FileManager> up = lastTask();
        waitForStatus(up, FileManager::Done);
        QCOMPARE(up->total.value(), size);
        // With a total of 0 there is nothing to divide by, so the percentage stays 0.0 although
        // the task is done. Code that waits for 100 percent would never see an empty file finish.
        QCOMPARE(up->percent.value(), size ? 100.0 : 0.0);
        const QString remote = dir + u'/' + QFileInfo(source).fileName();
        QCOMPARE(sha256Of(remote), sha256Of(source));
        // Polled, since the toast may come a little after the status of the task.
        QTRY_VERIFY(toasted(QStringLiteral("传输完毕")));

        // Upload and download use the same title, so without this the second check would pass on
        // the upload's toast.
        toasts.clear();
        widget->state()->downloadEntryFile(QFileInfo(source).fileName());
        const std::shared_ptr<FileManager> down = lastTask();
        waitForStatus(down, FileManager::Done);
        const QString arrived = downloads + u'/' + QFileInfo(source).fileName();
        QCOMPARE(sha256Of(arrived), sha256Of(source));
        QVERIFY(!QFileInfo::exists(arrived + QStringLiteral(".part")));
        QCOMPARE(down->localPath, arrived);
        QTRY_VERIFY(toasted(QStringLiteral("传输完毕")));
    }

    // Each drop uploads its own files once, not those of the drop before.
    void twoDropsUploadEachOnce()
    {
        const QString a = local->filePath(QStringLiteral("a.txt"));
        const QString b = local->filePath(QStringLiteral("b.txt"));
        writeRandomFile(a, 100, 1);
        writeRandomFile(b, 200, 2);
        openPanel();
        dropOnPanel({a});
        dropOnPanel({b});
        QCOMPARE(tasks().size(), 2);
        waitForStatus(tasks().at(0), FileManager::Done);
        waitForStatus(tasks().at(1), FileManager::Done);
        // The panel's list keeps growing with each drop and holds both files here. The second drop
        // must therefore start tasks for its own paths and not for the whole list.
        QCOMPARE(widget->state()->droppedFiles, (QStringList{a, b}));
        const QString log = peer.sftpLogText();
        // The log covers all tests since the server started, but the folder in the path is this
        // test's own. The closing quote makes it match the whole path, so the count is that of the
        // opens of this very file.
        QCOMPARE(log.count(QStringLiteral("open \"") + dir + QStringLiteral("/a.txt\"")), 1);
        QCOMPARE(log.count(QStringLiteral("open \"") + dir + QStringLiteral("/b.txt\"")), 1);
    }

    // Into "/" the remote path is "//" and the name, as the path is joined as text; an
    // ordinary account may not write there, which fails the start with the toast.
    void uploadIntoRoot()
    {
        const QString a = local->filePath(QStringLiteral("rooted.txt"));
        writeRandomFile(a, 10, 3);
        openPanel();
        // Overrides the test folder that openPanel() has just set.
        model->sftpPathController.set(QStringLiteral("/"));
        widget->state()->pickFiles = [a] { return QStringList{a}; };
        widget->state()->upLoadFile();
        QTRY_VERIFY_WITH_TIMEOUT(peer.sftpLogText().contains(QStringLiteral("open \"//rooted.txt\"")), SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(toasted(QStringLiteral("文件上传失败")), SshTimeoutMs);
        // An upload refused at its start stays Created and does not become Failed. It still counts
        // as unfinished, so anything that looks for failed uploads by status alone would pass over
        // this one.
        QCOMPARE(lastTask()->status.value(), int(FileManager::Created));
        QVERIFY(lastTask()->isUnfinished());
    }

    // A paused upload holds still on the server; resumed, it ends whole.
    void pauseAndResume()
    {
        const QString source = local->filePath(QStringLiteral("big.bin"));
        // 256 MiB, so that the upload is still under way when it is paused.
        writeRandomFile(source, qint64(256) << 20, 11);
        openPanel();
        widget->state()->pickFiles = [source] { return QStringList{source}; };
        widget->state()->upLoadFile();
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Running);
        const QString remote = dir + QStringLiteral("/big.bin");
        // The server runs on this machine, so its file can be looked at directly. Waiting for the
        // first bytes makes the pause fall in the middle of the writing and not before it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(remote).size() > 0, SshTimeoutMs);
        task->togglePause();
        QCOMPARE(task->status.value(), int(FileManager::Paused));
        // The writes already in flight (at most 32 of 64 KiB) still land, and their
        // acknowledgements are counted; then both hold. Settled means: the file has all
        // that was acknowledged, and neither moved for a while (a busy machine may keep
        // the server from a write for a moment, so the while is long).
        qint64 held = -1;
        // Each try takes size and count, lets 1.5 seconds pass with the event loop running, and
        // takes both again. qWait() is needed here rather than a plain sleep, because
        // acknowledgements are only counted while events are handled. All three comparisons must
        // hold in the same try, else the next one starts over.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const qint64 now = QFileInfo(remote).size();
                                     const qint64 counted = task->transferred.value();
                                     QTest::qWait(1500);
                                     held = QFileInfo(remote).size();
                                     return held == now && counted == task->transferred.value() && held == counted;
                                 }()),
                                 SshTimeoutMs);
        // 32 writes of 65536 bytes are 2097152 bytes, the most that can be on disk without having
        // been counted.
        QVERIFY(held - task->transferred.value() <= 32 * 65536);
        // Paused is nothing moving as time passes: real time passes here.
        QTest::qWait(3000);
        QCOMPARE(QFileInfo(remote).size(), held);
        // Had the whole file arrived already, standing still would prove nothing about the pause.
        QVERIFY(held < (qint64(256) << 20));
        task->togglePause();
        QCOMPARE(task->status.value(), int(FileManager::Running));
        waitForStatus(task, FileManager::Done);
        // The hash shows that resuming went on at the right place, with no block lost or written
        // twice.
        QCOMPARE(sha256Of(remote), sha256Of(source));
    }

    // A cancelled download leaves the sheet at once and nothing behind: its part file is
    // removed, and a finished file of the same name is never cut short.
    void cancelRemovesPart()
    {
        const QString name = QStringLiteral("huge.bin");
        // The path is relative to the scratch folder and begins with the test's name, as dir does
        // in init(). This works because the test has no data rows, which would add a number to
        // dir.
        peer.createScratchFile(QString::fromLatin1(QTest::currentTestFunction()) + u'/' + name, qint64(512) << 20, 5);
        const QString earlier = downloads + u'/' + name;
        writeRandomFile(earlier, 1000, 9);
        const QByteArray earlierHash = sha256Of(earlier);
        // The answer allows the old file to be replaced, so its survival below shows that it is
        // only touched once the download is complete.
        questions->answers = {int(ExistingFileAnswer::Replace)};
        openPanel();
        widget->state()->downloadEntryFile(name);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Running);
        QTRY_VERIFY_WITH_TIMEOUT(task->transferred.value() > 0, SshTimeoutMs);
        // The bytes go to a hidden file of their own beside it.
        QCOMPARE(transferNamesIn(downloads).size(), 2);
        // The hidden name sorts before "huge.bin", so the first of the two is the part file.
        const QString part = downloads + u'/' + transferNamesIn(downloads).first();
        QVERIFY2(QFileInfo(part).fileName().startsWith(QStringLiteral(".huge.bin.")), qPrintable(part));
        QVERIFY(part.endsWith(QStringLiteral(".part")));
        const std::weak_ptr<FileManager> watched = task;
        widget->transferSheet()->cancelTask(0);
        // The list is empty as soon as cancelTask() returns, while the part file goes a little
        // later. That is why the list is compared at once and the file is polled.
        QCOMPARE(tasks().size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(part), SshTimeoutMs);
        QCOMPARE(transferNamesIn(downloads), QStringList{name});
        QCOMPARE(sha256Of(earlier), earlierHash);
    }

    // A name with a character a file name may not hold arrives with "_" in its place.
    void unsafeNameIsReplaced()
    {
        QFile file(dir + QStringLiteral("/a:b.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("colon");
        file.close();
        openPanel();
        // The server is asked for the real name, and only the local name changes from "a:b.txt" to
        // "a_b.txt". The task shows the local one in both its name and its title.
        widget->state()->downloadEntryFile(QStringLiteral("a:b.txt"));
        waitForStatus(lastTask(), FileManager::Done);
        QCOMPARE(lastTask()->name, QStringLiteral("a_b.txt"));
        QCOMPARE(lastTask()->title(), QStringLiteral("a_b.txt"));
        QCOMPARE(sha256Of(downloads + QStringLiteral("/a_b.txt")), sha256Of(dir + QStringLiteral("/a:b.txt")));
    }

    // A folder of awkward names, a hard link and a symbolic link arrives identical, from a
    // parent the account may not write; the server keeps no archive, and a file of the
    // archive's name beside the folder is untouched.
    void folderDownload()
    {
        const QString parent = dir + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(parent)); // root's, so the account cannot write there
        // Mode 0755 on a folder the account does not own: it can enter and read but not create
        // anything. Packing must therefore happen elsewhere, not beside the folder.
        QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup));
        // The leading dash would be taken for an option and the apostrophe would end a quoted
        // word, so the name only survives if the command both quotes it and marks the end of the
        // options.
        const QString name = QStringLiteral("-my 'dir");
        const QString folder = parent + u'/' + name;
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub folder")));
        writeRandomFile(folder + QStringLiteral("/a b.txt"), 5000, 21);
        writeRandomFile(folder + QStringLiteral("/it's.txt"), 10, 22);
        writeRandomFile(folder + QStringLiteral("/-dash.txt"), 0, 23);
        writeRandomFile(folder + QStringLiteral("/sub folder/deep.bin"), 70000, 24);
        // Both names now share one file on disk, which is what makes tar record a link in place of
        // a second copy.
        QCOMPARE(::link(QFile::encodeName(folder + QStringLiteral("/a b.txt")).constData(),
                        QFile::encodeName(folder + QStringLiteral("/hard")).constData()),
                 0);
        QVERIFY(QFile::link(QStringLiteral("a b.txt"), folder + QStringLiteral("/soft")));
        // This is the name an archive made beside the folder would get. Its hash is compared at
        // the end to show that it was neither overwritten nor deleted.
        const QString sibling = parent + u'/' + name + QStringLiteral(".tar.gz");
        writeRandomFile(sibling, 300, 25);
        const QByteArray siblingHash = sha256Of(sibling);
        const QStringList tempsBefore = accountTempFolders();

        openPanel();
        widget->state()->downFolder(folder);
        const std::shared_ptr<FileManager> task = lastTask();
        QCOMPARE(task->title(), name);
        waitForStatus(task, FileManager::Done);
        const QString arrived = downloads + u'/' + name;
        // Only plain files and folders arrive: the hard link and the symbolic link are
        // left out and counted.
        QStringList expected = treeOf(folder);
        expected.removeIf([](const QString &line) {
            return line.startsWith(QStringLiteral("hard = ")) || line.startsWith(QStringLiteral("soft = "));
        });
        // Guards the filter above. The folder has seven entries, so five must be left, and a
        // pattern that matched nothing or too much would show here.
        QCOMPARE(expected.size(), treeOf(folder).size() - 2);
        QCOMPARE(treeOf(arrived), expected);
        QVERIFY(!QFileInfo::exists(arrived + QStringLiteral("/hard")));
        // exists() follows links and is false for one whose target is gone, so a link is looked
        // for as such.
        QVERIFY(!QFileInfo(arrived + QStringLiteral("/soft")).isSymLink());
        QTRY_VERIFY(std::any_of(toasts.begin(), toasts.end(), [&](const auto &t) {
            return t.first == QStringLiteral("文件夹已下载") && t.second.contains(QStringLiteral("跳过了 2 个链接或特殊文件"));
        }));
        QCOMPARE(task->localPath, arrived);
        // Only the unpacked folder is left locally, no archive.
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{name});
        QCOMPARE(sha256Of(sibling), siblingHash);
        QCOMPARE(accountTempFolders(), tempsBefore);
        QTRY_VERIFY(toasted(QStringLiteral("传输完毕")));
    }

    // A subfolder tar cannot read fails the task: shown as failed with the toast, never done.
    void unreadableSubfolderFails()
    {
        const QString folder = dir + QStringLiteral("/partly");
        makeServerFolder(folder + QStringLiteral("/closed"));
        writeRandomFile(folder + QStringLiteral("/open.txt"), 10, 31);
        QVERIFY(chownToAccount(folder + QStringLiteral("/open.txt")));
        // No rights at all. The account owns the folder, but as it is not root even the owner is
        // kept out. "open.txt" stays readable, so tar can pack a part and still ends with an
        // error.
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/closed"), {}));
        const QStringList tempsBefore = accountTempFolders();
        openPanel();
        widget->state()->downFolder(folder);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Failed);
        QTRY_VERIFY(toasted(QStringLiteral("文件下载失败")));
        QVERIFY(task->isUnfinished());
        // What the failure queued has run by then.
        QVERIFY(passLoopTurns());
        // Checked a second time, so that a late step cannot have turned the failure into another
        // status.
        QCOMPARE(task->status.value(), int(FileManager::Failed));
        QCOMPARE(accountTempFolders(), tempsBefore);
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/partly")));
        // Gives the owner access again, so that the folder can be listed and removed later.
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/closed"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                              | QFileDevice::ExeOwner));
    }

    // A cancel while the server still packs stops the task there: the server's temporary
    // folder goes, and nothing is downloaded.
    void cancelWhileCompressing()
    {
        const QString folder = dir + QStringLiteral("/bulky");
        makeServerFolder(folder);
        peer.createScratchFile(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral("/bulky/data.bin"),
                               qint64(64) << 20, 41);
        const QStringList tempsBefore = accountTempFolders();
        // Counted before and compared after, as the log may already hold such lines from an
        // earlier part of the run.
        const int opensBefore = int(peer.sftpLogText().count(QStringLiteral("bulky.tar.gz")));
        openPanel();
        widget->state()->downFolder(folder);
        // The status is Compressing as soon as downFolder() returns, with no polling. The cancel
        // that follows therefore surely falls into the packing stage.
        QCOMPARE(lastTask()->status.value(), int(FileManager::Compressing));
        // A weak pointer, because a shared one here would keep the task alive and the wait for its
        // end could never succeed.
        const std::weak_ptr<FileManager> task = lastTask();
        widget->transferSheet()->cancelTask(0);
        QCOMPARE(tasks().size(), 0);
        // The work ends once its last step has seen the cancel.
        QTRY_VERIFY_WITH_TIMEOUT(task.expired(), SshTimeoutMs);
        QCOMPARE(accountTempFolders(), tempsBefore);
        QCOMPARE(int(peer.sftpLogText().count(QStringLiteral("bulky.tar.gz"))), opensBefore);
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // With the download setting cleared, a download lands in the default folder.
    void clearedSettingUsesDefault()
    {
        // Cleared before the panel opens, as the panel reads the setting when it starts.
        QVERIFY(QCoro::waitFor(fixture.configs->updateConfig(ConfigKeys::sftpDownloadPath(), QString())).ok());
        QFile file(dir + QStringLiteral("/plain.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain");
        file.close();
        openPanel(false);
        QVERIFY(passLoopTurns());
        // The panel's own path stays empty. The default is only applied when a download asks
        // effectiveDownloadPath(), so code that reads downloadPath directly must expect an empty
        // string.
        QCOMPARE(widget->state()->downloadPath, QString());
        const QString fallback = ConfigState::getDownLoadPath();
        QVERIFY(fallback.endsWith(QStringLiteral("TavrixDownload")));
        QCOMPARE(widget->state()->effectiveDownloadPath(), fallback);
        widget->state()->downloadEntryFile(QStringLiteral("plain.txt"));
        waitForStatus(lastTask(), FileManager::Done);
        QCOMPARE(sha256Of(fallback + QStringLiteral("/plain.txt")), sha256Of(dir + QStringLiteral("/plain.txt")));
        // An empty folder joined with a name could give a relative path, which would land in the
        // working directory of the process.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("plain.txt"))));
    }

    // A download onto a name the user has asks first, with both sides, and keeps the
    // user's file unless the answer says replace; the user's own "<name>.part" is never
    // touched, and nothing is left behind.
    void existingLocalFile_data()
    {
        QTest::addColumn<int>("answer");       // -1: no file of that name, only the user's ".part"
        QTest::addColumn<bool>("earlierCopy"); // a "notes (1).txt" of the user's is there too
        QTest::addColumn<QStringList>("expected");
        // These are lines in the form transferContentsOf() gives. The expected lists have to be in
        // sorted order, where "notes (1).txt" comes before "notes.txt" because a space sorts
        // before a dot.
        const QString mine = QStringLiteral("notes.txt = mine");
        const QString part = QStringLiteral("notes.txt.part = my own part");
        const QString earlier = QStringLiteral("notes (1).txt = my earlier copy");
        QTest::newRow("replace") << int(ExistingFileAnswer::Replace) << false
                                 << QStringList{QStringLiteral("notes.txt = the server's"), part};
        QTest::newRow("keep both") << int(ExistingFileAnswer::KeepBoth) << false
                                   << QStringList{QStringLiteral("notes (1).txt = the server's"), mine, part};
        // The number 1 is taken by the user's own file, so the search must go on to 2 rather than
        // overwrite it.
        QTest::newRow("keep both, next free number")
            << int(ExistingFileAnswer::KeepBoth) << true
            << QStringList{earlier, QStringLiteral("notes (2).txt = the server's"), mine, part};
        QTest::newRow("skip") << int(ExistingFileAnswer::Skip) << false << QStringList{mine, part};
        QTest::newRow("only my own part file") << -1 << false
                                               << QStringList{QStringLiteral("notes.txt = the server's"), part};
    }
    void existingLocalFile()
    {
        QFETCH(int, answer);
        QFETCH(bool, earlierCopy);
        QFETCH(QStringList, expected);
        transferWriteBytes(dir + QStringLiteral("/notes.txt"), "the server's");
        QVERIFY(chownToAccount(dir + QStringLiteral("/notes.txt")));
        if (answer >= 0)
            transferWriteBytes(downloads + QStringLiteral("/notes.txt"), "mine");
        transferWriteBytes(downloads + QStringLiteral("/notes.txt.part"), "my own part");
        if (earlierCopy)
            transferWriteBytes(downloads + QStringLiteral("/notes (1).txt"), "my earlier copy");
        const QStringList before = transferContentsOf(downloads);
        // Holds the question open until the test answers. It is set before the download starts, so
        // the state of the folder can be examined while the question waits.
        questions->hold = true;
        openPanel();
        widget->state()->downloadEntryFile(QStringLiteral("notes.txt"));
        const std::shared_ptr<FileManager> task = lastTask();
        if (answer >= 0) {
            // While the question is open nothing is written.
            QTRY_COMPARE_WITH_TIMEOUT(questions->openCount(), 1, SshTimeoutMs);
            // The transfer's thread would write on its own: a moment of real time for it.
            QTest::qWait(300);
            QCOMPARE(transferContentsOf(downloads), before);
            QCOMPARE(questions->kinds(), QStringList{QStringLiteral("file")});
            const SftpConflict &asked = questions->asked.first().conflict;
            QCOMPARE(asked.name, QStringLiteral("notes.txt"));
            QCOMPARE(asked.where, downloads);
            // "mine" has 4 bytes and "the server's" has 12, which shows that the two sides of the
            // question are not swapped.
            QCOMPARE(asked.local.size, std::optional<qint64>(4));
            QCOMPARE(asked.remote.size, std::optional<qint64>(12));
            QVERIFY(asked.local.modified && asked.remote.modified);
            questions->answer(answer);
        } else {
            // No question is expected in this row. The list of asked questions is checked to be
            // empty at the end.
            questions->hold = false;
        }
        if (answer == int(ExistingFileAnswer::Skip)) {
            // A skipped download removes its own task from the list. The shared pointer taken
            // above keeps the object alive, so its status can still be read.
            QTRY_COMPARE_WITH_TIMEOUT(tasks().size(), 0, SshTimeoutMs);
            QCOMPARE(task->status.value(), int(FileManager::Cancelled));
        } else {
            waitForStatus(task, FileManager::Done);
            // The task tells where the file really went, "notes.txt" or a numbered name depending
            // on the row, and its shown name must follow.
            QCOMPARE(transferBytesOf(task->localPath), QByteArray("the server's"));
            QCOMPARE(task->name, QFileInfo(task->localPath).fileName());
        }
        // The part file goes just after the task's end, and then nothing else comes.
        QTRY_COMPARE(transferContentsOf(downloads), expected);
        QVERIFY(passLoopTurns());
        QCOMPARE(transferContentsOf(downloads), expected);
        if (answer < 0)
            QVERIFY(questions->asked.isEmpty());
    }

    // A name taken while the download ran is asked about at its end, never replaced unseen.
    void nameTakenDuringDownload()
    {
        peer.createScratchFile(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral("/late.bin"),
                               qint64(64) << 20, 61);
        openPanel();
        widget->state()->downloadEntryFile(QStringLiteral("late.bin"));
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Running);
        // Nothing of that name was there at the start, so no question may have come yet. Any
        // question counted later belongs to the end of the download.
        QVERIFY(questions->asked.isEmpty());
        // Written while the task runs. The 64 MiB file leaves time for this before the download
        // finishes.
        transferWriteBytes(downloads + QStringLiteral("/late.bin"), "made meanwhile");
        waitForStatus(task, FileManager::Done);
        QCOMPARE(questions->kinds(), QStringList{QStringLiteral("file")});
        // No answer in the script: the base keeps both.
        QCOMPARE(transferBytesOf(downloads + QStringLiteral("/late.bin")), QByteArray("made meanwhile"));
        QCOMPARE(sha256Of(downloads + QStringLiteral("/late (1).bin")), sha256Of(dir + QStringLiteral("/late.bin")));
        QCOMPARE(transferNamesIn(downloads), (QStringList{QStringLiteral("late (1).bin"), QStringLiteral("late.bin")}));
    }

    // "Replace" holds for the file the question showed. One saved under that name after
    // it was shown (a new file put in its place, or the same file written again), while
    // the question is open or during the download, is kept and asked about again; with no
    // further answer the download keeps both.
    void replaceHoldsForTheFileShown_data()
    {
        QTest::addColumn<bool>("duringDownload"); // else while the question is still open
        QTest::addColumn<bool>("inPlace");        // the same file written again, else a new one put in its place
        QTest::newRow("saved anew during the download") << true << false;
        QTest::newRow("written in place during the download") << true << true;
        QTest::newRow("saved anew while asked") << false << false;
        QTest::newRow("same size in place while asked") << false << true;
    }
    void replaceHoldsForTheFileShown()
    {
        QFETCH(bool, duringDownload);
        QFETCH(bool, inPlace);
        // The path is derived from dir, as the rows have a number in their folder name that the
        // test's name alone would not give. 128 MiB keeps the download running long enough for a
        // save in the middle, while 1000 bytes will do when the save comes before the answer.
        const QString remote = peer.createScratchFile(QDir(peer.scratchDir()).relativeFilePath(dir)
                                                          + QStringLiteral("/report.bin"),
                                                      duringDownload ? qint64(128) << 20 : 1000, 71);
        QVERIFY(!remote.isEmpty());
        const QString mine = downloads + QStringLiteral("/report.bin");
        transferWriteBytes(mine, "mine, first");
        // "MINE, SAVED" has 11 bytes, just as "mine, first" has, so the change cannot be noticed
        // by size. The other text has 17 bytes.
        const QByteArray saved = inPlace ? QByteArray("MINE, SAVED") : QByteArray("mine, saved again");
        const auto save = [&] {
            if (inPlace) {
                QFile file(mine);
                // ReadWrite does not cut the file, so it remains the same file on disk with new
                // bytes. The rename in the other branch puts a different file under the name. Both
                // ways of saving occur in editors, and both must be noticed.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QCOMPARE(file.write(saved), saved.size());
            } else {
                transferWriteBytes(mine + QStringLiteral(".new"), saved);
                QVERIFY(::rename(QFile::encodeName(mine + QStringLiteral(".new")).constData(),
                                 QFile::encodeName(mine).constData())
                        == 0);
            }
        };
        questions->hold = true;
        openPanel();
        widget->state()->downloadEntryFile(QStringLiteral("report.bin"));
        const std::shared_ptr<FileManager> task = lastTask();
        QTRY_COMPARE_WITH_TIMEOUT(questions->openCount(), 1, SshTimeoutMs);
        QCOMPARE(questions->asked.first().conflict.local.size, std::optional<qint64>(11));
        if (!duringDownload)
            save();
        questions->answer(int(ExistingFileAnswer::Replace));
        if (duringDownload) {
            waitForStatus(task, FileManager::Running);
            // Makes sure that the download is not over yet, otherwise the save would come after
            // the replacement and test nothing.
            QVERIFY(task->transferred.value() < task->total.value());
            save();
        }
        waitForStatus(task, FileManager::Done);
        QCOMPARE(questions->kinds(), (QStringList{QStringLiteral("file"), QStringLiteral("file")}));
        // The second question must show the file as it is now, with 11 or 17 bytes, and not repeat
        // what the first one showed.
        QCOMPARE(questions->asked.at(1).conflict.local.size, std::optional<qint64>(saved.size()));
        QCOMPARE(transferBytesOf(mine), saved);
        // The answer to the first question does not carry over to the second, so the download
        // takes a number and the user's saved bytes stay.
        QCOMPARE(task->localPath, downloads + QStringLiteral("/report (1).bin"));
        QCOMPARE(sha256Of(task->localPath), sha256Of(remote));
        QTRY_COMPARE(transferNamesIn(downloads), (QStringList{QStringLiteral("report (1).bin"), QStringLiteral("report.bin")}));
    }

    // A folder download onto a folder of the user's asks: merge (file by file, or all at
    // once), keep both as "proj (1)", or cancel. Only the answers given replace anything.
    void existingFolder_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("expected");
        const QStringList server{QStringLiteral("a.txt = server a"), QStringLiteral("config.ini = server config"),
                                 QStringLiteral("new.txt = server new"), QStringLiteral("sub/"),
                                 QStringLiteral("sub/b.txt = server b")};
        const QStringList mine{QStringLiteral("proj/"), QStringLiteral("proj/a.txt = my a"),
                               QStringLiteral("proj/config.ini = my config"), QStringLiteral("proj/mine.txt = my own"),
                               QStringLiteral("proj/sub/"), QStringLiteral("proj/sub/b.txt = my b")};
        // Puts the folder in front of each line and adds a line for the folder itself, so one list
        // of server files also serves for a folder of another name.
        const auto prefixed = [](const QString &folder, const QStringList &lines) {
            QStringList out{folder + u'/'};
            for (const QString &line : lines)
                out.append(folder + u'/' + line);
            return out;
        };
        const QString folder = QStringLiteral("folder");
        const QString merge = QStringLiteral("merge");
        // Three files exist on both sides and are asked about in the order a.txt, config.ini,
        // sub/b.txt. Replace, Skip and Replace go to them in turn. "new.txt" has no local
        // counterpart and arrives without a question, and "mine.txt" is unknown to the server and
        // stays.
        QTest::newRow("merge, one by one")
            << QList<int>{int(ExistingFolderAnswer::Merge), int(MergeFileAnswer::Replace), int(MergeFileAnswer::Skip),
                          int(MergeFileAnswer::Replace)}
            << QStringList{folder, merge, merge, merge}
            << QStringList{QStringLiteral("proj/"), QStringLiteral("proj/a.txt = server a"),
                           QStringLiteral("proj/config.ini = my config"), QStringLiteral("proj/mine.txt = my own"),
                           QStringLiteral("proj/new.txt = server new"), QStringLiteral("proj/sub/"),
                           QStringLiteral("proj/sub/b.txt = server b")};
        // The answer to the first file settles the other two as well, so only one merge question
        // is asked. The same holds for skipping all below, where the new file still arrives.
        QTest::newRow("merge, replace all")
            << QList<int>{int(ExistingFolderAnswer::Merge), int(MergeFileAnswer::ReplaceAll)}
            << QStringList{folder, merge}
            << QStringList{QStringLiteral("proj/"), QStringLiteral("proj/a.txt = server a"),
                           QStringLiteral("proj/config.ini = server config"), QStringLiteral("proj/mine.txt = my own"),
                           QStringLiteral("proj/new.txt = server new"), QStringLiteral("proj/sub/"),
                           QStringLiteral("proj/sub/b.txt = server b")};
        QTest::newRow("merge, skip all")
            << QList<int>{int(ExistingFolderAnswer::Merge), int(MergeFileAnswer::SkipAll)} << QStringList{folder, merge}
            << QStringList{QStringLiteral("proj/"), QStringLiteral("proj/a.txt = my a"),
                           QStringLiteral("proj/config.ini = my config"), QStringLiteral("proj/mine.txt = my own"),
                           QStringLiteral("proj/new.txt = server new"), QStringLiteral("proj/sub/"),
                           QStringLiteral("proj/sub/b.txt = my b")};
        QStringList both = mine + prefixed(QStringLiteral("proj (1)"), server);
        // "proj (1)/" sorts before "proj/", so the joined list is not in the order
        // transferContentsOf() gives until it is sorted.
        both.sort();
        QTest::newRow("keep both") << QList<int>{int(ExistingFolderAnswer::KeepBoth)} << QStringList{folder} << both;
        QTest::newRow("cancel") << QList<int>{int(ExistingFolderAnswer::Cancel)} << QStringList{folder} << mine;
    }
    void existingFolder()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, expected);
        const QString remote = dir + QStringLiteral("/proj");
        // Creates "proj" on the way, which the files below need as their parent.
        makeServerFolder(remote + QStringLiteral("/sub"));
        for (const auto &[name, bytes] : std::initializer_list<std::pair<const char *, QByteArray>>{
                 {"a.txt", "server a"}, {"config.ini", "server config"}, {"new.txt", "server new"}, {"sub/b.txt", "server b"}}) {
            transferWriteBytes(remote + u'/' + QLatin1String(name), bytes);
            QVERIFY(chownToAccount(remote + u'/' + QLatin1String(name)));
        }
        transferWriteBytes(downloads + QStringLiteral("/proj/a.txt"), "my a");
        transferWriteBytes(downloads + QStringLiteral("/proj/config.ini"), "my config");
        transferWriteBytes(downloads + QStringLiteral("/proj/mine.txt"), "my own");
        transferWriteBytes(downloads + QStringLiteral("/proj/sub/b.txt"), "my b");
        const QStringList before = transferContentsOf(downloads);
        questions->hold = true;
        openPanel();
        widget->state()->downFolder(remote);
        const std::shared_ptr<FileManager> task = lastTask();
        // Unpacked beside it in a hidden folder of its own while the question is open;
        // the user's folder is as it was.
        QTRY_COMPARE_WITH_TIMEOUT(questions->openCount(), 1, SshTimeoutMs);
        QCOMPARE(questions->asked.first().conflict.name, QStringLiteral("proj"));
        QStringList visible = transferContentsOf(downloads);
        // Leaves out the hidden working folder and everything in it, since each of its lines
        // begins with a dot. What remains must equal the listing from before the download.
        visible.removeIf([](const QString &line) { return line.startsWith(u'.'); });
        QCOMPARE(visible, before);
        const QStringList meanwhile = transferNamesIn(downloads);
        QVERIFY2(std::any_of(meanwhile.cbegin(), meanwhile.cend(),
                             [](const QString &name) { return name.startsWith(QStringLiteral(".proj.")); }),
                 qPrintable(meanwhile.join(u',')));
        // The answers are put in place before the hold is lifted, so the waiting transfer cannot
        // find an empty script.
        questions->answers = answers;
        questions->hold = false;
        // A cancelled folder download never becomes Done. Its task leaves the list instead.
        if (answers.first() == int(ExistingFolderAnswer::Cancel)) {
            QTRY_COMPARE_WITH_TIMEOUT(tasks().size(), 0, SshTimeoutMs);
        } else {
            waitForStatus(task, FileManager::Done);
        }
        QTRY_COMPARE_WITH_TIMEOUT(transferContentsOf(downloads), expected, SshTimeoutMs);
        QCOMPARE(questions->kinds(), asked);
        // No answer may be left over, which together with the kinds above shows that the script
        // was used up exactly.
        QVERIFY(questions->answers.isEmpty());
        if (answers.first() == int(ExistingFolderAnswer::KeepBoth))
            QCOMPARE(task->localPath, downloads + QStringLiteral("/proj (1)"));
    }

    // While merging, "replace" holds for the file the question showed: one saved under
    // that name while the question was open is kept and asked about again (no answer
    // left: skipped).
    void mergeReplaceHoldsForTheFileShown()
    {
        const QString remote = dir + QStringLiteral("/proj");
        makeServerFolder(remote);
        transferWriteBytes(remote + QStringLiteral("/a.txt"), "server a");
        QVERIFY(chownToAccount(remote + QStringLiteral("/a.txt")));
        const QString mine = downloads + QStringLiteral("/proj/a.txt");
        transferWriteBytes(mine, "my a");
        questions->answers = {int(ExistingFolderAnswer::Merge), int(MergeFileAnswer::Replace)};
        // Runs as a question is asked. At a size of 2 the folder question and the first merge
        // question have been recorded, so the save happens once, after that question took note of
        // the old file and before its answer is applied. Saving on each merge question would
        // change the file again under the second one.
        questions->whenAsked = [&](const ScriptedSftpQuestions::Asked &asked) {
            if (asked.kind == QLatin1String("merge") && questions->asked.size() == 2)
                transferWriteBytes(mine, "my a, saved");
        };
        openPanel();
        widget->state()->downFolder(remote);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        // The function refers to local variables of this test, while the script lives on until the
        // next init(). It must not be called after the test returns.
        questions->whenAsked = nullptr;
        QCOMPARE(questions->kinds(),
                 (QStringList{QStringLiteral("folder"), QStringLiteral("merge"), QStringLiteral("merge")}));
        // "my a, saved" has 11 bytes against the 4 of "my a", so the third question is about the
        // new file.
        QCOMPARE(questions->asked.at(2).conflict.local.size, std::optional<qint64>(11));
        QCOMPARE(transferBytesOf(mine), QByteArray("my a, saved"));
        QTRY_COMPARE(transferContentsOf(downloads),
                     (QStringList{QStringLiteral("proj/"), QStringLiteral("proj/a.txt = my a, saved")}));
    }

    // A hostile archive from the server (what a tar there may put out): only plain files
    // and folders inside the requested folder arrive, modes without special bits, and what
    // was left out is counted for the user; nothing outside the folder changes.
    void hostileArchive_data()
    {
        QTest::addColumn<QList<TransferHostileEntry>>("entries");
        QTest::addColumn<QStringList>("expected"); // of downloads/proj
        QTest::addColumn<int>("notPlain");
        QTest::addColumn<int>("outside");
        // Present in most rows beside the bad entry, to show that one refused entry does not stop
        // the rest of the folder from arriving.
        const TransferHostileEntry good{TransferHostileEntry::File, "proj/good.txt", "good", 0};
        const TransferHostileEntry top{TransferHostileEntry::Folder, "proj/", {}, 0};
        const QStringList goodOnly{QStringLiteral("good.txt = good")};
        QTest::newRow("link out") << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::Symlink, "proj/dirlink", "/elsewhere"}}
                                  << goodOnly << 1 << 0;
        QTest::newRow("link up") << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::Symlink, "proj/uplink", ".."}}
                                 << goodOnly << 1 << 0;
        // The link is left out, so the next entry finds no "out" and a real folder is made for it.
        // The file then lands inside the download and not in the folder the link pointed to.
        // "@OUTSIDE@" is replaced by a real path when the row runs, because the local folder does
        // not exist yet while the table is built.
        QTest::newRow("write through a link")
            << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::Symlink, "proj/out", "@OUTSIDE@"}, {TransferHostileEntry::File, "proj/out/x", "through the link"}}
            << QStringList{QStringLiteral("good.txt = good"), QStringLiteral("out/"),
                           QStringLiteral("out/x = through the link")}
            << 1 << 0;
        // The name begins with "proj/" but leads out of it again, so looking at its beginning is
        // not enough. It counts as outside and not as a special file.
        QTest::newRow("dot dot") << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::File, "proj/../evil", "escaped"}}
                                 << goodOnly << 0 << 1;
        QTest::newRow("absolute") << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::File, "@OUTSIDE@/abs", "absolute"}}
                                  << goodOnly << 0 << 1;
        // "proj.txt" begins with the same letters as the folder but lies beside it, so the
        // comparison has to include the slash. Both entries are counted, which gives 2.
        QTest::newRow("outside the folder")
            << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::File, "other/x", "another top"}, {TransferHostileEntry::File, "proj.txt", "beside it"}}
            << goodOnly << 0 << 2;
        QTest::newRow("hard link") << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::Hardlink, "proj/hard", "proj/good.txt"}}
                                   << goodOnly << 1 << 0;
        // Both entries are refused on their own account, the symbolic link and the hard link to
        // it, so the count is 2.
        QTest::newRow("hard link to a link out")
            << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::Symlink, "proj/s", "/etc/passwd"}, {TransferHostileEntry::Hardlink, "proj/h", "proj/s"}}
            << goodOnly << 2 << 0;
        QTest::newRow("fifo") << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::Fifo, "proj/fifo", {}}} << goodOnly << 1 << 0;
        QTest::newRow("character device")
            << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::CharDevice, "proj/null", {}}} << goodOnly << 1 << 0;
        QTest::newRow("block device")
            << QList<TransferHostileEntry>{top, good, {TransferHostileEntry::BlockDevice, "proj/loop", {}}} << goodOnly << 1 << 0;
        // 04755 has setuid, and 03777 has setgid and sticky. The entries themselves are plain and
        // arrive, only without those bits, so neither counter goes up.
        QTest::newRow("special mode bits")
            << QList<TransferHostileEntry>{top, {TransferHostileEntry::File, "proj/run.sh", "#!/bin/sh\n", 04755}, {TransferHostileEntry::Folder, "proj/shared/", {}, 03777}}
            << QStringList{QStringLiteral("run.sh = #!/bin/sh\n"), QStringLiteral("shared/")} << 0 << 0;
    }
    void hostileArchive()
    {
        QFETCH(QList<TransferHostileEntry>, entries);
        QFETCH(QStringList, expected);
        QFETCH(int, notPlain);
        QFETCH(int, outside);
        if (::geteuid() != 0 && QByteArray(QTest::currentDataTag()).contains("device"))
            QSKIP("making device nodes needs root; as another user they cannot be made anyway");
        // Lies beside the download folder and holds one known file. Anything that an entry writes,
        // changes or removes there shows up in its listing at the end.
        const QString outsideFolder = local->filePath(QStringLiteral("outside"));
        transferWriteBytes(outsideFolder + QStringLiteral("/keep.txt"), "untouched");
        const QByteArray outsideName = QFile::encodeName(outsideFolder);
        // QFETCH gave this row its own copy, so the list can be changed here. Both fields are
        // treated because the path occurs as the name of a file in one row and as the target of a
        // link in another.
        for (TransferHostileEntry &entry : entries) {
            entry.name.replace("@OUTSIDE@", outsideName);
            entry.contentOrTarget.replace("@OUTSIDE@", outsideName);
        }
        const QString archive = local->filePath(QStringLiteral("hostile.tar.gz"));
        QVERIFY(transferWriteHostileArchive(archive, entries));
        // The server's tar is a stand-in that puts out this archive.
        TransferHostileTar tar(archive);
        QVERIFY(tar.start());
        transferWriteBytes(downloads + QStringLiteral("/mine.txt"), "my own");

        // openPanel() is not used, as it always connects to the ordinary peer. The wait for the
        // stored download path is needed here for the same reason as there.
        model = fixture.open(hostileHost(*tar.peer));
        QVERIFY(model && model->sftpClient());
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        QTRY_VERIFY_WITH_TIMEOUT(!widget->state()->downloadPath.isEmpty(), SshTimeoutMs);
        widget->state()->downloadPath = downloads;
        // The prepared shell does not look at which folder it is told to pack. Only the last part
        // counts: it must be "proj" like the top folder of the entries, or all of them would be
        // outside the requested folder.
        const QString remote = QStringLiteral("/srv/proj");
        widget->state()->downFolder(remote);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        QCOMPARE(transferContentsOf(downloads + QStringLiteral("/proj")), expected);
        // The listing includes hidden names, so it also shows that no archive and no working
        // folder were left behind.
        QCOMPARE(transferNamesIn(downloads), (QStringList{QStringLiteral("mine.txt"), QStringLiteral("proj")}));
        QCOMPARE(transferBytesOf(downloads + QStringLiteral("/mine.txt")), QByteArray("my own"));
        QCOMPARE(transferContentsOf(outsideFolder), QStringList{QStringLiteral("keep.txt = untouched")});
        QVERIFY(!QFileInfo::exists(local->filePath(QStringLiteral("evil"))));
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/../evil")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/elsewhere")));
        // Only the row with special mode bits has this file. The mask 07000 covers setuid, setgid
        // and sticky, and the last check makes sure that the owner's execute bit was kept while
        // the others were removed.
        if (QFileInfo::exists(downloads + QStringLiteral("/proj/run.sh"))) {
            QCOMPARE(transferModeOf(downloads + QStringLiteral("/proj/run.sh")) & 07000, mode_t(0));
            QCOMPARE(transferModeOf(downloads + QStringLiteral("/proj/shared")) & 07000, mode_t(0));
            QVERIFY(transferModeOf(downloads + QStringLiteral("/proj/run.sh")) & 0100);
        }
        const auto leftOut = std::find_if(toasts.begin(), toasts.end(),
                                          [](const auto &t) { return t.first == QStringLiteral("文件夹已下载"); });
        // When everything arrived there must be no such toast at all, as it is only for entries
        // that were left out.
        if (notPlain + outside == 0) {
            QVERIFY(leftOut == toasts.end());
        } else {
            QVERIFY(leftOut != toasts.end());
            // Each half of the text appears only if its count is above 0. In the row with two
            // entries outside, the text names 2 refused entries and says nothing about links.
            QCOMPARE(leftOut->second.contains(QStringLiteral("跳过了 %1 个链接或特殊文件").arg(notPlain)), notPlain > 0);
            QCOMPARE(leftOut->second.contains(QStringLiteral("拒绝了 %1 个不在该文件夹中的条目").arg(outside)), outside > 0);
        }
    }

    // An archive that unpacks to more than the cap stops with a clear error; what was
    // unpacked goes, and the download folder is as it was but for the kept archive.
    void unpackCap()
    {
        // Two files of 8 MiB make 16 MiB unpacked. Zeros compress so well that the archive stays
        // below 200 KiB, which gives a small download with a large result.
        QByteArray zeros(8 << 20, '\0');
        const QString archive = local->filePath(QStringLiteral("bomb.tar.gz"));
        QVERIFY(transferWriteHostileArchive(archive, {{TransferHostileEntry::Folder, "proj/", {}, 0},
                                                      {TransferHostileEntry::File, "proj/a", zeros, 0},
                                                      {TransferHostileEntry::File, "proj/b", zeros, 0}}));
        QVERIFY(QFileInfo(archive).size() < (200 << 10));
        TransferHostileTar tar(archive);
        QVERIFY(tar.start());
        transferWriteBytes(downloads + QStringLiteral("/mine.txt"), "my own");
        model = fixture.open(hostileHost(*tar.peer));
        QVERIFY(model && model->sftpClient());
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        QTRY_VERIFY_WITH_TIMEOUT(!widget->state()->downloadPath.isEmpty(), SshTimeoutMs);
        widget->state()->downloadPath = downloads;
        // 12 MiB may come out: the first file fits, the second does not.
        widget->state()->unpackLimits.archiveRatio = 1;
        // With a ratio of 1 the archive's own size, under 200 KiB, would be the limit, so the
        // floor of 12582912 bytes decides. The first file brings the sum to 8388608, and the
        // second would bring it to 16777216.
        widget->state()->unpackLimits.floorBytes = qint64(12) << 20;
        const QString remote = QStringLiteral("/srv/proj");
        widget->state()->downFolder(remote);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Failed);
        QVERIFY2(task->errorText.contains(QStringLiteral("超过了允许的大小")), qPrintable(task->errorText));
        QTRY_VERIFY(toasted(QStringLiteral("文件下载失败")));
        // The unpacked files are removed some time after the task has failed, so the names are
        // polled until none ends in ".unpack". Only then is the final listing taken.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const QStringList now = transferNamesIn(downloads);
                                     return std::none_of(now.cbegin(), now.cend(), [](const QString &n) { return n.endsWith(QStringLiteral(".unpack")); });
                                 }()),
                                 SshTimeoutMs);
        QStringList names = transferNamesIn(downloads);
        QCOMPARE(names.size(), 2);
        // The hidden archive sorts first, which leaves the user's file at index 1.
        QCOMPARE(names.at(1), QStringLiteral("mine.txt"));
        // The archive is kept, hidden, and named in the error.
        QVERIFY(names.at(0).startsWith(QStringLiteral(".proj.tar.gz.")));
        QVERIFY(task->errorText.contains(names.at(0)));
        QCOMPARE(transferBytesOf(downloads + QStringLiteral("/mine.txt")), QByteArray("my own"));
    }
};

// The class has Q_OBJECT and is defined in a source file, so the generated moc code must be
// included after it. Without that include the slots would not be found and the program would not
// link.
QTEST_MAIN(TestSftpTransfers)
#include "tst_sftptransfers.moc"
