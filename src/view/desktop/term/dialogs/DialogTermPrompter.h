#pragma once

#include "core/session/TermPrompter.h"

namespace tavrix {

class BlurredDialog;

// Answers a tab's log-in questions with the desktop's blurred dialogs over the main
// window. Neither dialog closes when the user clicks beside it; closing one in any other
// way (Escape where it can be cancelled, the window going) counts as "取消". Without a
// main window nobody can answer: a secret is not given and a host key is refused.
class DialogTermPrompter : public TermPrompter {
public:
    static constexpr int SecretDialogWidth = 360;
    static constexpr int HostKeyDialogWidth = 460;

    QCoro::Task<std::optional<QString>> askSecret(TermSecretRequest request) override;
    QCoro::Task<bool> confirmHostKey(SshHostKeyInfo key) override;

    // The words a secret's dialog shows. The program's own questions are shown as they
    // come. A server's keyboard-interactive prompt comes as its text in title, label and
    // hint alike: the dialog then shows a Chinese title and hint and the server's text
    // once, as the label, and the standard prompt ("Password:") as the password question
    // it is, wholly in Chinese.
    static TermSecretRequest shownWording(const TermSecretRequest &request);

    // Keeps the dialog open on a click outside its box; Escape closes it only when
    // allowed.
    static void makeModalOnly(BlurredDialog *dialog, bool escapeCloses);
};

} // namespace tavrix
