// Pictures of the log-in dialogs over a 1300 × 800 window: a new host key, a changed one
// for a long host name, and the password asked on a reconnection.
//   host_key_screenshot [out-dir] [light]

#include "../ScreenshotSupport.h"
#include "core/session/TermAuth.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/dialogs/DialogTermPrompter.h"
#include "view/desktop/term/dialogs/HostKeyDialog.h"
#include "view/desktop/term/dialogs/TermSecretDialog.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace tavrix;

// Takes the pictures one after another over the same window, closing each dialog before the next
// is opened. No event loop is started here; main runs straight through and returns.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Reads the output folder and the light switch from the arguments; both are used for the file
    // names below.
    test::ScreenshotRun run(app, argc, argv);
    run.applyPalette(app);

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    auto *layout = new QVBoxLayout(&window);
    auto *shell = new QLabel(QStringLiteral("ops@server:~$ ls /var/log\nauth.log  syslog  kern.log\nops@server:~$ "));
    shell->setFont(QFont(QStringLiteral("monospace"), 11));
    shell->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(shell);
    window.show();
    // The dialogs below are shown without naming a parent, so the window has to be registered
    // before the first of them.
    AppContext::setMainWindow(&window);
    test::settle(300);

    SshHostKeyInfo key;
    key.address = QStringLiteral("127.0.0.1");
    key.port = 22;
    key.keyType = QStringLiteral("ssh-ed25519");
    key.fingerprint = QStringLiteral("SHA256:mV3d0yQx8tBfTq3pZ0hJd6o2l1V9sK7cWgRrE4nYuAo");
    // Keeps the two palettes apart in one folder: "host_key_new.png" and "host_key_new_light.png".
    const QString suffix = run.light ? QStringLiteral("_light") : QString();

    // The status has not been set at this point, so the dialog shows the default case, a host key
    // that is new.
    BlurredDialog *dialog = showNewDialog(new HostKeyDialog(key), DialogTermPrompter::HostKeyDialogWidth);
    test::shoot(&window, run.out + QStringLiteral("/host_key_new") + suffix + QStringLiteral(".png"));
    dialog->closeDialog();

    // The same structure is used again: key type and fingerprint stay as they were and now act as
    // the offered key, set against the stored pair filled in below. The long name tests how the
    // dialog copes with its width.
    key.address = QStringLiteral("build-runner-eu-central-1a.internal.corp-infrastructure.lan");
    key.port = 2222;
    key.status = SshHostKeyInfo::Status::Changed;
    key.storedKeyType = QStringLiteral("ssh-rsa");
    key.storedFingerprint = QStringLiteral("SHA256:Qk1n0xXo8yb3H2qvWc5Zt9rLmP4sD7eFgJhK6aUiRwE");
    dialog = showNewDialog(new HostKeyDialog(key), DialogTermPrompter::HostKeyDialogWidth);
    test::shoot(&window, run.out + QStringLiteral("/host_key_changed") + suffix + QStringLiteral(".png"));
    dialog->closeDialog();

    dialog = showNewDialog(new TermSecretDialog(termauth::passwordRequest(true)), DialogTermPrompter::SecretDialogWidth);
    test::shoot(&window, run.out + QStringLiteral("/reconnect_password") + suffix + QStringLiteral(".png"));
    dialog->closeDialog();

    // A server's keyboard-interactive prompts: its standard password prompt, and another.
    const QString prompt = QStringLiteral("Password: ");
    // The server's own prompt passes through shownWording first, as this picture and the next
    // differ only in that prompt and so show how its wording is handled.
    dialog = showNewDialog(new TermSecretDialog(DialogTermPrompter::shownWording({prompt, prompt, prompt, true})),
                           DialogTermPrompter::SecretDialogWidth);
    test::shoot(&window, run.out + QStringLiteral("/keyboard_password") + suffix + QStringLiteral(".png"));
    dialog->closeDialog();
    const QString code = QStringLiteral("Verification code: ");
    dialog = showNewDialog(new TermSecretDialog(DialogTermPrompter::shownWording({code, code, code, true})),
                           DialogTermPrompter::SecretDialogWidth);
    test::shoot(&window, run.out + QStringLiteral("/keyboard_code") + suffix + QStringLiteral(".png"));
    dialog->closeDialog();
    return 0;
}
