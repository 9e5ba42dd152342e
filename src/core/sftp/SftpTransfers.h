#pragma once

#include "core/sftp/SftpQuestions.h"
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
// toast; a cancelled one stops at its next step and removes what it wrote locally.
// Nothing in the download folder is replaced unless the user said so when asked.
namespace SftpTransfers {

using TaskDone = std::function<void(const std::shared_ptr<FileManager> &task)>;

// How big a folder archive may grow when unpacked: this many times the archive's size,
// but never less than floorBytes, and never more than the download folder's disk has
// free less freeSpaceMargin.
struct UnpackLimits {
    qint64 archiveRatio = 200;
    qint64 floorBytes = qint64(1) << 30;
    qint64 freeSpaceMargin = qint64(256) << 20;

    // The cap for an archive of that size with that much free space; nothing when the
    // margin leaves no room at all.
    std::optional<qint64> capFor(qint64 archiveBytes, qint64 freeBytes) const;
};

// What a download is handed besides its task: who is told at the end, who is asked.
struct DownloadHooks {
    // The task ended done.
    TaskDone done;
    // The task ended by the user's answer with nothing downloaded (skip, cancel): it is
    // marked cancelled, and the list drops it.
    TaskDone dropped;
    // Who answers when a name is taken; without one, the base answers (keep both).
    std::shared_ptr<SftpQuestions> questions;
    UnpackLimits limits;
    // The host's encoding: a remote name that is not UTF-8 is read by it before it
    // becomes a local name (codec::WireText::shown).
    QString encoding = QStringLiteral("utf-8");
};

// Uploads task.source into the folder task.target as target + "/" + the local base name.
QCoro::Task<void> upload(std::shared_ptr<FileManager> task, TaskDone done);
// Downloads the remote file task.target into the folder as the task's name (read as
// hooks.encoding says) made safe, through a hidden part file of its own; a name that is
// taken is asked about first.
QCoro::Task<void> download(std::shared_ptr<FileManager> task, QString downloadFolder, DownloadHooks hooks);
// Packs the remote folder on the server into a fresh private temporary folder, downloads
// the archive, removes that temporary folder, unpacks the archive into a fresh private
// folder beside the target and moves the folder into place (asking when its name is taken).
QCoro::Task<void> downloadFolder(std::shared_ptr<FileManager> task, std::shared_ptr<SshConnection> ssh,
                                 QString remoteFolder, QString downloadFolder, DownloadHooks hooks);

// Unpacks on a worker thread; the entry names, read by the encoding where they are not
// UTF-8, go through safeFileName segment by segment, only topFolder (when given) is kept,
// at most maxTotalBytes.
QCoro::Task<Result<TarGzExtractor::Outcome>> extractTarGz(QString archive, QString outputFolder,
                                                          QString topFolder = {},
                                                          qint64 maxTotalBytes = std::numeric_limits<qint64>::max(),
                                                          QString encoding = QStringLiteral("utf-8"));

// The remote folder and the last segment of a remote path.
std::pair<QString, QString> parentAndName(const QString &remotePath);
// The base name of a local path: after the last "/" (and, on Windows, "\"). On Linux "\"
// is part of a file name, so it never cuts there.
QString localBaseName(const QString &localPath);
// The tar command for a folder download, every path one quoted word after "--".
QString archiveCommand(const QString &archivePath, const QString &parent, const QString &name);

} // namespace SftpTransfers
} // namespace tavrix
