// Editing a remote file of the SFTP panel in a local copy.
#include "SftpWidget.h"

#include "core/common/util/ErrorLog.h"
#include "core/common/util/FileUtil.h"
#include "core/common/util/Toast.h"
#include "core/model/sftp_models/SftpFileRules.h"
#include "core/model/term/EditCopies.h"
#include "core/model/term/TermModel.h"
#include "core/model/term/WatchFiles.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/process/ExternalPrograms.h"
#include "platform/ssh/SftpClient.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace tavrix {

namespace sftp_edit {

// A fresh owner-only file beside the copy for the download: exclusive, so never through a
// symbolic link or into a file that was there.
Result<std::pair<QString, std::unique_ptr<QFile>>> newPartFile(const QString &copyPath)
{
    const QFileInfo copy(copyPath);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = copy.path() + QStringLiteral("/.") + copy.fileName() + u'.'
                             + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return std::pair<QString, std::unique_ptr<QFile>>(path, std::move(file));
    }
    return makeError(Error::Kind::FileSystem, QStringLiteral("无法创建文件: ") + copyPath);
}

// The backup runs on its own; the edit does not wait for it.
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

void refuseFolder(const Error &error)
{
    qWarning().noquote() << error.message;
    showToastFlat(QStringLiteral("编辑失败"), error.message, ToastKind::Warning);
}

} // namespace sftp_edit

void _SftpWidgetState::startWatching()
{
    ServiceContainer::instance().ensure<TermLogic>()->startWatching();
}

QCoro::Task<void> _SftpWidgetState::_editFile(QString name, int mode)
{
    const std::shared_ptr<TermModel> model = m_termModel;
    if (!model)
        co_return;
    // Everything the edit needs after its first wait, since the panel may be gone by then.
    const std::shared_ptr<TermState> watchState = termState;
    const QDateTime now = wallClock ? wallClock() : QDateTime::currentDateTime();
    const std::function<Result<void>(const QString &)> openCopy =
        openDefault ? openDefault : std::function<Result<void>(const QString &)>(&openWithDefaultProgram);
    QPointer<_SftpWidgetState> self = this;
    const std::function<void(const QString &)> say = [self](const QString &line) {
        if (self)
            self->print(line);
        else
            qDebug().noquote() << line;
    };

    const QString remotePath = RemotePath::join(pathText(), name).replace(u'\\', u'/');
    const QString hostId = model->host ? model->host->id : QString();
    const QString editFolder = EditCopies::editFolder();
    say(remotePath);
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
    const std::optional<QString> copyPath = safeChildPath(copyFolder, name);
    if (!copyPath) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, QStringLiteral("不能用作文件名"));
        co_return;
    }

    const std::shared_ptr<SftpClient> client = model->sftpClient();
    if (!client) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, QStringLiteral("未连接"));
        co_return;
    }
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(remotePath, SftpOpenFlag::Read);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (!opened) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, opened.error().message);
        co_return;
    }
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    QCoro::Task<Result<SftpAttributes>> stating = remote->fstat();
    const Result<SftpAttributes> attributes = co_await std::move(stating);
    if (!attributes) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, attributes.error().message);
        co_return;
    }
    if (!EditCopies::fitsSizeBound(attributes->size)) {
        QCoro::Task<Result<void>> closing = remote->close();
        co_await std::move(closing);
        showToastFlat(QStringLiteral("提示"), QStringLiteral("文件内容大于10M，请下载后打开"), ToastKind::Warning);
        co_return;
    }

    // The download lands in a new file of its own and replaces the copy only when complete.
    auto part = sftp_edit::newPartFile(*copyPath);
    if (!part) {
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, part.error().message);
        co_return;
    }
    const QString partPath = part->first;
    const std::unique_ptr<SftpTransfer> transfer = remote->download(std::move(part->second));
    QCoro::Task<Result<qint64>> waiting = transfer->wait();
    const Result<qint64> moved = co_await std::move(waiting);
    if (!moved) {
        QFile::remove(partPath);
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, moved.error().message);
        co_return;
    }
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(*copyPath).constData()) != 0) {
        QFile::remove(partPath);
        sftp_edit::reportEditFailure(QStringLiteral("Editing ") + remotePath, QStringLiteral("无法写入 ") + *copyPath);
        co_return;
    }
    const QDateTime downloaded = QFileInfo(*copyPath).lastModified();
    // The server has what was just downloaded: an entry of this copy must not write it back.
    std::shared_ptr<WatchFiles> registered;
    for (const std::shared_ptr<WatchFiles> &entry : watchState->watchFiles) {
        if (entry->localPath == *copyPath) {
            registered = entry;
            entry->lastModified = downloaded;
        }
    }

    sftp_edit::backUp(*copyPath, EditCopies::backupPath(*copyPath, now));

    if (mode == WatchFiles::OpenInEditor) {
        QWidget *window = AppContext::mainWindow();
        showNewDialog(new TermEditor(*copyPath), int((window ? window->width() : 1000) * 0.8));
    } else if (Result<void> started = openCopy(*copyPath); !started) {
        sftp_edit::reportEditFailure(QStringLiteral("Opening ") + *copyPath, started.error().message);
        co_return;
    }

    if (!registered)
        watchState->watchFiles.append(std::make_shared<WatchFiles>(
            WatchFiles{remotePath, *copyPath, mode, downloaded, model->tabKey, hostId}));
}

} // namespace tavrix
