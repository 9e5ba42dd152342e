/*
 * Turns picked files, dropped files and remote entries into transfer tasks, lists them in the
 * shared TermState and passes them to SftpTransfers. Without a connection a transfer ends in a
 * printed message and no task is made. A task enters the list before its work starts, because the
 * completion check walks that list to see whether anything is left. The callbacks share ownership
 * of the TermState, so they can still update the list and announce the end after the panel has
 * closed.
 */
#include "SftpWidget.h"

#include "core/common/util/Toast.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/session/TermModel.h"
#include "core/sftp/FileManager.h"
#include "core/sftp/FileWatchLoop.h"
#include "core/sftp/SftpFileRules.h"
#include "core/sftp/SftpTransfers.h"
#include "view/desktop/term/logic/TermState.h"

#include <QFileDialog>
#include <QFileInfo>

// The transfers of the SFTP panel: making the tasks and handing them to the work that
// runs them. The work outlives the panel, so what it calls back holds the panel weakly.
namespace tavrix {

QList<std::shared_ptr<FileManager>> _SftpWidgetState::getUnfinishedTasks() const
{
    QList<std::shared_ptr<FileManager>> unfinished;
    for (const std::shared_ptr<FileManager> &task : termState->fileManagers)
        if (task->isUnfinished())
            unfinished.append(task);
    return unfinished;
}

QString _SftpWidgetState::effectiveDownloadPath() const
{
    // A cleared or unread setting means the default folder, never the working folder.
    return downloadPath.isEmpty() ? ConfigState::getDownLoadPath() : downloadPath;
}

// Called for each finished transfer, but it acts only when no task in the list is unfinished: of
// three running uploads, the first two to end return in the loop and the third refreshes the panel
// and shows the toast. The list comes in as an argument because the panel may be gone, in which
// case just the refresh is skipped.
void _SftpWidgetState::taskDone(QPointer<_SftpWidgetState> state, const std::shared_ptr<TermState> &termState)
{
    for (const std::shared_ptr<FileManager> &task : termState->fileManagers)
        if (task->isUnfinished())
            return;
    if (state)
        state->_refreshFiles();
    showToastFlat(QStringLiteral("传输完毕"), QStringLiteral("所有任务已传输完毕"), ToastKind::Success);
}

void _SftpWidgetState::afterTaskStarted()
{
    // Covers a task that has already ended by the time its start returns.
    if (getUnfinishedTasks().isEmpty())
        taskDone(this, termState);
}

void _SftpWidgetState::upLoadFile()
{
    // pickFiles, when set, replaces the system's file dialog. A cancelled dialog gives an empty
    // list, so nothing is started.
    const QStringList paths = pickFiles ? pickFiles()
                                        : QFileDialog::getOpenFileNames(m_widget ? m_widget->window() : nullptr);
    for (const QString &path : paths) {
        print(QStringLiteral("Uploading file: ") + path);
        startUpload(path);
    }
}

void _SftpWidgetState::dropFiles(const QStringList &paths)
{
    droppedFiles.append(paths);
    for (const QString &path : paths) {
        print(QFileInfo(path).fileName() + QStringLiteral("---") + path);
        startUpload(path);
    }
}

void _SftpWidgetState::startUpload(const QString &path)
{
    const std::shared_ptr<SftpClient> client = m_termModel ? m_termModel->sftpClient() : nullptr;
    if (!client) {
        print(QStringLiteral("Failed to upload file: ") + path + QStringLiteral(", error: ") + QStringLiteral("未连接"));
        return;
    }
    // The panel's folder is read now and stored in the task, so moving elsewhere during the upload
    // does not change the target.
    auto task = std::make_shared<FileManager>(path, pathText(), client, FileManager::Upload);
    termState->fileManagers.append(task);
    updateFile(task);
    afterTaskStarted();
}

void _SftpWidgetState::updateFile(const std::shared_ptr<FileManager> &task)
{
    QPointer<_SftpWidgetState> self = this;
    SftpTransfers::upload(task, [self, state = termState](const std::shared_ptr<FileManager> &) {
        taskDone(self, state);
    });
}

// Gathers what a download needs from the panel, so the work itself does not have to reach back
// into it. File and folder downloads use the same set.
SftpTransfers::DownloadHooks _SftpWidgetState::downloadHooks()
{
    QPointer<_SftpWidgetState> self = this;
    SftpTransfers::DownloadHooks hooks;
    hooks.done = [self, state = termState](const std::shared_ptr<FileManager> &) { taskDone(self, state); };
    // Takes a task out of the list: the list is copied, changed and set again as a whole, so
    // observers see one change. A task that is no longer listed leaves the contents as they were.
    hooks.dropped = [state = termState](const std::shared_ptr<FileManager> &task) {
        QList<std::shared_ptr<FileManager>> left = state->fileManagers.value();
        left.removeOne(task);
        state->fileManagers.set(std::move(left));
    };
    // With a watch loop, downloads share its questions object; otherwise they get a fresh one.
    hooks.questions = m_watchLoop ? m_watchLoop->questions() : std::make_shared<SftpQuestions>();
    hooks.limits = unpackLimits;
    if (m_termModel && m_termModel->host)
        hooks.encoding = m_termModel->host->encoding;
    return hooks;
}

void _SftpWidgetState::downFile(const std::shared_ptr<FileManager> &task)
{
    SftpTransfers::download(task, effectiveDownloadPath(), downloadHooks());
}

void _SftpWidgetState::downloadEntryFile(const QString &name)
{
    const std::shared_ptr<SftpClient> client = m_termModel ? m_termModel->sftpClient() : nullptr;
    const QString remote = RemotePath::join(pathText(), name);
    if (!client) {
        print(QStringLiteral("Failed to download file: ") + remote + QStringLiteral(", error: 未连接"));
        return;
    }
    auto task = std::make_shared<FileManager>(name, remote, client, FileManager::Download);
    // Only the displayed name is converted; remote was built from the raw name and is what the
    // server is asked for.
    task->name = m_termModel->shownRemote(task->name);
    termState->fileManagers.append(task);
    downFile(task);
}

void _SftpWidgetState::downFolder(const QString &remotePath)
{
    const std::shared_ptr<SftpClient> client = m_termModel ? m_termModel->sftpClient() : nullptr;
    const std::shared_ptr<SshConnection> ssh = m_termModel ? m_termModel->sshClient() : nullptr;
    // A folder needs the SSH connection as well as the SFTP client, as both are handed on to
    // downloadFolder.
    if (!client || !ssh) {
        print(QStringLiteral("Failed to download folder: ") + remotePath + QStringLiteral(", error: 未连接"));
        return;
    }
    auto task = std::make_shared<FileManager>(QString(), QString(), client, FileManager::Download);
    // Status and name are set before the task joins the list, so a row never appears blank or in
    // another state. The constructor got empty strings, hence the custom name: the last part of
    // the remote path.
    task->status.set(FileManager::Compressing);
    task->useCustomName.set(1);
    task->customName.set(m_termModel->shownRemote(SftpTransfers::parentAndName(remotePath).second));
    termState->fileManagers.append(task);
    SftpTransfers::downloadFolder(task, ssh, remotePath, effectiveDownloadPath(), downloadHooks());
}

} // namespace tavrix
