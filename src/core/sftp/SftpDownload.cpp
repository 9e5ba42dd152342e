#include "SftpTransfers.h"
#include "SftpTransferSteps.h"

#include "core/common/util/FileUtil.h"
#include "core/sftp/DownloadPlacement.h"
#include "core/sftp/FileManager.h"
#include "platform/codec/WireText.h"
#include "platform/ssh/SftpClient.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// A file's download: placed in the download folder under a name the user is asked about
// when it is taken.
namespace tavrix::SftpTransfers {

// What the user answered about the file at a taken name, and which file that was: the
// answer holds for that file only.
struct AskedAbout {
    ExistingFileAnswer answer = ExistingFileAnswer::KeepBoth;
    std::optional<DownloadPlacement::LocalIdentity> shown;
};

QCoro::Task<AskedAbout> askAboutExisting(std::shared_ptr<SftpQuestions> asker, QString folder, QString name,
                                         SftpFileFacts theirs)
{
    const std::optional<DownloadPlacement::LocalFile> mine = DownloadPlacement::localFile(QDir(folder).filePath(name));
    SftpConflict conflict{name, folder, mine ? mine->facts : SftpFileFacts{}, std::move(theirs)};
    QCoro::Task<ExistingFileAnswer> asking = asker->existingFile(std::move(conflict));
    AskedAbout asked;
    asked.answer = co_await std::move(asking);
    if (mine)
        asked.shown = mine->identity;
    co_return asked;
}

QCoro::Task<void> download(std::shared_ptr<FileManager> task, QString downloadFolder, DownloadHooks hooks)
{
    task->name = codec::WireText::shown(task->name, hooks.encoding);
    const std::optional<QString> safeName = safeFileName(task->name);
    const Result<QString> placed = DownloadPlacement::finalPath(downloadFolder, task->name);
    if (!safeName || !placed) {
        failTask(task, downloadFailedTitle(), placed ? QStringLiteral("无效的文件名: ") + task->name : placed.error().message);
        co_return;
    }
    const QString finalPath = placed.value();
    task->name = *safeName;
    QCoro::Task<Result<void>> making = ensureDirectoryExists(downloadFolder);
    const Result<void> made = co_await std::move(making);
    if (!made) {
        failTask(task, downloadFailedTitle(), made.error().message);
        co_return;
    }
    QCoro::Task<Result<OpenedRemote>> opening = openRemote(task);
    Result<OpenedRemote> opened = co_await std::move(opening);
    if (task->isCancelled())
        co_return;
    if (!opened) {
        failTask(task, downloadFailedTitle(), opened.error().message);
        co_return;
    }
    const SftpFileFacts theirs = remoteFacts(opened->attributes);
    const std::shared_ptr<SftpQuestions> asker = askerOf(hooks);

    // A name the user has is asked about before a byte moves; while the question is open
    // nothing is written.
    std::optional<ExistingFileAnswer> answer;
    std::optional<DownloadPlacement::LocalIdentity> shown;
    if (DownloadPlacement::occupied(finalPath)) {
        QCoro::Task<AskedAbout> asking = askAboutExisting(asker, downloadFolder, *safeName, theirs);
        const AskedAbout asked = co_await std::move(asking);
        if (task->isCancelled())
            co_return;
        if (asked.answer == ExistingFileAnswer::Skip) {
            dropTask(task, hooks, QStringLiteral("Skipped the download of ") + task->target.value() + QStringLiteral(": kept ") + finalPath);
            co_return;
        }
        answer = asked.answer;
        shown = asked.shown;
    }

    Result<std::pair<QString, std::unique_ptr<QFile>>> part = DownloadPlacement::newPartFile(downloadFolder, *safeName);
    if (!part) {
        failTask(task, downloadFailedTitle(), part.error().message);
        co_return;
    }
    const QString partPath = part->first;
    QCoro::Task<Result<qint64>> fetching = fetchOpened(task, std::move(opened->file), *theirs.size, std::move(part->second));
    const Result<qint64> fetched = co_await std::move(fetching);
    if (task->isCancelled() || !fetched) {
        // The part file is ours alone; nothing of it is worth keeping.
        co_await removeLocal(partPath, false);
        if (!task->isCancelled())
            failTask(task, downloadFailedTitle(), fetched.error().message);
        co_return;
    }

    // The finished file takes its name only now, and only a free name unless the user
    // said to replace the very file the question showed: one that appeared meanwhile, or
    // changed or was put in place of the one shown, is asked about anew.
    QString placedAt;
    for (;;) {
        if (answer == ExistingFileAnswer::Replace) {
            if (stillShown(finalPath, shown)) {
                const Result<void> replaced = DownloadPlacement::moveReplacing(partPath, finalPath);
                if (!replaced) {
                    co_await removeLocal(partPath, false);
                    failTask(task, downloadFailedTitle(), replaced.error().message);
                    co_return;
                }
                placedAt = finalPath;
                break;
            }
            if (DownloadPlacement::occupied(finalPath))
                qDebug().noquote() << "The file answered about changed during the download, asking again:" << finalPath;
            else
                answer.reset(); // gone: the name is taken below while it is free
        }
        if (answer == ExistingFileAnswer::KeepBoth) {
            const Result<QString> kept = DownloadPlacement::moveKeepingBoth(partPath, downloadFolder, *safeName, false);
            if (!kept) {
                co_await removeLocal(partPath, false);
                failTask(task, downloadFailedTitle(), kept.error().message);
                co_return;
            }
            placedAt = kept.value();
            break;
        }
        if (!answer) {
            const Result<DownloadPlacement::Moved> moved = DownloadPlacement::moveIfFree(partPath, finalPath);
            if (!moved) {
                co_await removeLocal(partPath, false);
                failTask(task, downloadFailedTitle(), moved.error().message);
                co_return;
            }
            if (moved.value() == DownloadPlacement::Moved::Done) {
                placedAt = finalPath;
                break;
            }
        }
        QCoro::Task<AskedAbout> asking = askAboutExisting(asker, downloadFolder, *safeName, theirs);
        const AskedAbout asked = co_await std::move(asking);
        answer = asked.answer;
        shown = asked.shown;
        if (task->isCancelled() || asked.answer == ExistingFileAnswer::Skip) {
            co_await removeLocal(partPath, false);
            if (!task->isCancelled())
                dropTask(task, hooks, QStringLiteral("Skipped the download of ") + task->target.value() + QStringLiteral(": kept ") + finalPath);
            co_return;
        }
    }
    task->localPath = placedAt;
    task->name = QFileInfo(placedAt).fileName();
    task->status.set(FileManager::Done);
    if (hooks.done)
        hooks.done(task);
}

} // namespace tavrix::SftpTransfers
