#include "../TermTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/model/config_models/ConfigKeys.h"
#include "core/model/sftp_models/FileManager.h"
#include "view/desktop/sftp/TransferSheet.h"
#include "view/desktop/term/SftpWidget.h"
#include "view/desktop/term/logic/TermState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

const passwd *transferAccount()
{
    return ::getpwnam(SshdPeer::user().toUtf8().constData());
}

bool chownToAccount(const QString &path)
{
    const passwd *account = transferAccount();
    return account && ::lchown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

// Pseudo-random bytes, written in pieces.
void writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        QCOMPARE(file.write(chunk.constData(), n), n);
        left -= n;
    }
}

// The folders mktemp made for the account under /tmp.
QStringList accountTempFolders()
{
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
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString what;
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

} // namespace

// Uploads, downloads and folder downloads of the SFTP panel against a real sshd, logged in
// as an ordinary account, with the download folder a local temporary folder.
class TestSftpTransfers : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;
    std::shared_ptr<TermModel> model;
    std::unique_ptr<SftpWidget> widget;
    std::unique_ptr<QTemporaryDir> local;
    QString dir;       // this test's folder on the server
    QString downloads; // the panel's download folder
    QList<std::pair<QString, QString>> toasts;

    ObservableList<std::shared_ptr<FileManager>> &tasks() { return fixture.term->state->fileManagers; }

    void openPanel(bool setDownloads = true)
    {
        model = fixture.open(fixture.addHost(peer));
        QVERIFY(model && model->sftpClient());
        QTRY_COMPARE_WITH_TIMEOUT(model->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->resize(360, 640);
        widget->show();
        if (setDownloads) {
            QTRY_VERIFY_WITH_TIMEOUT(!widget->state()->downloadPath.isEmpty(), SshTimeoutMs);
            widget->state()->downloadPath = downloads;
        }
        model->sftpPathController.set(dir);
    }

    std::shared_ptr<FileManager> lastTask() { return tasks().isEmpty() ? nullptr : tasks().at(tasks().size() - 1); }

    void waitForStatus(const std::shared_ptr<FileManager> &task, int status, int timeoutMs = SshTimeoutMs)
    {
        QVERIFY(task);
        QTRY_VERIFY2_WITH_TIMEOUT(task->status.value() == status,
                                  qPrintable(QStringLiteral("status %1: %2").arg(task->status.value()).arg(task->errorText)),
                                  timeoutMs);
    }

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
        delete data;
    }

    bool toasted(const QString &title) const
    {
        return std::any_of(toasts.begin(), toasts.end(), [&](const auto &t) { return t.first == title; });
    }

    void makeServerFolder(const QString &path)
    {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(chownToAccount(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        peer.logSftpRequests();
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        QVERIFY(transferAccount() && transferAccount()->pw_uid != 0);
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { toasts.append({title, text}); });
    }

    void init()
    {
        QVERIFY(fixture.start());
        toasts.clear();
        local = std::make_unique<QTemporaryDir>();
        downloads = local->filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(downloads));
        dir = peer.scratchDir() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            dir += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        QDir(dir).removeRecursively();
        makeServerFolder(dir);
    }

    void cleanup()
    {
        widget.reset();
        for (const auto &task : tasks())
            task->cancel();
        tasks().clear();
        model.reset();
        fixture.stop();
        local.reset();
    }

    // Each size goes up and comes back byte for byte, picked or dropped; a task of 0 bytes
    // ends done too, and the last task done tells the user.
    void roundTrip_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("dropped");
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
            widget->state()->pickFiles = [source] { return QStringList{source}; };
            widget->state()->upLoadFile();
        }
        QCOMPARE(tasks().size(), 1);
        const std::shared_ptr<FileManager> up = lastTask();
        waitForStatus(up, FileManager::Done);
        QCOMPARE(up->total.value(), size);
        QCOMPARE(up->percent.value(), size ? 100.0 : 0.0);
        const QString remote = dir + u'/' + QFileInfo(source).fileName();
        QCOMPARE(sha256Of(remote), sha256Of(source));
        QTRY_VERIFY(toasted(QStringLiteral("传输完毕")));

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
        QCOMPARE(widget->state()->droppedFiles, (QStringList{a, b}));
        const QString log = peer.sftpLogText();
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
        model->sftpPathController.set(QStringLiteral("/"));
        widget->state()->pickFiles = [a] { return QStringList{a}; };
        widget->state()->upLoadFile();
        QTRY_VERIFY_WITH_TIMEOUT(peer.sftpLogText().contains(QStringLiteral("open \"//rooted.txt\"")), SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(toasted(QStringLiteral("文件上传失败")), SshTimeoutMs);
        QCOMPARE(lastTask()->status.value(), int(FileManager::Created));
        QVERIFY(lastTask()->isUnfinished());
    }

    // A paused upload holds still on the server; resumed, it ends whole.
    void pauseAndResume()
    {
        const QString source = local->filePath(QStringLiteral("big.bin"));
        writeRandomFile(source, qint64(256) << 20, 11);
        openPanel();
        widget->state()->pickFiles = [source] { return QStringList{source}; };
        widget->state()->upLoadFile();
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Running);
        const QString remote = dir + QStringLiteral("/big.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(remote).size() > 0, SshTimeoutMs);
        task->togglePause();
        QCOMPARE(task->status.value(), int(FileManager::Paused));
        // The writes already in flight (at most 32 of 64 KiB) still land, and their
        // acknowledgements are counted; then both hold. Settled means: the file has all
        // that was acknowledged, and neither moved for a while (a busy machine may keep
        // the server from a write for a moment, so the while is long).
        qint64 held = -1;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            const qint64 now = QFileInfo(remote).size();
            const qint64 counted = task->transferred.value();
            QTest::qWait(1500);
            held = QFileInfo(remote).size();
            return held == now && counted == task->transferred.value() && held == counted;
        }()), SshTimeoutMs);
        QVERIFY(held - task->transferred.value() <= 32 * 65536);
        QTest::qWait(3000);
        QCOMPARE(QFileInfo(remote).size(), held);
        QVERIFY(held < (qint64(256) << 20));
        task->togglePause();
        QCOMPARE(task->status.value(), int(FileManager::Running));
        waitForStatus(task, FileManager::Done);
        QCOMPARE(sha256Of(remote), sha256Of(source));
    }

    // A cancelled download leaves the sheet at once and only its ".part" file behind; a
    // finished file of the same name is never cut short.
    void cancelLeavesPart()
    {
        const QString name = QStringLiteral("huge.bin");
        peer.createScratchFile(QString::fromLatin1(QTest::currentTestFunction()) + u'/' + name, qint64(512) << 20, 5);
        const QString earlier = downloads + u'/' + name;
        writeRandomFile(earlier, 1000, 9);
        const QByteArray earlierHash = sha256Of(earlier);
        openPanel();
        widget->state()->downloadEntryFile(name);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Running);
        QTRY_VERIFY_WITH_TIMEOUT(task->transferred.value() > 0, SshTimeoutMs);
        widget->transferSheet()->cancelTask(0);
        QCOMPARE(tasks().size(), 0);
        QTest::qWait(500);
        QVERIFY(QFileInfo::exists(earlier + QStringLiteral(".part")));
        QVERIFY(QFileInfo(earlier + QStringLiteral(".part")).size() < (qint64(512) << 20));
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
        QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup));
        const QString name = QStringLiteral("-my 'dir");
        const QString folder = parent + u'/' + name;
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub folder")));
        writeRandomFile(folder + QStringLiteral("/a b.txt"), 5000, 21);
        writeRandomFile(folder + QStringLiteral("/it's.txt"), 10, 22);
        writeRandomFile(folder + QStringLiteral("/-dash.txt"), 0, 23);
        writeRandomFile(folder + QStringLiteral("/sub folder/deep.bin"), 70000, 24);
        QCOMPARE(::link(QFile::encodeName(folder + QStringLiteral("/a b.txt")).constData(),
                        QFile::encodeName(folder + QStringLiteral("/hard")).constData()), 0);
        QVERIFY(QFile::link(QStringLiteral("a b.txt"), folder + QStringLiteral("/soft")));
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
        QCOMPARE(treeOf(arrived), treeOf(folder));
        struct stat first {}, second {};
        QCOMPARE(::stat(QFile::encodeName(arrived + QStringLiteral("/a b.txt")).constData(), &first), 0);
        QCOMPARE(::stat(QFile::encodeName(arrived + QStringLiteral("/hard")).constData(), &second), 0);
        QCOMPARE(first.st_ino, second.st_ino);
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
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/closed"), {}));
        const QStringList tempsBefore = accountTempFolders();
        openPanel();
        widget->state()->downFolder(folder);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Failed);
        QTRY_VERIFY(toasted(QStringLiteral("文件下载失败")));
        QVERIFY(task->isUnfinished());
        QTest::qWait(500);
        QCOMPARE(task->status.value(), int(FileManager::Failed));
        QCOMPARE(accountTempFolders(), tempsBefore);
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("/partly")));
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
        const int opensBefore = int(peer.sftpLogText().count(QStringLiteral("bulky.tar.gz")));
        openPanel();
        widget->state()->downFolder(folder);
        QCOMPARE(lastTask()->status.value(), int(FileManager::Compressing));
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
        QVERIFY(QCoro::waitFor(fixture.configs->updateConfig(ConfigKeys::sftpDownloadPath(), QString())).ok());
        QFile file(dir + QStringLiteral("/plain.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain");
        file.close();
        openPanel(false);
        QTest::qWait(300);
        QCOMPARE(widget->state()->downloadPath, QString());
        const QString fallback = ConfigState::getDownLoadPath();
        QVERIFY(fallback.endsWith(QStringLiteral("TavrixDownload")));
        QCOMPARE(widget->state()->effectiveDownloadPath(), fallback);
        widget->state()->downloadEntryFile(QStringLiteral("plain.txt"));
        waitForStatus(lastTask(), FileManager::Done);
        QCOMPARE(sha256Of(fallback + QStringLiteral("/plain.txt")), sha256Of(dir + QStringLiteral("/plain.txt")));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("plain.txt"))));
    }
};

QTEST_MAIN(TestSftpTransfers)
#include "tst_sftptransfers.moc"
