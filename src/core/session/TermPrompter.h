#pragma once

#include "platform/ssh/io/SshTypes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tavrix {

// One secret to ask the user for while a tab logs in: the password of a host without a
// stored one, or the answer to one keyboard-interactive prompt. The text is hidden while
// typed unless the user reveals it.
struct TermSecretRequest {
    QString title;
    QString label;
    QString hint;
    // Whether the dialog offers "取消" beside "确定".
    bool cancellable = true;
};

// The questions a tab asks the user while it connects. The terminal controller hands
// every tab the dialogs of the desktop view; tests hand it a script. Answers may take as
// long as the user needs; the dialogs are not closed by a click beside them.
class TermPrompter {
public:
    virtual ~TermPrompter() = default;

    // The typed text after "确定", nothing after "取消".
    virtual QCoro::Task<std::optional<QString>> askSecret(TermSecretRequest request) = 0;
    // A host key that is new for its address and port, or differs from the recorded one;
    // true trusts it and lets the log-in go on.
    virtual QCoro::Task<bool> confirmHostKey(SshHostKeyInfo key) = 0;
};

} // namespace tavrix
