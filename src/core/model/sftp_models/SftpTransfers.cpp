#include "SftpTransfers.h"

#include "core/common/util/FileUtil.h"
#include "core/common/util/ShellWord.h"
#include "core/common/util/Toast.h"
#include "core/model/sftp_models/FileManager.h"
#include "core/model/sftp_models/SftpFileRules.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshConnection.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace tavrix::SftpTransfers {

namespace {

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
void failTask(const std::shared_ptr<FileManager> &task, const QString &title, const QString &why,
              int status = FileManager::Failed)
{
    task->flushProgress();
    task->errorText = why;
    task->status.set(status);
    qWarning().noquote() << title + QStringLiteral(": ") + task->title() + QStringLiteral(": ") + why;
    showToastFlat(title, why, ToastKind::Warning);
}

// Opens path for writing as a new file: exclusive, so never through a symbolic link or
// into a file someone else holds open. A stale file of our own from an earlier attempt
// goes first (unlinking a link removes the link, not what it points at).
Result<std::unique_ptr<QFile>> openNewFile(const QString &path, bool replaceStale)
{
    if (replaceStale && (QFileInfo(path).isSymLink() || QFileInfo::exists(path)))
        QFile::remove(path);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return makeError(Error::Kind::FileSystem, QStringLiteral("无法创建文件 ") + path + QStringLiteral(": ")
                                                      + file->errorString());
    return file;
}

// Streams the remote file task.target into partPath; the bytes received or why not.
QCoro::Task<Result<qint64>> fetch(std::shared_ptr<FileManager> task, std::unique_ptr<QFile> sink)
{
    const std::shared_ptr<SftpClient> client = task->sftpClient;
    if (!client)
        co_return makeError(Error::Kind::Network, QStringLiteral("未连接"));
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(task->target.value(), SftpOpenFlag::Read);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (!opened)
        co_return opened.error();
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    QCoro::Task<Result<SftpAttributes>> stating = remote->fstat();
    const Result<SftpAttributes> attributes = co_await std::move(stating);
    if (!attributes)
        co_return attributes.error();
    if (!attributes->size)
        co_return makeError(Error::Kind::Remote, QStringLiteral("服务器没有给出文件大小"));
    if (task->isCancelled())
        co_return makeError(Error::Kind::Cancelled, QStringLiteral("aborted"));
    task->total.set(qint64(*attributes->size));
    task->status.set(FileManager::Running);
    task->sftpFileWriter = remote->download(std::move(sink));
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

// A local name no file occupies, for an archive on its way: "<name>.<random>.part".
Result<std::pair<QString, std::unique_ptr<QFile>>> uniqueArchiveFile(const QString &folder, const QString &name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
        const std::optional<QString> path = safeChildPath(folder, name + u'.' + suffix + QStringLiteral(".part"));
        if (!path)
            break;
        auto file = std::make_unique<QFile>(*path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return std::pair<QString, std::unique_ptr<QFile>>(*path, std::move(file));
    }
    return makeError(Error::Kind::FileSystem, QStringLiteral("无法在下载目录中创建临时文件: ") + folder);
}

// What mktemp printed, when it is one absolute folder path and nothing else.
std::optional<QString> madeTempFolder(const Result<SshExecResult> &made)
{
    if (!made || made->exitStatus != 0)
        return std::nullopt;
    const QString folder = QString::fromUtf8(made->output).trimmed();
    if (!folder.startsWith(u'/') || folder == QLatin1String("/") || folder.contains(u'\n'))
        return std::nullopt;
    return folder;
}

QCoro::Task<void> removeServerFolder(std::shared_ptr<SshConnection> ssh, QString folder)
{
    QCoro::Task<Result<SshExecResult>> removing =
        ssh->exec(QStringLiteral("rm -rf -- ") + shellWord(folder), SshStderr::Merge);
    const Result<SshExecResult> removed = co_await std::move(removing);
    if (!removed || removed->exitStatus != 0)
        qWarning().noquote() << "Cannot remove the server's temporary folder" << folder << ":"
                             << (removed ? QString::fromUtf8(removed->output) : removed.error().message);
}

QThreadPool &unpackPool()
{
    // Threads of their own: an unpacking thread gets a working folder of its own.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

} // namespace

std::pair<QString, QString> parentAndName(const QString &remotePath)
{
    QString trimmed = remotePath;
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
    return QStringLiteral("tar -czf ") + shellWord(archivePath) + QStringLiteral(" -C ") + shellWord(folder)
           + QStringLiteral(" -- ") + shellWord(name);
}

QCoro::Task<void> upload(std::shared_ptr<FileManager> task, TaskDone done)
{
    qDebug().noquote() << QStringLiteral("开始上传");
    const QString localPath = task->source.value();
    const QFileInfo info(localPath);
    if (info.isDir()) {
        failTask(task, uploadFailedTitle(), QStringLiteral("不能上传文件夹: ") + localPath, FileManager::Created);
        co_return;
    }
    auto local = std::make_unique<QFile>(localPath);
    if (!local->open(QIODevice::ReadOnly)) {
        failTask(task, uploadFailedTitle(), local->fileName() + QStringLiteral(": ") + local->errorString(), FileManager::Created);
        co_return;
    }
    task->total.set(local->size());
    const std::shared_ptr<SftpClient> client = task->sftpClient;
    const QString remotePath = task->target.value() + u'/' + localBaseName(localPath);
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening =
        client->open(remotePath, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (task->isCancelled())
        co_return;
    if (!opened) {
        failTask(task, uploadFailedTitle(), opened.error().message, FileManager::Created);
        co_return;
    }
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    task->status.set(FileManager::Running);
    task->sftpFileWriter = remote->upload(std::move(local));
    FileManager *raw = task.get();
    QObject::connect(task->sftpFileWriter.get(), &SftpTransfer::progress, raw,
                     [raw](qint64 bytes) { raw->reportProgress(bytes); });
    QCoro::Task<Result<qint64>> waiting = task->sftpFileWriter->wait();
    const Result<qint64> moved = co_await std::move(waiting);
    task->flushProgress();
    if (task->isCancelled())
        co_return;
    if (!moved) {
        failTask(task, uploadFailedTitle(), moved.error().message);
        co_return;
    }
    task->setProgress(moved.value());
    task->status.set(FileManager::Done);
    if (done)
        done(task);
}

QCoro::Task<void> download(std::shared_ptr<FileManager> task, QString downloadFolder, TaskDone done)
{
    const std::optional<QString> safeName = safeFileName(task->name);
    const std::optional<QString> finalPath = safeName ? safeChildPath(downloadFolder, *safeName) : std::nullopt;
    if (!finalPath) {
        failTask(task, downloadFailedTitle(), QStringLiteral("无效的文件名: ") + task->name);
        co_return;
    }
    task->name = *safeName;
    QCoro::Task<Result<void>> making = ensureDirectoryExists(downloadFolder);
    const Result<void> made = co_await std::move(making);
    if (!made) {
        failTask(task, downloadFailedTitle(), made.error().message);
        co_return;
    }
    const QString partPath = *finalPath + QStringLiteral(".part");
    Result<std::unique_ptr<QFile>> sink = openNewFile(partPath, true);
    if (!sink) {
        failTask(task, downloadFailedTitle(), sink.error().message);
        co_return;
    }
    QCoro::Task<Result<qint64>> fetching = fetch(task, std::move(sink).value());
    const Result<qint64> fetched = co_await std::move(fetching);
    if (task->isCancelled())
        co_return;
    if (!fetched) {
        failTask(task, downloadFailedTitle(), fetched.error().message);
        co_return;
    }
    // The finished file takes the name only now, so a failed or cancelled download never
    // truncates a good file of that name.
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(*finalPath).constData()) != 0) {
        failTask(task, downloadFailedTitle(), QStringLiteral("无法重命名 ") + partPath);
        co_return;
    }
    task->localPath = *finalPath;
    task->status.set(FileManager::Done);
    if (done)
        done(task);
}

QCoro::Task<Result<TarGzExtractor::Outcome>> extractTarGz(QString archive, QString outputFolder)
{
    qDebug().noquote() << QStringLiteral("开始解压，文件路径:") + archive + QStringLiteral(",输出路径: ") + outputFolder;
    QFuture<Result<TarGzExtractor::Outcome>> running = QtConcurrent::run(&unpackPool(), [archive, outputFolder] {
        return TarGzExtractor::extract(archive, outputFolder, [](const QString &segment) { return safeFileName(segment); });
    });
    Result<TarGzExtractor::Outcome> outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<void> downloadFolder(std::shared_ptr<FileManager> task, std::shared_ptr<SshConnection> ssh,
                                 QString remoteFolder, QString downloadFolder, TaskDone done)
{
    const auto [parent, name] = parentAndName(remoteFolder);
    const std::optional<QString> safeName = safeFileName(name);
    if (!ssh || !safeName) {
        failTask(task, downloadFailedTitle(), ssh ? QStringLiteral("无效的文件夹名: ") + name : QStringLiteral("未连接"));
        co_return;
    }
    // A fresh folder only this account can read, so the archive never replaces or exposes
    // a file of the user's, and an unwritable parent does not matter.
    QCoro::Task<Result<SshExecResult>> making = ssh->exec(QStringLiteral("mktemp -d"), SshStderr::Merge);
    const Result<SshExecResult> made = co_await std::move(making);
    const std::optional<QString> serverFolder = madeTempFolder(made);
    if (!serverFolder) {
        failTask(task, downloadFailedTitle(),
                 QStringLiteral("无法在服务器上创建临时目录: ")
                     + (made ? QString::fromUtf8(made->output).trimmed() : made.error().message));
        co_return;
    }
    if (task->isCancelled()) {
        co_await removeServerFolder(ssh, *serverFolder);
        co_return;
    }
    const QString archiveName = name + QStringLiteral(".tar.gz");
    const QString serverArchive = *serverFolder + u'/' + archiveName;
    QCoro::Task<Result<SshExecResult>> packing =
        ssh->exec(archiveCommand(serverArchive, parent, name), SshStderr::Merge);
    const Result<SshExecResult> packed = co_await std::move(packing);
    const QString output = packed ? QString::fromUtf8(packed->output) : packed.error().message;
    if (!output.isEmpty())
        qDebug().noquote() << output;
    // GNU tar: 1 means a file changed while it was read; the archive is still whole.
    const int exitStatus = packed && packed->exitStatus ? *packed->exitStatus : -1;
    if (exitStatus == 1)
        qWarning().noquote() << "tar reports files that changed while they were packed:" << remoteFolder;
    if (task->isCancelled() || (exitStatus != 0 && exitStatus != 1)) {
        co_await removeServerFolder(ssh, *serverFolder);
        if (!task->isCancelled())
            failTask(task, downloadFailedTitle(),
                     QStringLiteral("打包失败 (%1): ").arg(exitStatus) + output.trimmed());
        co_return;
    }
    task->source.set(archiveName);
    task->name = archiveName;
    task->target.set(serverArchive);

    QCoro::Task<Result<void>> ensuring = ensureDirectoryExists(downloadFolder);
    const Result<void> ensured = co_await std::move(ensuring);
    Result<std::pair<QString, std::unique_ptr<QFile>>> local =
        ensured ? uniqueArchiveFile(downloadFolder, *safeName + QStringLiteral(".tar.gz"))
                : Result<std::pair<QString, std::unique_ptr<QFile>>>(ensured.error());
    if (!local) {
        co_await removeServerFolder(ssh, *serverFolder);
        failTask(task, downloadFailedTitle(), local.error().message);
        co_return;
    }
    const QString localArchive = local->first;
    QCoro::Task<Result<qint64>> fetching = fetch(task, std::move(local->second));
    const Result<qint64> fetched = co_await std::move(fetching);
    co_await removeServerFolder(ssh, *serverFolder);
    if (task->isCancelled())
        co_return;
    if (!fetched) {
        failTask(task, downloadFailedTitle(), fetched.error().message);
        co_return;
    }
    QCoro::Task<Result<TarGzExtractor::Outcome>> unpacking = extractTarGz(localArchive, downloadFolder);
    const Result<TarGzExtractor::Outcome> unpacked = co_await std::move(unpacking);
    if (!unpacked) {
        // The archive stays, so what could not be unpacked is not lost.
        failTask(task, downloadFailedTitle(), unpacked.error().message + QStringLiteral(" (") + localArchive + u')');
        co_return;
    }
    // Unlinking a file of gigabytes can take the disk a while: not on the UI thread.
    QFuture<bool> removing = QtConcurrent::run(&unpackPool(), [localArchive] { return QFile::remove(localArchive); });
    co_await std::move(removing);
    if (task->isCancelled())
        co_return;
    task->localPath = QDir(downloadFolder).filePath(*safeName);
    task->status.set(FileManager::Done);
    if (done)
        done(task);
}

} // namespace tavrix::SftpTransfers
