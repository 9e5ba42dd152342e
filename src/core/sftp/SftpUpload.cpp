#include "SftpTransfers.h"
#include "SftpTransferSteps.h"

#include "core/sftp/FileManager.h"
#include "platform/ssh/SftpClient.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

// An upload: a local file into the server's folder.
namespace tavrix::SftpTransfers {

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
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(remotePath, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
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

} // namespace tavrix::SftpTransfers
