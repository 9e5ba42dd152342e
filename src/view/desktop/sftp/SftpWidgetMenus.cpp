// The SFTP panel's two menus and its three dialogs with their server calls.
#include "SftpWidget.h"

#include "core/common/util/ErrorLog.h"
#include "core/common/util/SafeText.h"
#include "core/common/util/Toast.h"
#include "core/session/TermModel.h"
#include "core/sftp/FileItem.h"
#include "core/sftp/SftpFileRules.h"
#include "platform/ssh/SftpClient.h"
#include "view/common/DialogHelper.h"
#include "view/common/FileQuestionBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int SftpDialogWidth = 360;

// A failed server change is not the panel's to handle: it goes where every uncaught error
// goes (console and error log), and the dialog that asked for it stays as it is.
void reportSftpFailure(const QString &what, const Error &error)
{
    // The parts join into one line: "Creating the folder /srv/a" with the message "denied" is
    // logged as "Creating the folder /srv/a: denied".
    reportUncaughtError(UncaughtErrorLabel, what + QStringLiteral(": ") + error.message, currentStackTrace());
}

// Plain pointers into one widget tree, not owners: everything here hangs below content once its
// layouts are in place. body starts empty and is the slot where each dialog puts its name field or
// its question.
struct SftpDialogParts {
    QWidget *content = nullptr;
    QVBoxLayout *body = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
};

// Builds the frame the dialogs share and connects nothing: the caller fills body, shows content
// with showNewDialog() and wires both buttons. content has no parent on return, so it must be
// handed on. name becomes the object name and is read as Latin-1.
SftpDialogParts sftpDialogParts(const char *name, const QString &title, const QString &cancelText,
                                const QString &confirmText)
{
    SftpDialogParts parts;
    parts.content = new QWidget;
    parts.content->setObjectName(QLatin1String(name));
    // Passing content to the constructor installs this layout on it, so the widgets added here and
    // in the nested layouts become children of content. That is why they are created without a
    // parent and need no delete.
    auto *layout = new QVBoxLayout(parts.content);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("sftpDialogTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    // Scaled from the label's own font, so the heading follows the application font: 10 pt becomes
    // 12 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    layout->addWidget(heading);
    // Added while still empty to hold its place: whatever a caller adds later appears between the
    // heading and the button row.
    parts.body = new QVBoxLayout;
    layout->addLayout(parts.body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    parts.cancel = new QPushButton(cancelText);
    parts.cancel->setObjectName(QStringLiteral("cancelButton"));
    FileQuestionBox::makeSecondary(parts.cancel);
    parts.confirm = new QPushButton(confirmText);
    parts.confirm->setObjectName(QStringLiteral("confirmButton"));
    parts.confirm->setDefault(true);
    buttons->addWidget(parts.cancel);
    buttons->addWidget(parts.confirm);
    layout->addLayout(buttons);
    return parts;
}

// The hint is a placeholder, so text() stays empty until the user types. The emptiness checks in
// the create and rename handlers rely on this, also when the hint is the current name.
QLineEdit *sftpNameField(const QString &hint)
{
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("sftpNameField"));
    field->setPlaceholderText(hint);
    return field;
}

// The arguments are taken by value because they must live in the coroutine frame: the handler that
// starts this returns while the server call is still running, and references to its locals would
// dangle. model is held strongly for the duration, the panel weakly, so that it can close in the
// meantime.
QCoro::Task<void> sftpMakeFolder(QPointer<_SftpWidgetState> state, std::shared_ptr<TermModel> model, QString path)
{
    if (const std::shared_ptr<SftpClient> client = model->sftpClient()) {
        auto made = co_await client->mkdir(path);
        if (!made) {
            reportSftpFailure(QStringLiteral("Creating the folder ") + path, made.error());
            co_return;
        }
    }
    // Tested after the await, since the panel can have gone while the server was working. A failed
    // call has returned above and leaves the listing as it was.
    if (state)
        state->_refreshFiles();
}

// The dialog stays open until the server has answered. Success refreshes the listing and closes
// the dialog. Failure clears busy and leaves the dialog up, so the user can correct the name and
// confirm again.
QCoro::Task<void> sftpRename(QPointer<_SftpWidgetState> state, std::shared_ptr<TermModel> model, QString from,
                             QString to, QPointer<BlurredDialog> dialog, std::shared_ptr<bool> busy)
{
    if (const std::shared_ptr<SftpClient> client = model->sftpClient()) {
        auto renamed = co_await client->rename(from, to);
        if (!renamed) {
            *busy = false;
            reportSftpFailure(QStringLiteral("Renaming ") + model->shownRemote(from), renamed.error());
            co_return;
        }
    }
    if (state)
        state->_refreshFiles();
    if (dialog)
        dialog->closeDialog();
}

// A folder is listed first and goes to rmdir only when it has no children; a file goes straight to
// remove. Each early return clears busy and leaves the dialog open for another try. On success
// busy stays set, so a further press cannot start a second removal before the dialog has closed.
QCoro::Task<void> sftpRemove(QPointer<_SftpWidgetState> state, std::shared_ptr<TermModel> model, QString path,
                             bool isFolder, QPointer<BlurredDialog> dialog, std::shared_ptr<bool> busy)
{
    const std::shared_ptr<SftpClient> client = model->sftpClient();
    // Deleting without a connection counts as a failure: a network error is made up here so that
    // it takes the same reporting path as an error from the server.
    if (!client) {
        *busy = false;
        reportSftpFailure(QStringLiteral("Deleting ") + model->shownRemote(path), makeError(Error::Kind::Network, QStringLiteral("no SFTP connection")));
        co_return;
    }
    // Filled by exactly one of the two branches, so that rmdir and remove share the failure check
    // below.
    Result<void> removed;
    if (isFolder) {
        auto listed = co_await client->list(path);
        if (!listed) {
            *busy = false;
            reportSftpFailure(QStringLiteral("Listing ") + model->shownRemote(path), listed.error());
            co_return;
        }
        // One child is enough to stop here, before anything is changed on the server. This is an
        // answer for the user rather than an error, so it is shown as a toast and not sent to the
        // error log.
        if (SftpFileRules::childCount(listed.value()) > 0) {
            *busy = false;
            showToastFlat(QStringLiteral("删除失败"), QStringLiteral("该目录下存在文件，无法直接删除"), ToastKind::Warning);
            co_return;
        }
        removed = co_await client->rmdir(path);
    } else {
        removed = co_await client->remove(path);
    }
    if (!removed) {
        *busy = false;
        reportSftpFailure(QStringLiteral("Deleting ") + model->shownRemote(path), removed.error());
        co_return;
    }
    if (state)
        state->_refreshFiles();
    if (dialog)
        dialog->closeDialog();
}

} // namespace

// Shows the dialog and returns its content widget, or null when there is no model. The server call
// comes later, from the create handler through sftpMakeFolder.
QWidget *_SftpWidgetState::_createFolder()
{
    const std::shared_ptr<TermModel> model = m_termModel;
    if (!model)
        return nullptr;
    // Taken when the dialog opens: the new folder lands in the directory shown at that moment,
    // even if the panel moves on before the user confirms.
    const QString folder = pathText();
    SftpDialogParts parts = sftpDialogParts("sftpCreateFolderDialog", QStringLiteral("创建文件夹"), QStringLiteral("返回"), QStringLiteral("创建"));
    QLineEdit *field = sftpNameField(QStringLiteral("文件夹名称"));
    parts.body->addWidget(field);
    BlurredDialog *dialog = showNewDialog(parts.content, SftpDialogWidth);
    field->setFocus();
    connect(parts.cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    QPointer<_SftpWidgetState> self = this;
    // The name is read before closeDialog(), because the field belongs to the dialog being closed.
    // An empty name just closes it. The dialog does not wait for the server here, unlike in a
    // rename, so a failure shows up in the error log alone.
    auto create = [self, model, folder, field, dialog] {
        const QString name = field->text();
        dialog->closeDialog();
        if (!name.isEmpty())
            sftpMakeFolder(self, model, RemotePath::join(folder, name));
    };
    // The button and the Enter key run copies of the same handler. dialog is the context object of
    // both connections, so neither can fire once it is destroyed, which keeps the plain field and
    // dialog pointers in the handler valid.
    connect(parts.confirm, &QPushButton::clicked, dialog, create);
    connect(field, &QLineEdit::returnPressed, dialog, create);
    Q_EMIT dialogOpened(parts.content);
    return parts.content;
}

// name is the server's raw name and goes into the paths unchanged; shownRemote() serves what is
// displayed or printed. Mixing the two could address an entry that the server does not have.
QWidget *_SftpWidgetState::_rename(const QString &name)
{
    const std::shared_ptr<TermModel> model = m_termModel;
    if (!model)
        return nullptr;
    const QString folder = pathText();
    SftpDialogParts parts = sftpDialogParts("sftpRenameDialog", QStringLiteral("重命名"), QStringLiteral("返回"), QStringLiteral("重命名"));
    // The current name as the hint: a server's name, shown display-safe.
    QLineEdit *field = sftpNameField(safeLine(model->shownRemote(name)));
    parts.body->addWidget(field);
    BlurredDialog *dialog = showNewDialog(parts.content, SftpDialogWidth);
    field->setFocus();
    connect(parts.cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    QPointer<_SftpWidgetState> self = this;
    // Shared, because each connect() below stores its own copy of the handler and the coroutine
    // holds one more: a plain bool would be copied, and one holder would not see a change made by
    // another.
    auto busy = std::make_shared<bool>(false);
    auto rename = [self, model, folder, name, field, dialog = QPointer<BlurredDialog>(dialog), busy] {
        const QString newName = field->text();
        // An empty name leaves the dialog open. A second press while a rename is running is
        // dropped, so the server is not asked to rename the same entry twice.
        if (newName.isEmpty() || *busy)
            return;
        *busy = true;
        const QString from = RemotePath::join(folder, name);
        const QString to = RemotePath::join(folder, newName);
        if (self)
            self->print(model->shownRemote(from) + QStringLiteral(" -> ") + model->shownRemote(to));
        sftpRename(self, model, from, to, dialog, busy);
    };
    connect(parts.confirm, &QPushButton::clicked, parts.content, rename);
    connect(field, &QLineEdit::returnPressed, parts.content, rename);
    Q_EMIT dialogOpened(parts.content);
    return parts.content;
}

// Asks first and deletes on confirmation. isFolder decides the wording and, passed on to
// sftpRemove, the server call; it is the caller's word and is not checked here.
QWidget *_SftpWidgetState::removes(const QString &name, bool isFolder)
{
    const std::shared_ptr<TermModel> model = m_termModel;
    if (!model)
        return nullptr;
    // Fixed before the question is built, so the path the user agrees to and the path that is
    // deleted are the same, wherever the panel goes meanwhile.
    const QString path = RemotePath::join(pathText(), name);
    SftpDialogParts parts = sftpDialogParts("sftpDeleteDialog", isFolder ? QStringLiteral("删除文件夹") : QStringLiteral("删除文件"),
                                            QStringLiteral("取消"), QStringLiteral("确定"));
    auto *question = new QLabel(QStringLiteral("是否确定删除") + (isFolder ? QStringLiteral("目录") : QStringLiteral("文件"))
                                + u':' + safeLine(model->shownRemote(path)));
    question->setObjectName(QStringLiteral("sftpDeleteQuestion"));
    // The path holds names from the server. Without plain text the label could take a file called
    // "<b>x</b>" for markup and show a bold x instead of the real name.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    parts.body->addWidget(question);
    BlurredDialog *dialog = showNewDialog(parts.content, SftpDialogWidth);
    connect(parts.cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    QPointer<_SftpWidgetState> self = this;
    auto busy = std::make_shared<bool>(false);
    connect(parts.confirm, &QPushButton::clicked, parts.content,
            [self, model, path, isFolder, dialog = QPointer<BlurredDialog>(dialog), busy] {
                if (*busy)
                    return;
                *busy = true;
                sftpRemove(self, model, path, isFolder, dialog, busy);
            });
    Q_EMIT dialogOpened(parts.content);
    return parts.content;
}

// The menu deletes itself when it closes, so a caller must not keep the returned pointer beyond
// that. popup() returns at once instead of waiting for a choice, so menuOpened is emitted while
// the menu is up.
QMenu *_SftpWidgetState::openMenu(QMenu *menu)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QWidget *window = m_widget ? m_widget->window() : nullptr;
    // The position is relative to the window and is mapped to the screen: (30, 40) in a window at
    // (200, 100) opens the menu at (230, 140). When unset, it is the window's top left corner.
    const QPoint at = menuPosition.value_or(QPoint());
    menu->popup(window ? window->mapToGlobal(at) : at);
    Q_EMIT menuOpened(menu);
    return menu;
}

QMenu *_SftpWidgetState::_handleDefaultClickPopup()
{
    if (!m_widget)
        return nullptr;
    auto *menu = new QMenu(m_widget->window());
    menu->setObjectName(QStringLiteral("sftpBlankMenu"));
    QPointer<_SftpWidgetState> self = this;
    const QString folder = pathText();
    menu->addAction(QStringLiteral("新建文件夹"), this, [self] {
        if (self)
            self->_createFolder();
    });
    menu->addAction(QStringLiteral("在当前目录上传"), this, [self] {
        if (self)
            self->upLoadFile();
    });
    // The folder's own text as the user reads it: a "\" in it belongs to a folder name.
    menu->addAction(QStringLiteral("复制文件路径"), this,
                    [shown = m_termModel ? m_termModel->shownRemote(folder) : folder] {
                        // The text was captured when the menu was built, so it names the folder
                        // the menu was opened in.
                        QGuiApplication::clipboard()->setText(shown);
                    });
    return openMenu(menu);
}

// Name, kind and path are copied out of item up front. The actions therefore do not depend on the
// item or on the listing staying the same while the menu is open.
QMenu *_SftpWidgetState::_handleClickPopUp(const std::shared_ptr<FileItem> &item)
{
    if (!m_widget || !item)
        return nullptr;
    auto *menu = new QMenu(m_widget->window());
    menu->setObjectName(QStringLiteral("sftpItemMenu"));
    QPointer<_SftpWidgetState> self = this;
    const QString name = item->name;
    const bool folder = item->isFolder();
    const QString path = RemotePath::join(pathText(), name);
    // Turns a function on the panel into a slot that does nothing once the panel is gone, which
    // saves each action its own check. The parameter is auto because every lambda passed in has
    // its own type.
    auto on = [self](auto run) {
        return [self, run] {
            if (self)
                run(*self);
        };
    };
    if (folder) {
        menu->addAction(QStringLiteral("进入"), this, on([name](_SftpWidgetState &s) { s._navigateToFolder(name, 0); }));
    } else {
        // The second argument of _editFile picks the editor: 0 for the system default, 1 for the
        // internal one.
        menu->addAction(QStringLiteral("打开/编辑(使用系统默认)"), this,
                        on([name](_SftpWidgetState &s) { s._editFile(name, 0); }));
        menu->addAction(QStringLiteral("使用内部编辑"), this, on([name](_SftpWidgetState &s) { s._editFile(name, 1); }));
    }
    menu->addAction(QStringLiteral("新建文件夹"), this, on([](_SftpWidgetState &s) { s._createFolder(); }));
    menu->addAction(QStringLiteral("重命名"), this, on([name](_SftpWidgetState &s) { s._rename(name); }));
    // The two calls want different arguments: downFolder takes the full remote path, while
    // downloadEntryFile takes the bare name and joins it to the panel's folder itself.
    menu->addAction(QStringLiteral("下载"), this, on([folder, name, path](_SftpWidgetState &s) {
                        if (folder)
                            s.downFolder(path);
                        else
                            s.downloadEntryFile(name);
                    }));
    menu->addAction(QStringLiteral("在当前目录上传"), this, on([](_SftpWidgetState &s) { s.upLoadFile(); }));
    menu->addAction(QStringLiteral("复制文件路径"), this, [shown = m_termModel ? m_termModel->shownRemote(path) : path] {
        QGuiApplication::clipboard()->setText(shown);
    });
    menu->addAction(QStringLiteral("删除"), this,
                    on([name, folder](_SftpWidgetState &s) { s.removes(name, folder); }));
    return openMenu(menu);
}

} // namespace tavrix
