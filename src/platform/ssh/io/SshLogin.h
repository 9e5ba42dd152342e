#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshPlumbing.h"
#include "platform/ssh/io/SshPrivateKey.h"

#include <libssh/libssh.h>

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavrix::sshdetail {

class ConnectionEvents;

// The log-in of one session once its host key is trusted. The first step tries
// keyboard-interactive, then each key, then password, then "none", until one lets us in.
// A server that wants two methods in a row (OpenSSH's AuthenticationMethods, such as a
// key and then a one-time code) answers the first with a partial success; the log-in then
// goes on with the methods the server names as able to continue, in the same order,
// each with what it has for it (a method tried before may be tried again), until the
// server lets us in or nothing is left to try. Prompts and the password are asked of the
// user on the UI thread; the log-in waits for the answer. The server's pre-log-in banner
// goes to the UI thread once, as soon as it has come. Owned by the session worker and run on the
// connection's I/O thread.
class SshLogin {
public:
    enum class Outcome {
        Pending,     // the server has not answered yet
        WaitingUser, // a question is with the user
        LoggedIn,
    };

    // What the log-in may use besides the first step's keys.
    struct Means {
        bool keyboardInteractive = false;      // in every step
        bool laterKeyboardInteractive = false; // only after a partial success
        bool password = false;
        // Read only when a step after a partial success wants a key.
        QList<SshKeySource> laterKeys;
    };

    explicit SshLogin(std::shared_ptr<PostBox<ConnectionEvents>> ui);

    void setKeys(std::vector<SshPrivateKey::KeyHandle> keys);
    void dropKeys() { m_keys.clear(); }
    // Lines up the first step's methods, from the first.
    void start(Means means);
    // Tries the methods in turn until one needs waiting or lets us in; an error when the
    // log-in failed.
    Result<Outcome> step(ssh_session session);
    void answerPrompts(ssh_session session, const QStringList &answers);
    void answerPassword(const std::optional<QString> &password);
    // Wipes the password and drops the keys.
    void forget();

private:
    // A server that answers every method with another partial success would keep the
    // log-in going for ever; real set-ups need two or three steps.
    static constexpr int MaxSteps = 8;

    enum class Method { KeyboardInteractive,
                        PublicKey,
                        Password,
                        None };
    struct Attempt {
        Method method;
        size_t keyIndex = 0;
    };

    int stepKeyboardInteractive(ssh_session session, bool &askedUser);
    // The methods of the next step, from the server's list of those that can continue.
    Result<void> lineUpNextStep(ssh_session session);
    Error failure(ssh_session session) const;
    void passOnBanner(ssh_session session);
    void wipePassword();

    std::shared_ptr<PostBox<ConnectionEvents>> m_ui;
    std::vector<SshPrivateKey::KeyHandle> m_keys;
    Means m_means;
    std::vector<Attempt> m_attempts;
    size_t m_next = 0;
    int m_steps = 0; // partial successes so far
    bool m_laterKeysRead = false;
    bool m_passwordAsked = false;
    bool m_bannerPassed = false;
    std::optional<QByteArray> m_password;
};

} // namespace tavrix::sshdetail
