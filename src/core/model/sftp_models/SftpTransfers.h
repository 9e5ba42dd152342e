#pragma once

#include "platform/archive/TarGzExtractor.h"
#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace tavrix {

class FileManager;
class SshConnection;

// The work behind the SFTP transfer tasks: uploads, downloads and folder downloads. Each
// runs as a task on the UI loop against the SFTP client the task keeps (the bytes move on
// the connection's I/O thread), so it goes on after the panel that started it is gone.
// A task that ends done calls back; one that fails is marked failed with a warning
// toast; a cancelled one stops at its next step and leaves its ".part" file.
namespace SftpTransfers {

using TaskDone = std::function<void(const std::shared_ptr<FileManager> &task)>;

// Uploads task.source into the folder task.target as target + "/" + the local base name.
QCoro::Task<void> upload(std::shared_ptr<FileManager> task, TaskDone done);
// Downloads the remote file task.target into the folder as the task's name made safe,
// through "<name>.part", renamed at its last byte.
QCoro::Task<void> download(std::shared_ptr<FileManager> task, QString downloadFolder, TaskDone done);
// Packs the remote folder on the server into a fresh private temporary folder, downloads
// the archive, removes that temporary folder and unpacks the archive into the folder.
QCoro::Task<void> downloadFolder(std::shared_ptr<FileManager> task, std::shared_ptr<SshConnection> ssh,
                                 QString remoteFolder, QString downloadFolder, TaskDone done);

// Unpacks on a worker thread; the entry names go through safeFileName segment by segment.
QCoro::Task<Result<TarGzExtractor::Outcome>> extractTarGz(QString archive, QString outputFolder);

// The remote folder and the last segment of a remote path.
std::pair<QString, QString> parentAndName(const QString &remotePath);
// The base name of a local path: after the last "/" (and, on Windows, "\"). On Linux "\"
// is part of a file name, so it never cuts there.
QString localBaseName(const QString &localPath);
// The tar command for a folder download, every path one quoted word after "--".
QString archiveCommand(const QString &archivePath, const QString &parent, const QString &name);

} // namespace SftpTransfers
} // namespace tavrix
