#include "SyncPasswordDialogs.h"

#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"

#include <QAction>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix::sync_password {

namespace {

constexpr int NoticeWidth = 500;
constexpr int DialogWidth = 420;

QLabel *dialogTitle(const QString &text)
{
    auto *title = new QLabel(text);
    title->setObjectName(QStringLiteral("syncDialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    return title;
}

// A box that only its own buttons (and Escape) close.
BlurredDialog *openModal(QWidget *content, int width)
{
    BlurredDialog *dialog = showNewDialog(content, width);
    QObject::disconnect(dialog, &WindowLayer::outsideTapped, dialog, &BlurredDialog::closeDialog);
    return dialog;
}

} // namespace

// Tells once that a dialog has ended, by its closing or by its going away unclosed. It
// belongs to the waiting coroutine, so it outlives the dialog.
class SyncDialogEnd : public QObject {
    Q_OBJECT
public:
    explicit SyncDialogEnd(BlurredDialog *dialog)
    {
        if (!dialog) {
            m_ended = true;
            return;
        }
        connect(dialog, &BlurredDialog::closed, this, &SyncDialogEnd::end);
        connect(dialog, &QObject::destroyed, this, &SyncDialogEnd::end);
    }
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    void ended();

private:
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        Q_EMIT ended();
    }

    bool m_ended = false;
};

namespace {

// Waits until the dialog has ended, whichever way it went.
QCoro::Task<void> untilGone(SyncDialogEnd *end)
{
    if (!end->hasEnded())
        co_await qCoro(end, &SyncDialogEnd::ended);
}

QWidget *noticeContent(QPushButton *&understood)
{
    auto *content = new QWidget;
    content->setObjectName(QString::fromLatin1(NoticeName));
    auto *text = new QLabel(QStringLiteral("云同步开启之前需设置同步密码:\n"
                                           "1.该密码仅保存在本地\n"
                                           "2.该密码用于加密您的主机数据，您的主机数据加密后才会同步云端\n"
                                           "3.该密码请勿忘记，是您解密主机数据的唯一依据，丢失无法找回\n"
                                           "4.主机数据通过多种加密算法进行加密，没有同步密码任何人无法获取您的主机数据\n"
                                           "5.如您之前使用过云同步，请输入之前的云同步密码"));
    text->setObjectName(QStringLiteral("syncNoticeText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 16px;"));
    // The dialog box takes its height from the content's size hint, which knows nothing of
    // wrapped lines: the text asks for the height it needs at the box's width.
    text->ensurePolished();
    text->setMinimumHeight(text->heightForWidth(NoticeWidth - 2 * 16 - 2 * 8));
    understood = new QPushButton(QStringLiteral("我已知晓"));
    understood->setObjectName(QStringLiteral("syncNoticeOk"));
    understood->setCursor(Qt::PointingHandCursor);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(understood);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 4, 8, 0);
    column->setSpacing(16);
    column->addWidget(dialogTitle(QStringLiteral("重要提示")));
    column->addWidget(text);
    column->addLayout(buttons);
    return content;
}

// A password field whose eye button at its end shows or hides this field's text.
QLineEdit *passwordField(const QString &name, const QString &hint)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; min-height: 30px; }"));
    const QColor ink = AppContext::theme().hint;
    const auto eye = [ink](bool open) {
        // An eye, crossed out while the text is hidden.
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath lid;
        lid.moveTo(4, 16);
        lid.quadTo(16, 4, 28, 16);
        lid.quadTo(16, 28, 4, 16);
        p.drawPath(lid);
        p.drawEllipse(QPointF(16, 16), 4, 4);
        if (!open)
            p.drawLine(QPointF(6, 26), QPointF(26, 6));
        return QIcon(pixmap);
    };
    QAction *toggle = field->addAction(eye(false), QLineEdit::TrailingPosition);
    toggle->setObjectName(name + QStringLiteral("Eye"));
    toggle->setToolTip(QStringLiteral("显示密码"));
    QObject::connect(toggle, &QAction::triggered, field, [field, toggle, eye] {
        const bool show = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(eye(show));
        toggle->setToolTip(show ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码"));
    });
    return field;
}

QLabel *fieldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-size: 13px;"));
    return label;
}

} // namespace

QCoro::Task<HttpService::SyncPasswordEntries> ask()
{
    HttpService::SyncPasswordEntries entries;
    if (!AppContext::mainWindow())
        co_return entries;

    QPushButton *understood = nullptr;
    QWidget *notice = noticeContent(understood);
    QPointer<BlurredDialog> noticeDialog = openModal(notice, NoticeWidth);
    QObject::connect(understood, &QPushButton::clicked, noticeDialog.data(), &BlurredDialog::closeDialog);
    understood->setFocus();
    SyncDialogEnd noticeEnd(noticeDialog);
    auto noticeWait = untilGone(&noticeEnd);
    co_await std::move(noticeWait);

    auto *content = new QWidget;
    content->setObjectName(QString::fromLatin1(DialogName));
    QLineEdit *first = passwordField(QStringLiteral("syncPasswordFirst"), QStringLiteral("请输入密码"));
    QLineEdit *second = passwordField(QStringLiteral("syncPasswordSecond"), QStringLiteral("请重复密码"));
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("syncPasswordCancel"));
    cancel->setProperty("flat", true);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *confirm = new QPushButton(QStringLiteral("确定"));
    confirm->setObjectName(QStringLiteral("syncPasswordOk"));
    confirm->setCursor(Qt::PointingHandCursor);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 4, 8, 0);
    column->setSpacing(8);
    column->addWidget(dialogTitle(QStringLiteral("请设置云同步密码")));
    column->addSpacing(8);
    QLabel *firstLabel = fieldLabel(QStringLiteral("同步密码"));
    firstLabel->setObjectName(QStringLiteral("syncPasswordFirstLabel"));
    firstLabel->setBuddy(first);
    QLabel *secondLabel = fieldLabel(QStringLiteral("确认同步密码"));
    secondLabel->setObjectName(QStringLiteral("syncPasswordSecondLabel"));
    secondLabel->setBuddy(second);
    column->addWidget(firstLabel);
    column->addWidget(first);
    column->addSpacing(6);
    column->addWidget(secondLabel);
    column->addWidget(second);
    column->addSpacing(12);
    column->addLayout(buttons);

    QPointer<BlurredDialog> dialog = openModal(content, DialogWidth);
    // Only "确定" takes the entries; every other way out leaves both empty.
    bool taken = false;
    QString password;
    QString repeated;
    const std::function<void()> take = [&taken, &password, &repeated, first, second, dialog] {
        taken = true;
        password = first->text();
        repeated = second->text();
        if (dialog)
            dialog->closeDialog();
    };
    QObject::connect(confirm, &QPushButton::clicked, content, take);
    QObject::connect(second, &QLineEdit::returnPressed, content, take);
    QObject::connect(first, &QLineEdit::returnPressed, second, qOverload<>(&QWidget::setFocus));
    QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &BlurredDialog::closeDialog);
    first->setFocus();
    SyncDialogEnd dialogEnd(dialog);
    auto dialogWait = untilGone(&dialogEnd);
    co_await std::move(dialogWait);
    if (taken) {
        entries.password = password;
        entries.repeated = repeated;
    }
    co_return entries;
}

} // namespace tavrix::sync_password

#include "SyncPasswordDialogs.moc"
