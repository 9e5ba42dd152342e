#include "platform/ssh/SshLogin.h"

#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshSessionStatus.h"

namespace tavrix::sshdetail {

SshLogin::SshLogin(std::shared_ptr<PostBox<SshConnection>> ui) : m_ui(std::move(ui)) {}

void SshLogin::setKeys(std::vector<SshPrivateKey::KeyHandle> keys)
{
    m_keys = std::move(keys);
}

void SshLogin::start(bool keyboardInteractive, bool password)
{
    m_attempts.clear();
    if (keyboardInteractive)
        m_attempts.push_back({Method::KeyboardInteractive});
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_attempts.push_back({Method::PublicKey, i});
    if (password)
        m_attempts.push_back({Method::Password});
    m_attempts.push_back({Method::None});
    m_next = 0;
}

Result<SshLogin::Outcome> SshLogin::step(ssh_session session)
{
    while (m_next < m_attempts.size()) {
        const Attempt &attempt = m_attempts[m_next];
        int rc = SSH_AUTH_DENIED;
        bool askedUser = false;
        switch (attempt.method) {
        case Method::KeyboardInteractive:
            rc = stepKeyboardInteractive(session, askedUser);
            break;
        case Method::PublicKey:
            rc = ssh_userauth_publickey(session, nullptr, m_keys[attempt.keyIndex].get());
            break;
        case Method::Password:
            if (!m_passwordAsked) {
                m_passwordAsked = true;
                m_ui->post([](SshConnection &c) { c.onPasswordWanted(); });
                return Outcome::WaitingUser;
            }
            if (!m_password) {
                rc = SSH_AUTH_DENIED; // no password given: the method is skipped
                break;
            }
            rc = ssh_userauth_password(session, nullptr, m_password->constData());
            break;
        case Method::None:
            rc = ssh_userauth_none(session, nullptr);
            break;
        }
        if (askedUser)
            return Outcome::WaitingUser;
        if (rc == SSH_AUTH_AGAIN)
            return Outcome::Pending;
        if (attempt.method == Method::Password && m_password)
            wipePassword();
        if (rc == SSH_AUTH_SUCCESS)
            return Outcome::LoggedIn;
        if (rc == SSH_AUTH_ERROR)
            return SshSessionStatus::networkError(SshSessionStatus::lastError(session));
        ++m_next; // denied or partial success: the next method
    }
    return makeError(Error::Kind::Auth, QStringLiteral("All authentication methods failed"));
}

int SshLogin::stepKeyboardInteractive(ssh_session session, bool &askedUser)
{
    for (;;) {
        const int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        if (rc != SSH_AUTH_INFO)
            return rc;
        const int count = ssh_userauth_kbdint_getnprompts(session);
        if (count <= 0)
            continue; // PAM's closing round without prompts is answered at once
        SshPromptRequest request;
        request.name = QString::fromUtf8(ssh_userauth_kbdint_getname(session));
        request.instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(session));
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char *text = ssh_userauth_kbdint_getprompt(session, unsigned(i), &echo);
            request.prompts.append({QString::fromUtf8(text ? text : ""), echo != 0});
        }
        askedUser = true;
        m_ui->post([request](SshConnection &c) { c.onPrompts(request); });
        return SSH_AUTH_AGAIN;
    }
}

void SshLogin::answerPrompts(ssh_session session, const QStringList &answers)
{
    const int count = ssh_userauth_kbdint_getnprompts(session);
    for (int i = 0; i < count; ++i) {
        QByteArray answer = i < answers.size() ? answers[i].toUtf8() : QByteArray();
        ssh_userauth_kbdint_setanswer(session, unsigned(i), answer.constData());
        answer.fill('\0');
    }
}

void SshLogin::answerPassword(const std::optional<QString> &password)
{
    if (password)
        m_password = password->toUtf8();
}

void SshLogin::forget()
{
    if (m_password)
        wipePassword();
    m_keys.clear();
}

void SshLogin::wipePassword()
{
    m_password->fill('\0');
    m_password.reset();
}

} // namespace tavrix::sshdetail
