// The snippets panel's share flow: a signed-in user publishes one snippet's name and
// command text into a market category of their choice.

#include "CommandPage.h"

#include "core/common/util/Toast.h"
#include "core/http/CommandMarketApi.h"
#include "core/http/ReplyEnvelope.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/command/CommandModel.h"
#include "view/common/DialogHelper.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace command_page_share {

// White text on the fixed dark box, whatever the theme.
const QString DarkStyle = QStringLiteral(
    "QLabel { color: white; background: transparent; }"
    "QLabel#commandShareTitle { font-size: 18px; font-weight: bold; }"
    "QPushButton { color: white; background: #2A2F31; border: none; border-radius: 6px; padding: 6px 18px; }"
    "QPushButton#commandShareConfirm { background: #1E88E5; }"
    "QComboBox { color: white; background: #2A2F31; border: 1px solid #3A4042; border-radius: 6px;"
    " padding: 5px 10px; }"
    "QComboBox QAbstractItemView { color: white; background: #2A2F31; selection-background-color: #1E88E5; }");

// Makes the shared frame of both dialogs: a styled box with its heading. The layout comes back
// through column, which must not be null, so that the caller can append its own widgets below the
// heading. The box has no parent yet; the callers hand it to showNewDialog.
QWidget *content(const char *objectName, const QString &title, QVBoxLayout **column)
{
    auto *box = new QWidget;
    box->setObjectName(QLatin1String(objectName));
    // Set on the box, the style reaches the labels, buttons and combo box added to it later.
    box->setStyleSheet(DarkStyle);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(14);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("commandShareTitle"));
    layout->addWidget(heading);
    *column = layout;
    return box;
}

// Appends the button row at the end of the column, so it is called after the dialog's other
// widgets were added. Both buttons come back unconnected, and the caller decides what they do.
void addButtons(QVBoxLayout *column, QPushButton **cancel, QPushButton **confirm)
{
    *cancel = new QPushButton(QStringLiteral("取消"));
    (*cancel)->setObjectName(QStringLiteral("commandShareCancel"));
    *confirm = new QPushButton(QStringLiteral("确定"));
    (*confirm)->setObjectName(QStringLiteral("commandShareConfirm"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(*cancel);
    row->addWidget(*confirm);
    column->addLayout(row);
}

// Publishes the snippet and reports the outcome in a toast. The arguments are copies, because the
// coroutine outlives the click that started it. The dialog is a QPointer, since the user may close
// it while the request is under way.
QCoro::Task<void> send(std::shared_ptr<CommandModel> command, qint64 classId, QPointer<BlurredDialog> dialog,
                       std::shared_ptr<CommandMarketLogic> market)
{
    auto sharing = CommandMarketApi::shareCommandMarket(command->name, command->code, classId, command->id);
    const std::optional<QJsonValue> reply = co_await std::move(sharing);
    if (!reply) {
        // The dialog stays, so the user can try again once the server is back.
        showToastFlat(QStringLiteral("分享失败"), QStringLiteral("无法连接服务器，请检查网络后重试"), ToastKind::Error);
        co_return;
    }
    // A reply alone is not success: the envelope tells whether the server accepted the snippet. A
    // refusal shows the server's own message and leaves the dialog open with the chosen category.
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success) {
        showToastFlat(QStringLiteral("分享失败"), envelope.message, ToastKind::Error);
        co_return;
    }
    if (dialog)
        dialog->closeDialog();
    showToastFlat(QStringLiteral("分享成功"), QStringLiteral("恭喜你已经成功分享到命令市场"), ToastKind::Success);
    // Started only after a successful share and not awaited, so send ends without it. The pointer
    // is null when the panel got no market logic.
    if (market)
        QCoro::connect(market->loadMoreCommandMarket(), qApp, [] {});
}

} // namespace command_page_share

using namespace command_page_share;

// Returns null when no dialog was opened, which is the case without a snippet or without a
// sign-in. The sign-in is tested here, ahead of the questions, so the user does not pick a
// category in vain.
BlurredDialog *CommandPage::_shareConfirmDialog(const std::shared_ptr<CommandModel> &command)
{
    if (!command)
        return nullptr;
    if (!m_userServiceLogic->isLogin()) {
        showToastFlat(QStringLiteral("分享失败"), QStringLiteral("你还未登录，请登录之后分享命令"), ToastKind::Error);
        return nullptr;
    }
    QVBoxLayout *column = nullptr;
    QWidget *box = content("commandShareConfirmDialog", QStringLiteral("确认"), &column);
    auto *text = new QLabel(QStringLiteral("确定要将该命令分享到命令市场吗？"));
    text->setWordWrap(true);
    column->addWidget(text);
    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
    addButtons(column, &cancel, &confirm);
    BlurredDialog *dialog = showNewDialog(box, 400);
    dialog->setBoxColor(m_dialogColor);
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    QPointer<CommandPage> self(this);
    // With the dialog as context, the lambda cannot run after the dialog is gone, which makes the
    // plain pointer usable. The panel can go earlier, so it is held by QPointer, and the flow then
    // ends with this dialog closed.
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog, command] {
        dialog->closeDialog();
        if (self)
            self->_showCommandClassDialog(command);
    });
    return dialog;
}

// Second step of the flow. It tests neither the sign-in nor a null snippet, since
// _shareConfirmDialog has done both by the time its confirm button leads here.
BlurredDialog *CommandPage::_showCommandClassDialog(const std::shared_ptr<CommandModel> &command)
{
    QVBoxLayout *column = nullptr;
    QWidget *box = content("commandClassDialog", QStringLiteral("命令分类"), &column);
    auto *label = new QLabel(QStringLiteral("选择分类"));
    column->addWidget(label);
    auto *choice = new QComboBox;
    choice->setObjectName(QStringLiteral("commandClassChoice"));
    choice->setPlaceholderText(QStringLiteral("选择分类"));
    // A copy taken now: the fixed "全部" and "我上传的" are filters, not categories.
    if (m_commandMarketState) {
        for (const CommandMarketClassModel &category : m_commandMarketState->categories.value()) {
            if (category.id == CommandMarketLogic::AllClassId || category.id == CommandMarketLogic::MineClassId)
                continue;
            choice->addItem(category.name, category.id);
        }
    }
    // A combo box selects its first entry by itself when it is filled. Resetting the index after
    // the loop shows the placeholder and makes the user choose a category instead of sharing into
    // the first one by accident.
    choice->setCurrentIndex(-1);
    column->addWidget(choice);
    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
    addButtons(column, &cancel, &confirm);
    BlurredDialog *dialog = showNewDialog(box, 400);
    dialog->setBoxColor(m_dialogColor);
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    const std::shared_ptr<CommandMarketLogic> market = m_commandMarketLogic;
    // Captures the snippet and the market logic, not the panel, so confirming still works after
    // the panel was destroyed.
    connect(confirm, &QPushButton::clicked, dialog, [dialog, choice, command, market] {
        // Zero stands for no choice: index -1 gives 0, which brings up the toast and leaves the
        // dialog open, while a chosen category with id 7 gives 7 and goes on to send.
        const qint64 classId = choice->currentIndex() < 0 ? 0 : choice->currentData().toLongLong();
        if (classId == 0) {
            showToastFlat(QStringLiteral("输入不能为空"), QStringLiteral("请选择命令分类"), ToastKind::Error);
            return;
        }
        // The dialog is not closed here. send closes it after success, so a failed attempt can be
        // repeated with the same choice.
        QCoro::connect(send(command, classId, QPointer<BlurredDialog>(dialog), market), qApp, [] {});
    });
    return dialog;
}

} // namespace tavrix
