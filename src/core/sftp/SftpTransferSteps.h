#pragma once

#include "core/sftp/DownloadPlacement.h"
#include "core/sftp/FileManager.h"
#include "core/sftp/SftpTransfers.h"
#include "platform/common/Result.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/io/SftpTypes.h"
#include "platform/ssh/io/SshTypes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QFile;
class QThreadPool;

namespace tavrix {

class SshConnection;

// The steps the transfers share (SftpTransfers.cpp): the uploads (SftpUpload.cpp), the
// downloads of files (SftpDownload.cpp) and of folders (SftpFolderDownload.cpp). Not in
// an unnamed namespace: the coroutines keep their types in their frames, which in a unity
// batch must not hold a type of that namespace.
namespace SftpTransfers {

const QString &uploadFailedTitle();
const QString &downloadFailedTitle();

// An upload that could not start stays "created", as its row has always shown it.
void failTask(const std::shared_ptr<FileManager> &task, const QString &title, const QString &why,
              int status = FileManager::Failed);

// The remote file task.target, open for reading, with its attributes.
struct OpenedRemote {
    std::unique_ptr<SftpFile> file;
    SftpAttributes attributes;
};

QCoro::Task<Result<OpenedRemote>> openRemote(std::shared_ptr<FileManager> task);
// Streams the opened remote file into sink; the bytes received or why not.
QCoro::Task<Result<qint64>> fetchOpened(std::shared_ptr<FileManager> task, std::unique_ptr<SftpFile> remote,
                                        qint64 size, std::unique_ptr<QFile> sink);
// Streams the remote file task.target into sink.
QCoro::Task<Result<qint64>> fetch(std::shared_ptr<FileManager> task, std::unique_ptr<QFile> sink);

SftpFileFacts remoteFacts(const SftpAttributes &attributes);
std::shared_ptr<SftpQuestions> askerOf(const DownloadHooks &hooks);
// The user kept what was there: nothing was downloaded, and the row goes.
void dropTask(const std::shared_ptr<FileManager> &task, const DownloadHooks &hooks, const QString &why);

// Removing a file or folder of gigabytes can take the disk a while: not on the UI thread.
QCoro::Task<void> removeLocal(QString path, bool folder);
// What mktemp printed, when it is one absolute folder path and nothing else.
std::optional<QString> madeTempFolder(const Result<SshExecResult> &made);
QCoro::Task<void> removeServerFolder(std::shared_ptr<SshConnection> ssh, QString folder);
// The threads that unpack and remove local files.
QThreadPool &unpackPool();

// Whether the file at path is still the one the user was shown.
bool stillShown(const QString &path, const std::optional<DownloadPlacement::LocalIdentity> &shown);

} // namespace SftpTransfers

} // namespace tavrix
