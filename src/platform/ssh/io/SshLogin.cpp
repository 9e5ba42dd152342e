/*
 * Works through a list of log-in attempts with a cursor. Each step() runs the attempt under the
 * cursor and returns when the server or the user still owes an answer; the next call takes up the
 * same attempt again. A denial moves the cursor on, while a partial success replaces the list with
 * what the server asks for next. The keys have to be set before start(), which lines up one
 * attempt for each key held at that moment, and the user's answers have to be handed in before
 * step() is called again.
 */
#include "platform/ssh/io/SshLogin.h"

#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshSessionStatus.h"

namespace tavrix::sshdetail {

namespace {

// The methods a server can still want, as the user reads them, in the order they are
// tried.
QStringList methodNames(int methods)
{
    QStringList names;
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names.append(QStringLiteral("键盘交互验证"));
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names.append(QStringLiteral("密钥验证"));
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names.append(QStringLiteral("密码验证"));
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names.append(QStringLiteral("主机验证 (hostbased)"));
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names.append(QStringLiteral("GSSAPI 验证"));
    return names;
}

} // namespace

SshLogin::SshLogin(std::shared_ptr<PostBox<ConnectionEvents>> ui)
    : m_ui(std::move(ui))
{
}

void SshLogin::setKeys(std::vector<SshPrivateKey::KeyHandle> keys)
{
    m_keys = std::move(keys);
}

// With keyboard-interactive, two keys and a password allowed, the list becomes
// keyboard-interactive, key 0, key 1, password, none. The stored password and the note that it was
// asked for are left alone.
void SshLogin::start(Means means)
{
    m_means = std::move(means);
    m_attempts.clear();
    if (m_means.keyboardInteractive)
        m_attempts.push_back({Method::KeyboardInteractive});
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_attempts.push_back({Method::PublicKey, i});
    if (m_means.password)
        m_attempts.push_back({Method::Password});
    m_attempts.push_back({Method::None});
    m_next = 0;
    m_steps = 0;
    m_laterKeysRead = false;
}

Result<SshLogin::Outcome> SshLogin::step(ssh_session session)
{
    while (m_next < m_attempts.size()) {
        // Refers into m_attempts, which lineUpNextStep() clears, so it must not be used after that
        // call.
        const Attempt &attempt = m_attempts[m_next];
        int rc = SSH_AUTH_DENIED;
        bool askedUser = false;
        switch (attempt.method) {
        case Method::KeyboardInteractive:
            rc = stepKeyboardInteractive(session, askedUser);
            break;
        case Method::PublicKey:
            // The null user name here and in the other calls makes libssh use the one set on the
            // session.
            rc = ssh_userauth_publickey(session, nullptr, m_keys[attempt.keyIndex].get());
            break;
        case Method::Password:
            // Asked at most once. The next step() must wait for answerPassword(), because a
            // password that is still absent then counts as declined and the method is passed over.
            if (!m_passwordAsked) {
                m_passwordAsked = true;
                m_ui->post([](ConnectionEvents &c) { c.onPasswordWanted(); });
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
        // The banner comes with the server's answer to the first request.
        passOnBanner(session);
        // Has to come before the check for SSH_AUTH_AGAIN: stepKeyboardInteractive() returns that
        // code as well when it has put prompts to the user, and the caller would take it for a
        // wait on the server.
        if (askedUser)
            return Outcome::WaitingUser;
        // The cursor stays put, since libssh expects the same call to be repeated until the
        // pending request is answered.
        if (rc == SSH_AUTH_AGAIN)
            return Outcome::Pending;
        if (rc == SSH_AUTH_SUCCESS)
            return Outcome::LoggedIn;
        // Unlike a denial, an error ends the log-in at once, without trying the remaining methods.
        if (rc == SSH_AUTH_ERROR)
            return SshSessionStatus::networkError(SshSessionStatus::lastError(session));
        if (rc == SSH_AUTH_PARTIAL) {
            // One step is done and the server wants another: what it names next is tried
            // from the start, a method tried before the step included.
            const Result<void> lined = lineUpNextStep(session);
            if (!lined)
                return lined.error();
            // No step forward here: the cursor is already at the start of the new list. If that
            // list is empty, the loop ends and failure() names what is missing.
            continue;
        }
        ++m_next; // denied: the next method
    }
    return failure(session);
}

Result<void> SshLogin::lineUpNextStep(ssh_session session)
{
    m_attempts.clear();
    m_next = 0;
    // With MaxSteps at 8, the ninth partial success leaves the list empty, which ends the log-in.
    if (++m_steps > MaxSteps)
        return {};
    const int wanted = ssh_userauth_list(session, nullptr);
    if ((wanted & SSH_AUTH_METHOD_INTERACTIVE) && (m_means.keyboardInteractive || m_means.laterKeyboardInteractive))
        m_attempts.push_back({Method::KeyboardInteractive});
    if (wanted & SSH_AUTH_METHOD_PUBLICKEY) {
        // The later keys are imported once and appended, so the key indexes used before stay
        // valid. One that cannot be imported fails the whole log-in.
        if (!m_laterKeysRead) {
            m_laterKeysRead = true;
            auto later = SshPrivateKey::importAll(m_means.laterKeys);
            m_means.laterKeys.clear();
            if (!later)
                return later.error();
            for (SshPrivateKey::KeyHandle &key : later.value())
                m_keys.push_back(std::move(key));
        }
        for (size_t i = 0; i < m_keys.size(); ++i)
            m_attempts.push_back({Method::PublicKey, i});
    }
    if ((wanted & SSH_AUTH_METHOD_PASSWORD) && m_means.password)
        m_attempts.push_back({Method::Password});
    return {};
}

Error SshLogin::failure(ssh_session session) const
{
    // No partial success so far means that nothing was accepted, so the plain message fits.
    if (m_steps == 0)
        return makeError(Error::Kind::Auth, QStringLiteral("All authentication methods failed"));
    // Past a partial success the credentials given were right so far: the user needs to
    // know which step is missing, not to retype the password.
    const QStringList names = methodNames(ssh_userauth_list(session, nullptr));
    return makeError(Error::Kind::Auth, QStringLiteral("服务器还需要")
                                            + (names.isEmpty() ? QStringLiteral("其他验证")
                                                               : names.join(QStringLiteral("或"))));
}

void SshLogin::passOnBanner(ssh_session session)
{
    if (m_bannerPassed)
        return;
    // Null until the server has sent a banner, so this is tried again after each attempt. The text
    // belongs to the caller and must be freed; an empty banner also counts as passed on.
    char *banner = ssh_get_issue_banner(session);
    if (!banner)
        return;
    m_bannerPassed = true;
    const QString text = QString::fromUtf8(banner);
    ssh_string_free_char(banner);
    if (!text.isEmpty())
        m_ui->post([text](ConnectionEvents &c) { c.onBanner(text); });
}

int SshLogin::stepKeyboardInteractive(ssh_session session, bool &askedUser)
{
    for (;;) {
        // The same call opens the exchange and, once answerPrompts() has filled in the answers,
        // sends them. SSH_AUTH_INFO means that the server has sent a round of prompts; other codes
        // are final for this call.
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
        m_ui->post([request](ConnectionEvents &c) { c.onPrompts(request); });
        return SSH_AUTH_AGAIN;
    }
}

// Valid only while the session holds the round of prompts the answers belong to. Missing answers
// become empty and surplus ones are ignored: two prompts with one answer send that answer and an
// empty string.
void SshLogin::answerPrompts(ssh_session session, const QStringList &answers)
{
    const int count = ssh_userauth_kbdint_getnprompts(session);
    for (int i = 0; i < count; ++i) {
        QByteArray answer = i < answers.size() ? answers[i].toUtf8() : QByteArray();
        ssh_userauth_kbdint_setanswer(session, unsigned(i), answer.constData());
        answer.fill('\0');
    }
}

// Without a value nothing is stored, which step() then treats as a denied password method.
void SshLogin::answerPassword(const std::optional<QString> &password)
{
    // Kept until the log-in ends: a later step may want it again.
    if (password)
        m_password = password->toUtf8();
}

void SshLogin::forget()
{
    if (m_password)
        wipePassword();
    m_keys.clear();
    // These sources hold key text and pass phrases that were perhaps never needed.
    m_means.laterKeys.clear();
}

void SshLogin::wipePassword()
{
    // Overwritten first, because releasing the buffer alone would leave the password in memory.
    // The caller makes sure that there is a value.
    m_password->fill('\0');
    m_password.reset();
}

} // namespace tavrix::sshdetail
