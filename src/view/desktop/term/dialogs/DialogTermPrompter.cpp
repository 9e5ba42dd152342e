/*
 * Turns each log-in question into a coroutine that sleeps until the user has answered a dialog.
 * The coroutine builds the content widget, ties its accepted and rejected signals to a
 * DialogAnswer in its own frame, and gives both to present, which wraps the content and ties the
 * dialog's closing and destruction to the same answer. waitFor then suspends until that answer is
 * given, after which the dialog is closed if it still exists.
 */
#include "DialogTermPrompter.h"

#include "HostKeyDialog.h"
#include "TermSecretDialog.h"
#include "core/session/TermAuth.h"
#include "core/session/TermLog.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"

#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QPointer>

namespace tavrix {

// The one answer of a dialog, whichever way it ends. It belongs to the waiting
// coroutine, so it outlives the widgets that give it. Not in the unnamed namespace: the
// coroutines keep it in their frames, which must not hold a type of that namespace.
class DialogAnswer : public QObject {
    Q_OBJECT
public:
    // The first call wins. The coroutine closes the dialog once it has an answer, so a late false
    // from the closed or destroyed signal must not overwrite an accepted text.
    void give(bool accepted, const QString &text = {})
    {
        if (m_given)
            return;
        m_given = true;
        m_accepted = accepted;
        m_text = text;
        // Emitted last, because this may resume the coroutine, which reads the stored values and
        // can end with this object destroyed.
        Q_EMIT given();
    }
    bool isGiven() const { return m_given; }
    bool accepted() const { return m_accepted; }
    const QString &text() const { return m_text; }

Q_SIGNALS:
    void given();

private:
    bool m_given = false;
    bool m_accepted = false;
    QString m_text;
};

namespace {

class EscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // ShortcutOverride comes ahead of the KeyPress in Qt, so both are swallowed for Escape;
        // other keys pass through.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
            return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        return false;
    }
};

// Shows the content in a dialog that answers into answer; null without a main window.
BlurredDialog *present(QWidget *content, int width, bool escapeCloses, DialogAnswer *answer)
{
    if (!AppContext::mainWindow()) {
        qCWarning(lcTerm) << "No window to ask the user in; the question goes unanswered.";
        // The content has no parent yet, so nobody else would free it.
        delete content;
        return nullptr;
    }
    BlurredDialog *dialog = showNewDialog(content, width);
    DialogTermPrompter::makeModalOnly(dialog, escapeCloses);
    QPointer<DialogAnswer> target = answer;
    // With answer as the context object, Qt drops these connections when the coroutine's frame
    // goes, even if the dialog lives on.
    QObject::connect(dialog, &BlurredDialog::closed, answer, [target] {
        if (target)
            target->give(false);
    });
    // Covers a dialog that is deleted without being closed, for example along with its window;
    // without it the coroutine would never wake.
    QObject::connect(dialog, &QObject::destroyed, answer, [target] {
        if (target)
            target->give(false);
    });
    content->setFocus();
    return dialog;
}

QCoro::Task<void> waitFor(DialogAnswer *answer)
{
    // A signal emitted before the await would be missed and the wait would have no end, so an
    // answer already given is checked for first.
    if (!answer->isGiven())
        co_await qCoro(answer, &DialogAnswer::given);
}

} // namespace

void DialogTermPrompter::makeModalOnly(BlurredDialog *dialog, bool escapeCloses)
{
    // Works only on a connection that already exists, so it has to run after the dialog has been
    // set up.
    QObject::disconnect(dialog, &WindowLayer::outsideTapped, dialog, &BlurredDialog::closeDialog);
    if (!escapeCloses)
        dialog->installEventFilter(new EscapeFilter(dialog));
}

TermSecretRequest DialogTermPrompter::shownWording(const TermSecretRequest &request)
{
    const QString &prompt = request.label;
    if (request.title != prompt || request.hint != prompt)
        return request;
    TermSecretRequest shown = request;
    // Strips trailing colons, ASCII or full-width (U+FF1A), with the spaces around them: "Password
    // : " becomes "Password :" and then "Password".
    QString bare = prompt.trimmed();
    while (bare.endsWith(QLatin1Char(':')) || bare.endsWith(QChar(0xFF1A)))
        bare = bare.chopped(1).trimmed();
    const bool password = termauth::isPasswordPrompt(prompt);
    if (bare.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 || bare == QStringLiteral("密码")) {
        // The server asks for nothing but the account's password.
        shown.title = QStringLiteral("要求密码");
        shown.label = QStringLiteral("密码");
        shown.hint = QStringLiteral("请输入密码");
        return shown;
    }
    // Any other prompt keeps its own text as the label; only the title and hint are replaced.
    shown.title = password ? QStringLiteral("要求密码") : QStringLiteral("服务器要求验证");
    shown.hint = password ? QStringLiteral("请输入密码") : QStringLiteral("请输入服务器要求的内容");
    return shown;
}

QCoro::Task<std::optional<QString>> DialogTermPrompter::askSecret(TermSecretRequest request)
{
    DialogAnswer answer;
    auto *content = new TermSecretDialog(shownWording(request));
    QObject::connect(content, &TermSecretDialog::accepted, &answer,
                     [&answer](const QString &text) { answer.give(true, text); });
    QObject::connect(content, &TermSecretDialog::rejected, &answer, [&answer] { answer.give(false); });
    // Guarded, since the dialog can be destroyed while the coroutine is suspended.
    QPointer<BlurredDialog> dialog = present(content, SecretDialogWidth, request.cancellable, &answer);
    if (!dialog)
        co_return std::nullopt;
    co_await waitFor(&answer);
    if (dialog)
        dialog->closeDialog();
    if (!answer.accepted())
        co_return std::nullopt;
    // An empty text that was accepted is returned as an empty string, distinct from the nullopt of
    // a cancelled question.
    co_return answer.text();
}

QCoro::Task<bool> DialogTermPrompter::confirmHostKey(SshHostKeyInfo key)
{
    DialogAnswer answer;
    auto *content = new HostKeyDialog(key);
    QObject::connect(content, &HostKeyDialog::accepted, &answer, [&answer] { answer.give(true); });
    QObject::connect(content, &HostKeyDialog::rejected, &answer, [&answer] { answer.give(false); });
    // Escape is always allowed here, as it amounts to refusing the key.
    QPointer<BlurredDialog> dialog = present(content, HostKeyDialogWidth, true, &answer);
    if (!dialog)
        co_return false;
    co_await waitFor(&answer);
    if (dialog)
        dialog->closeDialog();
    co_return answer.accepted();
}

} // namespace tavrix

#include "DialogTermPrompter.moc"
