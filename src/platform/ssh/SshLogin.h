#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/SshPlumbing.h"
#include "platform/ssh/SshPrivateKey.h"

#include <libssh/libssh.h>

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavrix {
class SshConnection;
}

namespace tavrix::sshdetail {

// The log-in of one session once its host key is trusted: keyboard-interactive, then
// each key, then password, then "none", until one lets us in. Prompts and the password
// are asked of the user on the UI thread; the log-in waits for the answer. Owned by the
// session worker and run on the connection's I/O thread.
class SshLogin {
public:
    enum class Outcome {
        Pending,     // the server has not answered yet
        WaitingUser, // a question is with the user
        LoggedIn,
    };

    explicit SshLogin(std::shared_ptr<PostBox<SshConnection>> ui);

    void setKeys(std::vector<SshPrivateKey::KeyHandle> keys);
    void dropKeys() { m_keys.clear(); }
    // Lines up the methods to try, from the first.
    void start(bool keyboardInteractive, bool password);
    // Tries the methods in turn until one needs waiting or lets us in; an error when the
    // log-in failed.
    Result<Outcome> step(ssh_session session);
    void answerPrompts(ssh_session session, const QStringList &answers);
    void answerPassword(const std::optional<QString> &password);
    // Wipes the password and drops the keys.
    void forget();

private:
    enum class Method { KeyboardInteractive, PublicKey, Password, None };
    struct Attempt {
        Method method;
        size_t keyIndex = 0;
    };

    int stepKeyboardInteractive(ssh_session session, bool &askedUser);
    void wipePassword();

    std::shared_ptr<PostBox<SshConnection>> m_ui;
    std::vector<SshPrivateKey::KeyHandle> m_keys;
    std::vector<Attempt> m_attempts;
    size_t m_next = 0;
    bool m_passwordAsked = false;
    std::optional<QByteArray> m_password;
};

} // namespace tavrix::sshdetail
