#include "SftpTransfers.h"
#include "SftpTransferSteps.h"

#include "core/common/util/FileUtil.h"
#include "core/common/util/Toast.h"
#include "core/sftp/DownloadPlacement.h"
#include "core/sftp/FileManager.h"
#include "platform/codec/WireText.h"
#include "platform/common/LocalNames.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshConnection.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// A folder's download: packed on the server, fetched as one archive, unpacked within the
// limits beside the target and merged into place, asking when a name is taken.
namespace tavrix::SftpTransfers {

QCoro::Task<Result<TarGzExtractor::Outcome>> extractTarGz(QString archive, QString outputFolder, QString topFolder,
                                                          qint64 maxTotalBytes, QString encoding)
{
    qDebug().noquote() << QStringLiteral("开始解压，文件路径:") + archive + QStringLiteral(",输出路径: ") + outputFolder;
    QFuture<Result<TarGzExtractor::Outcome>> running = QtConcurrent::run(&unpackPool(), [archive, outputFolder, topFolder, maxTotalBytes, encoding] {
        TarGzExtractor::Options options;
        options.segmentRule = [encoding](const QString &segment) {
            return safeFileName(codec::WireText::shown(segment, encoding));
        };
        options.topFolder = topFolder;
        options.maxTotalBytes = maxTotalBytes;
        return TarGzExtractor::extract(archive, outputFolder, options);
    });
    Result<TarGzExtractor::Outcome> outcome = co_await std::move(running);
    co_return outcome;
}

// What a merge did, for the line at its end.
struct MergeCount {
    int moved = 0;
    int replaced = 0;
    int kept = 0;
    std::optional<MergeFileAnswer> forAll;
};

// A file of the merge whose name the user's folder has: asked about (or answered by an
// earlier "all"). A "replace" holds for the file the question showed; one that changed
// meanwhile is asked about again, and one that went leaves the name free.
QCoro::Task<void> mergeFile(QString source, QString target, QString name, QString to,
                            std::shared_ptr<FileManager> task, std::shared_ptr<SftpQuestions> asker,
                            std::shared_ptr<MergeCount> count)
{
    for (;;) {
        MergeFileAnswer answer = count->forAll.value_or(MergeFileAnswer::Skip);
        const bool askedNow = !count->forAll;
        std::optional<DownloadPlacement::LocalIdentity> shown;
        if (askedNow) {
            const std::optional<DownloadPlacement::LocalFile> mine = DownloadPlacement::localFile(target);
            SftpConflict conflict{name, to, mine ? mine->facts : SftpFileFacts{},
                                  DownloadPlacement::localFacts(source).value_or(SftpFileFacts{})};
            QCoro::Task<MergeFileAnswer> asking = asker->mergeFile(std::move(conflict));
            answer = co_await std::move(asking);
            if (answer == MergeFileAnswer::ReplaceAll || answer == MergeFileAnswer::SkipAll)
                count->forAll = answer;
            if (mine)
                shown = mine->identity;
        }
        if (task->isCancelled())
            co_return;
        if (answer != MergeFileAnswer::Replace && answer != MergeFileAnswer::ReplaceAll) {
            ++count->kept;
            co_return;
        }
        if (askedNow && !stillShown(target, shown)) {
            if (DownloadPlacement::occupied(target)) {
                // Asked again about what is there now; an "all" given for the file that
                // changed is not taken for its successor.
                qDebug().noquote() << "The file answered about changed while merging, asking again:" << target;
                if (count->forAll == answer)
                    count->forAll.reset();
                continue;
            }
            const Result<DownloadPlacement::Moved> moved = DownloadPlacement::moveIfFree(source, target);
            if (moved && moved.value() == DownloadPlacement::Moved::Done) {
                ++count->moved;
                co_return;
            }
            if (moved)
                continue;
            qWarning().noquote() << moved.error().message;
            ++count->kept;
            co_return;
        }
        if (const Result<void> replaced = DownloadPlacement::moveReplacing(source, target); replaced) {
            ++count->replaced;
        } else {
            qWarning().noquote() << replaced.error().message;
            ++count->kept;
        }
        co_return;
    }
}

// Moves what is in from into the user's folder to: what is free moves in, a file of the
// same name is asked about (or answered by an earlier "all"), a folder goes into its
// namesake. A file and a folder of one name are never merged: the user's stays.
QCoro::Task<void> mergeInto(QString from, QString to, std::shared_ptr<FileManager> task,
                            std::shared_ptr<SftpQuestions> asker, std::shared_ptr<MergeCount> count)
{
    const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
    for (const QString &name : names) {
        if (task->isCancelled())
            co_return;
        const QString source = QDir(from).filePath(name);
        const QString target = QDir(to).filePath(name);
        const bool sourceIsFolder = DownloadPlacement::isRealFolder(source);
        if (sourceIsFolder && DownloadPlacement::isRealFolder(target)) {
            QCoro::Task<void> deeper = mergeInto(source, target, task, asker, count);
            co_await std::move(deeper);
            continue;
        }
        const Result<DownloadPlacement::Moved> moved = DownloadPlacement::moveIfFree(source, target);
        if (!moved) {
            ++count->kept;
            qWarning().noquote() << moved.error().message;
            continue;
        }
        if (moved.value() == DownloadPlacement::Moved::Done) {
            ++count->moved;
            continue;
        }
        if (sourceIsFolder || DownloadPlacement::isRealFolder(target)) {
            ++count->kept;
            qWarning().noquote() << "Kept" << target << ": a file and a folder of one name are not merged";
            continue;
        }
        QCoro::Task<void> settling = mergeFile(source, target, name, to, task, asker, count);
        co_await std::move(settling);
    }
}

// The console line, and for the user a toast, of what the unpacking left out.
void reportLeftOut(const QString &folderName, const TarGzExtractor::Outcome &outcome, const MergeCount &merge)
{
    const int notPlain = int(outcome.notPlain.size());
    const int outside = int(outcome.skipped.size());
    const int clashed = int(outcome.clashed.size());
    QString line = QStringLiteral("Folder %1: %2 entries unpacked, %3 links or special files skipped, %4 entries "
                                  "outside the folder refused, %5 files whose local name another took skipped")
                       .arg(folderName)
                       .arg(outcome.entries)
                       .arg(notPlain)
                       .arg(outside)
                       .arg(clashed);
    if (merge.moved + merge.replaced + merge.kept > 0)
        line += QStringLiteral("; merged: %1 added, %2 replaced, %3 kept as they were")
                    .arg(merge.moved)
                    .arg(merge.replaced)
                    .arg(merge.kept);
    qDebug().noquote() << line;
    QStringList parts;
    if (notPlain)
        parts.append(QStringLiteral("跳过了 %1 个链接或特殊文件（只保留普通文件和文件夹）").arg(notPlain));
    if (outside)
        parts.append(QStringLiteral("拒绝了 %1 个不在该文件夹中的条目").arg(outside));
    if (clashed)
        parts.append(QStringLiteral("跳过了 %1 个在本机与另一文件同名的文件").arg(clashed));
    if (!parts.isEmpty())
        showToastFlat(QStringLiteral("文件夹已下载"), folderName + QStringLiteral(": ") + parts.join(QStringLiteral("；")),
                      ToastKind::Warning);
}

QCoro::Task<void> downloadFolder(std::shared_ptr<FileManager> task, std::shared_ptr<SshConnection> ssh,
                                 QString remoteFolder, QString downloadFolder, DownloadHooks hooks)
{
    // parent and name address the server's folder; shownName is what the local one is named.
    const auto [parent, name] = parentAndName(remoteFolder);
    const QString shownName = codec::WireText::shown(name, hooks.encoding);
    const std::optional<QString> safeName = safeFileName(shownName);
    if (!ssh || !safeName) {
        failTask(task, downloadFailedTitle(), ssh ? QStringLiteral("无效的文件夹名: ") + shownName : QStringLiteral("未连接"));
        co_return;
    }
    // A name this file system cannot hold is refused before anything is packed.
    const Result<QString> placed = DownloadPlacement::finalPath(downloadFolder, shownName);
    if (!placed) {
        failTask(task, downloadFailedTitle(), placed.error().message);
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
    const QString archiveName = shownName + QStringLiteral(".tar.gz");
    // The folder is ours alone, so any name is free there; one the server's file system
    // takes (a folder name near the limit leaves no room for ".tar.gz").
    const QString serverArchive = *serverFolder + u'/' + LocalNames::fitted({}, shownName, QStringLiteral(".tar.gz"));
    QCoro::Task<Result<SshExecResult>> packing = ssh->exec(archiveCommand(serverArchive, parent, name), SshStderr::Merge);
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
    Result<std::pair<QString, std::unique_ptr<QFile>>> local = ensured ? DownloadPlacement::newPartFile(downloadFolder, *safeName + QStringLiteral(".tar.gz"))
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
    if (task->isCancelled() || !fetched) {
        co_await removeLocal(localArchive, false);
        if (!task->isCancelled())
            failTask(task, downloadFailedTitle(), fetched.error().message);
        co_return;
    }

    // Unpacked first into a new folder of ours: the user's files are not touched until
    // the folder is whole and its place is settled.
    const Result<QString> privateFolder = DownloadPlacement::newPrivateFolder(downloadFolder, *safeName);
    if (!privateFolder) {
        failTask(task, downloadFailedTitle(), privateFolder.error().message + QStringLiteral(" (") + localArchive + u')');
        co_return;
    }
    const QString unpackFolder = privateFolder.value();
    const std::optional<qint64> cap = hooks.limits.capFor(QFileInfo(localArchive).size(), QStorageInfo(downloadFolder).bytesAvailable());
    if (!cap) {
        co_await removeLocal(unpackFolder, true);
        failTask(task, downloadFailedTitle(),
                 QStringLiteral("下载目录所在磁盘空间不足，无法解压 (") + localArchive + u')');
        co_return;
    }
    QCoro::Task<Result<TarGzExtractor::Outcome>> unpacking = extractTarGz(localArchive, unpackFolder, *safeName, *cap, hooks.encoding);
    const Result<TarGzExtractor::Outcome> unpacked = co_await std::move(unpacking);
    if (!unpacked) {
        // What was unpacked goes; the archive stays, so what could not be unpacked is not lost.
        co_await removeLocal(unpackFolder, true);
        failTask(task, downloadFailedTitle(), unpacked.error().message + QStringLiteral(" (") + localArchive + u')');
        co_return;
    }
    co_await removeLocal(localArchive, false);
    const QString unpackedTop = QDir(unpackFolder).filePath(*safeName);
    if (task->isCancelled() || !DownloadPlacement::isRealFolder(unpackedTop)) {
        co_await removeLocal(unpackFolder, true);
        if (!task->isCancelled())
            failTask(task, downloadFailedTitle(), QStringLiteral("压缩包中没有文件夹 ") + *safeName);
        co_return;
    }

    const QString target = QDir(downloadFolder).filePath(*safeName);
    auto merged = std::make_shared<MergeCount>();
    QString placedAt;
    const Result<DownloadPlacement::Moved> moved = DownloadPlacement::moveIfFree(unpackedTop, target);
    if (!moved) {
        co_await removeLocal(unpackFolder, true);
        failTask(task, downloadFailedTitle(), moved.error().message);
        co_return;
    }
    if (moved.value() == DownloadPlacement::Moved::Done) {
        placedAt = target;
    } else {
        const std::shared_ptr<SftpQuestions> asker = askerOf(hooks);
        SftpConflict conflict{*safeName, downloadFolder,
                              DownloadPlacement::localFacts(target).value_or(SftpFileFacts{}), SftpFileFacts{}};
        QCoro::Task<ExistingFolderAnswer> asking = asker->existingFolder(std::move(conflict));
        ExistingFolderAnswer answer = co_await std::move(asking);
        if (task->isCancelled() || answer == ExistingFolderAnswer::Cancel) {
            co_await removeLocal(unpackFolder, true);
            if (!task->isCancelled())
                dropTask(task, hooks, QStringLiteral("Kept the folder ") + target + QStringLiteral(" as it was"));
            co_return;
        }
        // A file or a link of that name is no folder to merge into.
        if (answer == ExistingFolderAnswer::Merge && !DownloadPlacement::isRealFolder(target))
            answer = ExistingFolderAnswer::KeepBoth;
        if (answer == ExistingFolderAnswer::Merge) {
            QCoro::Task<void> merging = mergeInto(unpackedTop, target, task, asker, merged);
            co_await std::move(merging);
            placedAt = target;
        } else {
            const Result<QString> kept = DownloadPlacement::moveKeepingBoth(unpackedTop, downloadFolder, *safeName, true);
            if (!kept) {
                co_await removeLocal(unpackFolder, true);
                failTask(task, downloadFailedTitle(), kept.error().message);
                co_return;
            }
            placedAt = kept.value();
        }
    }
    co_await removeLocal(unpackFolder, true);
    if (task->isCancelled())
        co_return;
    reportLeftOut(QFileInfo(placedAt).fileName(), unpacked.value(), *merged);
    task->localPath = placedAt;
    task->customName.set(QFileInfo(placedAt).fileName());
    task->status.set(FileManager::Done);
    if (hooks.done)
        hooks.done(task);
}

} // namespace tavrix::SftpTransfers
