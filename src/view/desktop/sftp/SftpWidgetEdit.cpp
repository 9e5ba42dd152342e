// Editing a remote file of the SFTP panel in a local copy.
#include "SftpWidget.h"

#include "core/common/util/ErrorLog.h"
#include "core/common/util/FileUtil.h"
#include "core/common/util/SafeText.h"
#include "core/common/util/Toast.h"
#include "core/session/TermModel.h"
#include "core/sftp/EditCopies.h"
#include "core/sftp/FileWatchLoop.h"
#include "core/sftp/SftpFileRules.h"
#include "core/sftp/SftpQuestions.h"
#include "core/sftp/WatchFiles.h"
#include "platform/common/Clock.h"
#include "platform/process/ExternalPrograms.h"
#include "platform/ssh/SftpClient.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/FocusReturn.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermState.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavrix {

namespace sftp_edit {

// The copy is made off the window's thread; the edit waits for it, so that the backup holds
// what was downloaded and never a first save of the user's made meanwhile.
QCoro::Task<void> backUp(QString copyPath, QString backupPath)
{
    co_await copyFile(copyPath, backupPath);
    if (QFileInfo::exists(backupPath))
        EditCopies::makeOwnerOnly(backupPath);
}

// What the edit does not handle itself goes where every uncaught error goes.
void reportEditFailure(const QString &what, const QString &why)
{
    reportUncaughtError(UncaughtErrorLabel, what + QStringLiteral(": ") + why, currentStackTrace());
}

// The terminal shown on the page that holds the panel; null when the panel has gone.
QWidget *terminalOf(QWidget *panel)
{
    for (QWidget *w = panel; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<TermPage *>(w))
            return page->currentView();
    }
    return nullptr;
}

// Opens the copy in the built-in editor (mode 1) or the system's default program. The
// editor hands the keys to keysAfter when it closes.
bool openTheCopy(int mode, const QString &copyPath, const QString &remotePath,
                 const std::function<Result<void>(const QString &)> &openCopy, QWidget *keysAfter)
{
    if (mode == WatchFiles::OpenInEditor) {
        BlurredDialog *dialog = TermEditor::open(copyPath, remotePath);
        // The file list had the focus (its menu opened the editor), and typing there after
        // the editor goes would land in the list's type-ahead search, unseen: the keys go
        // back to the terminal.
        FocusReturn::watch(dialog, keysAfter);
    } else if (Result<void> started = openCopy(copyPath); !started) {
        reportEditFailure(QStringLiteral("Opening ") + copyPath, started.error().message);
        return false;
    }
    return true;
}

void refuseFolder(const Error &error)
{
    qWarning().noquote() << error.message;
    showToastFlat(QStringLiteral("编辑失败"), error.message, ToastKind::Warning);
}

} // namespace sftp_edit

void _SftpWidgetState::startWatching()
{
    m_watchLoop->startWatching();
}

QCoro::Task<void> _SftpWidgetState::_editFile(QString name, int mode)
{
    const std::shared_ptr<TermModel> model = m_termModel;
    if (!model)
        co_return;
    // Everything the edit needs after its first wait, since the panel may be gone by then.
    const std::shared_ptr<TermState> watchState = termState;
    // The loop that writes the copy back, and whose questions are asked here too.
    const QPointer<FileWatchLoop> watchLoop = m_watchLoop;
    const QDateTime now = Clock::now();
    const std::function<Result<void>(const QString &)> openCopy = openDefault ? openDefault : std::function<Result<void>(const QString &)>(&openWithDefaultProgram);
    QPointer<_SftpWidgetState> self = this;
    const std::function<void(const QString &)> say = [self](const QString &line) {
        if (self)
            self->print(line);
        else
            qDebug().noquote() << line;
    };

    // The path as the server's bytes, joined literally like every path of the panel (a "\"
    // may be a byte of a name in the host's encoding); the copy and what the user reads
    // are named by the decoded form.
    const QString remotePath = RemotePath::join(pathText(), name);
    const QString shownPath = model->shownRemote(remotePath);
    const QString shownName = model->shownRemote(name);
    const QString hostId = model->host ? model->host->id : QString();
    const QString editFolder = EditCopies::editFolder();
    say(shownPath);
    say(editFolder);
    if (Result<void> ready = EditCopies::preparePrivateFolder(editFolder); !ready) {
        sftp_edit::refuseFolder(ready.error());
        co_return;
    }
    // Each remote folder of each host has its own subfolder, so /a/config and /b/config
    // (or one path on two hosts) never share a copy.
    const QString copyFolder = editFolder + u'/' + EditCopies::copyFolderName(hostId, RemotePath::parent(remotePath));
    if (Result<void> ready = EditCopies::preparePrivateFolder(copyFolder); !ready) {
        sftp_edit::refuseFolder(ready.error());
        co_return;
    }
    const std::optional<QString> copyPath = safeChildPath(copyFolder, shownName);
    if (!copyPath) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + shownPath, QStringLiteral("不能用作文件名"));
        co_return;
    }
    if (Result<void> fits = EditCopies::copyNameFits(QFileInfo(*copyPath).fileName()); !fits) {
        sftp_edit::refuseFolder(fits.error());
        co_return;
    }

    const std::shared_ptr<SftpClient> client = model->sftpClient();
    if (!client) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + shownPath, QStringLiteral("未连接"));
        co_return;
    }
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(remotePath, SftpOpenFlag::Read);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (!opened) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + shownPath, opened.error().message);
        co_return;
    }
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    QCoro::Task<Result<SftpAttributes>> stating = remote->fstat();
    const Result<SftpAttributes> attributes = co_await std::move(stating);
    if (!attributes) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + shownPath, attributes.error().message);
        co_return;
    }
    if (!EditCopies::fitsSizeBound(attributes->size)) {
        QCoro::Task<Result<void>> closing = remote->close();
        // Closing a handle that was only read: nothing to lose if it fails.
        (void)co_await std::move(closing);
        showToastFlat(QStringLiteral("提示"), QStringLiteral("文件内容大于10M，请下载后打开"), ToastKind::Warning);
        co_return;
    }

    std::shared_ptr<WatchFiles> registered;
    for (const std::shared_ptr<WatchFiles> &entry : watchState->watchFiles)
        if (entry->localPath == *copyPath)
            registered = entry;
    // Edits of the copy that the server has not got are not downloaded over unasked.
    const QFileInfo existing(*copyPath);
    bool savedAside = false;
    if (registered && existing.exists() && registered->holdsUnsentEdits(existing.lastModified())) {
        const std::shared_ptr<SftpQuestions> questions = watchLoop ? watchLoop->questions() : std::make_shared<SftpQuestions>();
        SftpConflict conflict;
        conflict.name = shownName;
        conflict.where = shownPath;
        conflict.local = SftpFileFacts{existing.size(), existing.lastModified()};
        conflict.remote.size = attributes->size ? std::optional<qint64>(qint64(*attributes->size)) : std::nullopt;
        if (attributes->modifyTime)
            conflict.remote.modified = QDateTime::fromSecsSinceEpoch(qint64(*attributes->modifyTime));
        QCoro::Task<ReopenAnswer> asking = questions->reopenEdited(conflict);
        const ReopenAnswer answer = co_await std::move(asking);
        if (answer != ReopenAnswer::DownloadAgain) {
            QCoro::Task<Result<void>> closing = remote->close();
            // Closing a handle that was only read: nothing to lose if it fails.
            (void)co_await std::move(closing);
            say(QStringLiteral("Kept the edited copy: ") + *copyPath);
            if (answer == ReopenAnswer::OpenMyCopy)
                sftp_edit::openTheCopy(mode, *copyPath, shownPath, openCopy,
                                       self ? sftp_edit::terminalOf(self->m_widget) : nullptr);
            co_return;
        }
        // The edits go beside the copy before the download takes its place.
        const Result<QString> aside = EditCopies::saveAside(*copyPath, now);
        if (!aside) {
            sftp_edit::reportEditFailure(QStringLiteral("Editing ") + shownPath, aside.error().message);
            co_return;
        }
        say(QStringLiteral("Saved the edited copy as ") + aside.value());
        // The copy lies in the program's cache folder, out of sight: the toast says where.
        showToastFlat(QStringLiteral("已另存你的修改"),
                      QStringLiteral("你的修改已另存为 ") + safeLine(QDir::toNativeSeparators(aside.value())),
                      ToastKind::Info, FileWatchLoop::SavedAsideToastMs);
        savedAside = true;
    }

    // The download lands in a new file of its own and replaces the copy only when complete.
    QCoro::Task<Result<QByteArray>> fetching = EditCopies::fetchInto(std::move(remote), *copyPath);
    const Result<QByteArray> fetched = co_await std::move(fetching);
    if (!fetched) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + shownPath, fetched.error().message);
        co_return;
    }
    const QDateTime downloaded = QFileInfo(*copyPath).lastModified();
    // The server has what was just downloaded: an entry of this copy must not write it back.
    if (registered) {
        registered->lastModified = downloaded;
        registered->remoteSize = attributes->size;
        registered->remoteModified = attributes->modifyTime;
        registered->remoteSha256 = fetched.value();
        registered->deferredAt = QDateTime();
    }

    // The backup is of what was downloaded; edits it replaced were saved aside already.
    if (!savedAside) {
        QCoro::Task<void> backingUp = sftp_edit::backUp(*copyPath, EditCopies::backupPath(*copyPath, now));
        co_await std::move(backingUp);
    }

    if (!sftp_edit::openTheCopy(mode, *copyPath, shownPath, openCopy,
                                self ? sftp_edit::terminalOf(self->m_widget) : nullptr))
        co_return;

    if (!registered) {
        auto entry = std::make_shared<WatchFiles>();
        entry->remotePath = remotePath;
        if (shownPath != remotePath)
            entry->shownPath = shownPath;
        entry->localPath = *copyPath;
        entry->openMode = mode;
        entry->lastModified = downloaded;
        entry->tabKey = model->tabKey;
        entry->hostId = hostId;
        entry->remoteSize = attributes->size;
        entry->remoteModified = attributes->modifyTime;
        entry->remoteSha256 = fetched.value();
        watchState->watchFiles.append(entry);
    }
}

} // namespace tavrix
