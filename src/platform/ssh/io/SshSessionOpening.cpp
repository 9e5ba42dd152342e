/*
 * Takes a worker from Idle to Ready, or to Closed through failOpen(). Each stage starts the next
 * one itself: open() resolves the host, a writable socket starts the handshake, a known or
 * accepted host key starts the log-in. Where a stage has to wait, m_phase records which one it is,
 * and pump() or the user's answer resumes it there. The socket, the session and the open callback
 * are members shared with the rest of the worker, and all of it runs on the I/O thread.
 */
#include "platform/ssh/io/SshSessionWorker.h"

#include "platform/ssh/io/SshAlgorithms.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshLog.h"
#include "platform/ssh/io/SshSessionStatus.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The opening of a session: the TCP connect over the host's addresses, the key exchange,
// the host-key check and the log-in, each a step the worker's loop drives without blocking.
namespace tavrix::sshdetail {

void SessionWorker::AddrInfoDeleter::operator()(struct addrinfo *info) const
{
    freeaddrinfo(info);
}

// ---- opening ------------------------------------------------------------------------

void SessionWorker::open(OpenRequest request, Completer<Result<void>> done)
{
    // No path leads back to Idle, so a worker opens once; after a failure or a close this branch
    // refuses a second call through its own callback.
    if (m_phase != Phase::Idle) {
        done(makeError(Error::Kind::Usage, QStringLiteral("The connection was opened already")));
        return;
    }
    m_request = std::move(request);
    m_openDone = std::move(done);

    // Keys first: one that cannot be read ends the opening before any traffic.
    auto keys = SshPrivateKey::importAll(m_request.keys);
    // The handles made by importAll() are all the log-in needs, so the key sources are dropped
    // whether or not the import succeeded.
    m_request.keys.clear();
    if (!keys) {
        failOpen(keys.error());
        return;
    }
    m_login.setKeys(std::move(keys).value());
    startTcp();
}

void SessionWorker::startTcp()
{
    m_phase = Phase::TcpConnecting;
    addrinfo hints{};
    // Both IPv4 and IPv6 results are wanted, and the stream type keeps getaddrinfo() from listing
    // an address once per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const QByteArray host = m_request.host.toUtf8();
    const QByteArray port = QByteArray::number(m_request.port);
    const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (rc != 0 || !found) {
        failOpen(SshSessionStatus::networkError(
            QStringLiteral("Cannot resolve %1: %2")
                .arg(m_request.host, QString::fromUtf8(gai_strerror(rc)))));
        return;
    }
    // m_addresses owns the whole list, while m_nextAddress is only a cursor into it and is valid
    // no longer than the list.
    m_addresses.reset(found);
    m_nextAddress = found;
    tryNextAddress();
}

bool SessionWorker::stillOurSocket() const
{
    struct stat seen {};
    return m_fd >= 0 && ::fstat(m_fd, &seen) == 0 && seen.st_dev == m_socketIdentity.first
        && seen.st_ino == m_socketIdentity.second;
}

void SessionWorker::setSocket(int fd)
{
    // The notifiers and the read-ahead refer to the old descriptor, so they go before it is
    // closed.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_readAhead.reset();
    // libssh leaves a socket it was handed open, except when the peer ends the
    // connection: then it closes the socket itself, and another thread may have opened a
    // file under the same number since. So the number is closed only while it is still
    // the socket it was, whatever the number and whoever closed it.
    if (stillOurSocket())
        ::close(m_fd);
    m_fd = fd;
    // Cleared first, so that a failed fstat() below leaves an identity that does not match, and
    // the number is then not closed by mistake.
    m_socketIdentity = {};
    if (fd < 0)
        return;
    struct stat seen {};
    if (::fstat(fd, &seen) == 0)
        m_socketIdentity = {seen.st_dev, seen.st_ino};
    m_readAhead = std::make_unique<SocketReadAhead>(fd);
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SessionWorker::pump);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] {
        if (m_phase == Phase::TcpConnecting)
            tcpWritable();
        else
            pump();
    });
}

void SessionWorker::tryNextAddress()
{
    // Runs until one connect is under way, not until one succeeds. The cursor moves on before the
    // attempt, so a later call from tcpWritable() continues with the following address. With three
    // addresses of which the first fails at once, the second is left pending and the third is
    // tried only if that one is refused.
    while (m_nextAddress) {
        addrinfo *address = m_nextAddress;
        m_nextAddress = address->ai_next;
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0) {
            m_lastTcpError = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
            setSocket(fd);
            // No stage reads before the handshake, so a readable socket would only wake the loop
            // again and again.
            m_readNotifier->setEnabled(false);
            return; // tcpWritable() follows when the connection is made or refused
        }
        m_lastTcpError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
    }
    failOpen(SshSessionStatus::networkError(QStringLiteral("Cannot connect to %1 port %2: %3")
                                                .arg(m_request.host)
                                                .arg(m_request.port)
                                                .arg(m_lastTcpError)));
}

void SessionWorker::tcpWritable()
{
    // A writable socket means just that the connect has ended; SO_ERROR tells how. Zero is
    // success, anything else is the errno of the failed attempt.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        m_lastTcpError = QString::fromLocal8Bit(std::strerror(error));
        setSocket(-1);
        tryNextAddress();
        return;
    }
    // One address has answered, so the rest are not needed; the cursor is cleared with the list it
    // points into.
    m_addresses.reset();
    m_nextAddress = nullptr;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_ui->post([](ConnectionEvents &c) { c.onSocketConnected(); });
    startHandshake();
}

void SessionWorker::startHandshake()
{
    m_session = ssh_new();
    if (!m_session) {
        failOpen(SshSessionStatus::networkError(QStringLiteral("Cannot make an SSH session")));
        return;
    }
    const QByteArray host = m_request.host.toUtf8();
    const QByteArray user = m_request.user.toUtf8();
    const unsigned int port = m_request.port;
    const int yes = 1;
    const int no = 0;
    socket_t fd = m_fd;
    // The options must be set before ssh_connect(). The chain stops at the first that fails.
    // libssh takes over the connected socket instead of making its own, reads no SSH configuration
    // files, and gets empty known-hosts files because checkHostKey() does that check.
    bool ok = ssh_options_set(m_session, SSH_OPTIONS_FD, &fd) == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData()) == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_PORT, &port) == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData()) == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &yes) == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK
           && ssh_options_set(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK;
    ok = ok && SshAlgorithms::apply(m_session);
    if (!ok) {
        failOpen(SshSessionStatus::networkError(QStringLiteral("Cannot set up the SSH session: %1")
                                                    .arg(SshSessionStatus::lastError(m_session))));
        return;
    }
    // Without this, ssh_connect() would hold the I/O thread until the key exchange is over instead
    // of returning SSH_AGAIN.
    ssh_set_blocking(m_session, 0);
    m_phase = Phase::Handshake;
    m_readNotifier->setEnabled(true);
    // The first step is made at once. It may go on as far as the log-in or fail, so the notifiers
    // are set afterwards, from whatever phase it has led to.
    stepHandshake();
    updateNotifiers();
}

void SessionWorker::stepHandshake()
{
    const int rc = ssh_connect(m_session);
    if (rc == SSH_AGAIN)
        return;
    if (rc != SSH_OK) {
        failOpen(SshSessionStatus::networkError(SshSessionStatus::lastError(m_session)));
        return;
    }
    checkHostKey();
}

// The digest covers the decoded key bytes, not their Base64 text. Its 32 bytes give 44 Base64
// characters, the last one padding, so the result is 7 + 43 = 50 characters long.
QString SessionWorker::fingerprintOf(const QByteArray &keyBase64)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(keyBase64), QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::OmitTrailingEquals);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

void SessionWorker::checkHostKey()
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK || !key) {
        failOpen(SshSessionStatus::networkError(QStringLiteral("The server sent no host key")));
        return;
    }
    char *base64 = nullptr;
    const int rc = ssh_pki_export_pubkey_base64(key, &base64);
    const QString keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    if (rc != SSH_OK || !base64) {
        failOpen(SshSessionStatus::networkError(
            QStringLiteral("The server's host key cannot be read")));
        return;
    }
    const QByteArray blob(base64);
    ssh_string_free_char(base64);
    // Kept for answerHostKey(), which records exactly the key the user was asked about.
    m_offeredKey = SshKnownHosts::Entry{keyType, blob};

    // Two different answers: an error means the lookup failed and ends the opening, while an empty
    // value means the host has no record and the user is asked.
    auto recorded = SshKnownHosts(m_request.knownHostsPath).lookup(m_request.host, m_request.port);
    if (!recorded) {
        failOpen(recorded.error());
        return;
    }
    if (recorded.value() && recorded.value()->keyType == keyType && recorded.value()->keyBase64 == blob) {
        startAuth();
        return;
    }

    SshHostKeyInfo info;
    info.address = m_request.host;
    info.port = m_request.port;
    info.keyType = keyType;
    info.fingerprint = fingerprintOf(blob);
    // A record that differs in type alone also counts as Changed: a stored ssh-ed25519 key and an
    // offered ssh-rsa key, for example.
    info.status = recorded.value() ? SshHostKeyInfo::Status::Changed : SshHostKeyInfo::Status::New;
    if (recorded.value()) {
        // The user compares the two keys before trusting the new one.
        info.storedKeyType = recorded.value()->keyType;
        info.storedFingerprint = fingerprintOf(recorded.value()->keyBase64);
    }
    // In this phase pump() takes no step, so the log-in cannot begin before the answer.
    m_phase = Phase::WaitingHostKey;
    m_ui->post([info](ConnectionEvents &c) { c.onHostKey(info); });
}

void SessionWorker::answerHostKey(bool accept)
{
    // An answer that comes twice, or after the opening has ended, is ignored.
    if (m_phase != Phase::WaitingHostKey)
        return;
    if (!accept) {
        failOpen(makeError(Error::Kind::Auth, QStringLiteral("The host key was not accepted")));
        return;
    }
    auto recorded = SshKnownHosts(m_request.knownHostsPath)
                        .record(m_request.host, m_request.port, *m_offeredKey);
    // Failing to save the key does not undo the user's consent: the log-in goes on.
    if (!recorded)
        qCWarning(lcSsh) << "host key not recorded:" << recorded.error().message;
    startAuth();
    pump();
}

// ---- log-in ---------------------------------------------------------------------------

void SessionWorker::startAuth()
{
    m_phase = Phase::Authenticating;
    SshLogin::Means means;
    means.keyboardInteractive = m_request.keyboardInteractive;
    means.laterKeyboardInteractive = m_request.laterKeyboardInteractive;
    means.password = m_request.password;
    means.laterKeys = std::exchange(m_request.laterKeys, {});
    m_login.start(std::move(means));
    stepAuth();
}

// Makes one step of the log-in. Pending leaves the phase alone, so the next pump() calls this
// again; WaitingUser stops the stepping until an answer sets Authenticating.
void SessionWorker::stepAuth()
{
    const Result<SshLogin::Outcome> outcome = m_login.step(m_session);
    if (!outcome) {
        failOpen(outcome.error());
        return;
    }
    switch (outcome.value()) {
    case SshLogin::Outcome::Pending:
        return;
    case SshLogin::Outcome::WaitingUser:
        m_phase = Phase::WaitingUser;
        return;
    case SshLogin::Outcome::LoggedIn:
        becomeReady();
        return;
    }
}

void SessionWorker::answerPrompts(const QStringList &answers)
{
    if (m_phase != Phase::WaitingUser)
        return;
    m_login.answerPrompts(m_session, answers);
    // The phase has to change before pump(), which would otherwise do nothing.
    m_phase = Phase::Authenticating;
    pump();
}

void SessionWorker::answerPassword(const std::optional<QString> &password)
{
    if (m_phase != Phase::WaitingUser)
        return;
    m_login.answerPassword(password);
    m_phase = Phase::Authenticating;
    pump();
}

void SessionWorker::becomeReady()
{
    m_login.dropKeys();
    // stepReady() polls this event, so it must exist and hold the session before the phase becomes
    // Ready.
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session) != SSH_OK) {
        failOpen(SshSessionStatus::networkError(QStringLiteral("Cannot watch the SSH session")));
        return;
    }
    m_phase = Phase::Ready;
    // An interval of zero or less turns keep-alives off.
    if (m_request.keepAliveInterval.count() > 0)
        m_keepAlive->start(m_request.keepAliveInterval);
    m_openDone(Result<void>());
    m_openDone = {};
    m_pumpAgain = true; // channels and forwards asked for before the log-in start now
}

// Ends the opening from any stage. The caller hears of it once, as the callback is cleared after
// use, and queued channels and global requests fail with the same error before the session is
// released.
void SessionWorker::failOpen(const Error &error)
{
    if (m_openDone) {
        m_openDone(error);
        m_openDone = {};
    }
    m_phase = Phase::Closed;
    m_channels.failAll(error);
    m_globals.failAll(error);
    releaseSession();
}

} // namespace tavrix::sshdetail
