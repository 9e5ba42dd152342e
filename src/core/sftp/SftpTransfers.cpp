/*
 * Streams remote files into local ones, ends tasks as failed or dropped, forms server commands and
 * clears temporary files. fetch runs openRemote, which refuses a file without a size, then
 * fetchOpened, which hangs the running transfer on the task and feeds its progress back. Errors
 * return as Result values, and a caller such as downloadFolder turns them into a visible failure
 * with failTask. removeLocal does its work on the process-wide unpackPool and resumes when that
 * ends.
 */
#include "SftpTransfers.h"
#include "SftpTransferSteps.h"

#include "core/common/util/ShellWord.h"
#include "core/common/util/Toast.h"
#include "core/sftp/DownloadPlacement.h"
#include "core/sftp/FileManager.h"
#include "core/sftp/SftpFileRules.h"
#include "platform/codec/WireText.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshConnection.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// The steps the uploads, the downloads and the folder downloads share (SftpUpload.cpp,
// SftpDownload.cpp, SftpFolderDownload.cpp), and the public helpers of the transfers.
namespace tavrix::SftpTransfers {

const QString &uploadFailedTitle()
{
    static const QString title = QStringLiteral("文件上传失败");
    return title;
}

const QString &downloadFailedTitle()
{
    static const QString title = QStringLiteral("文件下载失败");
    return title;
}

// An upload that could not start stays "created", as its row has always shown it.
void failTask(const std::shared_ptr<FileManager> &task, const QString &title, const QString &why, int status)
{
    task->flushProgress();
    task->errorText = why;
    task->status.set(status);
    qWarning().noquote() << title + QStringLiteral(": ") + task->title() + QStringLiteral(": ") + why;
    showToastFlat(title, why, ToastKind::Warning);
}

QCoro::Task<Result<OpenedRemote>> openRemote(std::shared_ptr<FileManager> task)
{
    const std::shared_ptr<SftpClient> client = task->sftpClient;
    if (!client)
        co_return makeError(Error::Kind::Network, QStringLiteral("未连接"));
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(task->target.value(), SftpOpenFlag::Read);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (!opened)
        co_return opened.error();
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    // Asked of the open handle, not the path, so the size belongs to the file that will be read
    // even if another takes its path meanwhile.
    QCoro::Task<Result<SftpAttributes>> stating = remote->fstat();
    const Result<SftpAttributes> attributes = co_await std::move(stating);
    if (!attributes)
        co_return attributes.error();
    // fetch dereferences the size without a check and relies on this; an empty file has a size of
    // 0 and passes.
    if (!attributes->size)
        co_return makeError(Error::Kind::Remote, QStringLiteral("服务器没有给出文件大小"));
    co_return OpenedRemote{std::move(remote), attributes.value()};
}

// Streams the opened remote file into sink; the bytes received or why not.
QCoro::Task<Result<qint64>> fetchOpened(std::shared_ptr<FileManager> task, std::unique_ptr<SftpFile> remote,
                                        qint64 size, std::unique_ptr<QFile> sink)
{
    // A task cancelled while the file was being opened must stop here, or it would be set to
    // Running and start downloading.
    if (task->isCancelled())
        co_return makeError(Error::Kind::Cancelled, QStringLiteral("aborted"));
    task->total.set(size);
    task->status.set(FileManager::Running);
    task->sftpFileWriter = remote->download(std::move(sink));
    // The task keeps the transfer, so a shared_ptr captured in the connection would make the two
    // keep each other alive. As the context object, the task also ends the connection when it is
    // destroyed.
    FileManager *raw = task.get();
    QObject::connect(task->sftpFileWriter.get(), &SftpTransfer::progress, raw,
                     [raw](qint64 bytes) { raw->reportProgress(bytes); });
    QCoro::Task<Result<qint64>> waiting = task->sftpFileWriter->wait();
    const Result<qint64> moved = co_await std::move(waiting);
    task->flushProgress();
    if (moved)
        task->setProgress(moved.value());
    co_return moved;
}

// Streams the remote file task.target into sink.
QCoro::Task<Result<qint64>> fetch(std::shared_ptr<FileManager> task, std::unique_ptr<QFile> sink)
{
    QCoro::Task<Result<OpenedRemote>> opening = openRemote(task);
    Result<OpenedRemote> opened = co_await std::move(opening);
    if (!opened)
        co_return opened.error();
    const qint64 size = qint64(*opened->attributes.size);
    QCoro::Task<Result<qint64>> fetching = fetchOpened(task, std::move(opened->file), size, std::move(sink));
    Result<qint64> fetched = co_await std::move(fetching);
    co_return fetched;
}

SftpFileFacts remoteFacts(const SftpAttributes &attributes)
{
    SftpFileFacts facts;
    if (attributes.size)
        facts.size = qint64(*attributes.size);
    if (attributes.modifyTime)
        facts.modified = QDateTime::fromSecsSinceEpoch(qint64(*attributes.modifyTime));
    return facts;
}

std::shared_ptr<SftpQuestions> askerOf(const DownloadHooks &hooks)
{
    // Callers can use the result without a null check: when the hooks bring no asker, this one
    // shared SftpQuestions answers by itself.
    static const std::shared_ptr<SftpQuestions> nobody = std::make_shared<SftpQuestions>();
    return hooks.questions ? hooks.questions : nobody;
}

// The user kept what was there: nothing was downloaded, and the row goes.
void dropTask(const std::shared_ptr<FileManager> &task, const DownloadHooks &hooks, const QString &why)
{
    qDebug().noquote() << why;
    task->status.set(FileManager::Cancelled);
    if (hooks.dropped)
        hooks.dropped(task);
}

// What mktemp printed, when it is one absolute folder path and nothing else.
std::optional<QString> madeTempFolder(const Result<SshExecResult> &made)
{
    // exitStatus is optional, and an empty one differs from 0, so a command that ended without a
    // status counts as failed.
    if (!made || made->exitStatus != 0)
        return std::nullopt;
    // As the server's bytes: the folder is named back to it in commands.
    const QString folder = codec::WireText::fromBytes(made->output).trimmed();
    // This path later goes to rm -rf, so the bare root is refused. Output with a second line is
    // refused too, since merged stderr can add a warning after the path.
    if (!folder.startsWith(u'/') || folder == QLatin1String("/") || folder.contains(u'\n'))
        return std::nullopt;
    return folder;
}

QCoro::Task<void> removeServerFolder(std::shared_ptr<SshConnection> ssh, QString folder)
{
    QCoro::Task<Result<SshExecResult>> removing = ssh->exec(QStringLiteral("rm -rf -- ") + shellWord(folder), SshStderr::Merge);
    const Result<SshExecResult> removed = co_await std::move(removing);
    if (!removed || removed->exitStatus != 0)
        qWarning().noquote() << "Cannot remove the server's temporary folder" << folder << ":"
                             << (removed ? QString::fromUtf8(removed->output) : removed.error().message);
}

QThreadPool &unpackPool()
{
    // Threads of their own: an unpacking thread gets a working folder of its own.
    static QThreadPool *pool = [] {
        // Never deleted, so no ~QThreadPool runs at exit to wait for unfinished jobs. A third job
        // queues until one of the two threads is free.
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

QCoro::Task<void> removeLocal(QString path, bool folder)
{
    QFuture<bool> removing = QtConcurrent::run(&unpackPool(), [path, folder] {
        return folder ? QDir(path).removeRecursively() : QFile::remove(path);
    });
    const bool removed = co_await std::move(removing);
    if (!removed && DownloadPlacement::occupied(path))
        qWarning().noquote() << "Cannot remove" << path;
}

std::optional<qint64> UnpackLimits::capFor(qint64 archiveBytes, qint64 freeBytes) const
{
    const qint64 room = freeBytes - freeSpaceMargin;
    if (room <= 0)
        return std::nullopt;
    // Comparing against the quotient avoids overflow in archiveBytes * archiveRatio, and the max
    // with 1 avoids dividing by zero.
    const qint64 relative = archiveBytes > std::numeric_limits<qint64>::max() / std::max<qint64>(archiveRatio, 1)
                              ? std::numeric_limits<qint64>::max()
                              : archiveBytes * archiveRatio;
    // With a ratio of 100, a floor of 500 MB and 300 MB of room, a 2 MB archive gives 200 MB, is
    // raised to 500 and then cut to 300: free space has the last word.
    return std::min(std::max(relative, floorBytes), room);
}

std::pair<QString, QString> parentAndName(const QString &remotePath)
{
    QString trimmed = remotePath;
    // "/srv/data/" has to lose its last slash first or the name would come out empty; it gives
    // "/srv" and "data". The root alone gives "/" and an empty name.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return {RemotePath::parent(trimmed), trimmed.mid(trimmed.lastIndexOf(u'/') + 1)};
}

QString localBaseName(const QString &localPath)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max(localPath.lastIndexOf(u'/'), localPath.lastIndexOf(u'\\'));
#else
    const qsizetype cut = localPath.lastIndexOf(u'/');
#endif
    return localPath.mid(cut + 1);
}

QString archiveCommand(const QString &archivePath, const QString &parent, const QString &name)
{
    QString folder = parent;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // With -C the entries start at the folder's own name instead of its full server path, and "--"
    // keeps a name such as "-x" from being read as an option.
    return QStringLiteral("tar -czf ") + shellWord(archivePath) + QStringLiteral(" -C ") + shellWord(folder)
         + QStringLiteral(" -- ") + shellWord(name);
}

// Whether the file at path is still the one the user was shown.
bool stillShown(const QString &path, const std::optional<DownloadPlacement::LocalIdentity> &shown)
{
    const std::optional<DownloadPlacement::LocalFile> now = DownloadPlacement::localFile(path);
    // False also when the file has gone or none was shown, so mergeFile then checks whether the
    // name is occupied before moving anything.
    return now && shown && now->identity == *shown;
}

} // namespace tavrix::SftpTransfers
