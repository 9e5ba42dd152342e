#include "platform/ssh/SshSessionWorker.h"

#include "platform/ssh/SshAlgorithms.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshLog.h"
#include "platform/ssh/SshSessionStatus.h"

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

namespace tavrix::sshdetail {

void SessionWorker::AddrInfoDeleter::operator()(struct addrinfo *info) const
{
    freeaddrinfo(info);
}

SessionWorker::SessionWorker(std::shared_ptr<PostBox<SshConnection>> ui)
    : m_ui(std::move(ui))
    , m_login(m_ui)
    , m_channels(this, [this] { pump(); })
    , m_keepAlive(new QTimer(this))
    , m_closeDeadline(new QTimer(this))
{
    connect(m_keepAlive, &QTimer::timeout, this, &SessionWorker::sendKeepAlive);
    m_closeDeadline->setSingleShot(true);
    connect(m_closeDeadline, &QTimer::timeout, this, &SessionWorker::finishClosing);
}

SessionWorker::~SessionWorker()
{
    m_channels.clear();
    releaseSession();
}

// ---- opening ------------------------------------------------------------------------

void SessionWorker::open(OpenRequest request, Completer<Result<void>> done)
{
    if (m_phase != Phase::Idle) {
        done(makeError(Error::Kind::Usage, QStringLiteral("The connection was opened already")));
        return;
    }
    m_request = std::move(request);
    m_openDone = std::move(done);

    // Keys first: one that cannot be read ends the opening before any traffic.
    auto keys = SshPrivateKey::importAll(m_request.keys);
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
    m_addresses.reset();
    m_nextAddress = nullptr;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_ui->post([](SshConnection &c) { c.onSocketConnected(); });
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
    ssh_set_blocking(m_session, 0);
    m_phase = Phase::Handshake;
    m_readNotifier->setEnabled(true);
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
    m_offeredKey = SshKnownHosts::Entry{keyType, blob};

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
    info.status = recorded.value() ? SshHostKeyInfo::Status::Changed : SshHostKeyInfo::Status::New;
    if (recorded.value()) {
        // The user compares the two keys before trusting the new one.
        info.storedKeyType = recorded.value()->keyType;
        info.storedFingerprint = fingerprintOf(recorded.value()->keyBase64);
    }
    m_phase = Phase::WaitingHostKey;
    m_ui->post([info](SshConnection &c) { c.onHostKey(info); });
}

void SessionWorker::answerHostKey(bool accept)
{
    if (m_phase != Phase::WaitingHostKey)
        return;
    if (!accept) {
        failOpen(makeError(Error::Kind::Auth, QStringLiteral("The host key was not accepted")));
        return;
    }
    auto recorded = SshKnownHosts(m_request.knownHostsPath)
                        .record(m_request.host, m_request.port, *m_offeredKey);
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
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session) != SSH_OK) {
        failOpen(SshSessionStatus::networkError(QStringLiteral("Cannot watch the SSH session")));
        return;
    }
    m_phase = Phase::Ready;
    if (m_request.keepAliveInterval.count() > 0)
        m_keepAlive->start(m_request.keepAliveInterval);
    m_openDone(Result<void>());
    m_openDone = {};
    m_pumpAgain = true; // channels and forwards asked for before the log-in start now
}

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

// ---- the running session --------------------------------------------------------------

bool SessionWorker::sendBacklog() const
{
    return m_session && (ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING);
}

void SessionWorker::schedulePump()
{
    if (m_pumpPosted)
        return;
    m_pumpPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_pumpPosted = false;
        pump();
    }, Qt::QueuedConnection);
}

void SessionWorker::pump()
{
    if (m_inPump) {
        m_pumpAgain = true;
        return;
    }
    m_inPump = true;
    bool progress = true;
    for (int round = 0; round < PumpRounds && (progress || m_pumpAgain); ++round) {
        m_pumpAgain = false;
        progress = false;
        pumpOnce(progress);
    }
    uncork();
    m_inPump = false;
    if (progress || m_pumpAgain)
        schedulePump();
    updateNotifiers();
}

void SessionWorker::corkForWrites()
{
    // The socket has no Nagle delay, so that a key goes out at once; but libssh writes
    // every packet to the socket as it makes it, so during a transfer each packet could
    // leave as a segment of its own and wake the server for it. Corked from a pass's
    // first channel write to the pass's end, the packets of the pass leave together, and
    // uncorking sends what is left at once: nothing waits for a later pass. A pass that
    // only reads (a download, between its few requests) leaves the socket alone: two
    // system calls for nothing on every pass cost a download more than its requests do.
    if (m_corkedFd >= 0 || !m_inPump || (m_phase != Phase::Ready && m_phase != Phase::Closing) || m_fd < 0)
        return;
    const int on = 1;
    if (::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0)
        m_corkedFd = m_fd;
}

void SessionWorker::uncork()
{
    // Only the socket that was corked: the session may have ended, and its socket been
    // closed, during the pass.
    if (m_corkedFd >= 0 && m_corkedFd == m_fd) {
        const int off = 0;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    }
    m_corkedFd = -1;
}

void SessionWorker::pumpOnce(bool &progress)
{
    switch (m_phase) {
    case Phase::Handshake:
        stepHandshake();
        break;
    case Phase::Authenticating:
        stepAuth();
        break;
    case Phase::Ready:
    case Phase::Closing:
        stepReady(progress);
        break;
    default:
        break;
    }
}

void SessionWorker::stepReady(bool &progress)
{
    if (ssh_event_dopoll(m_event, 0) == SSH_ERROR || !SshSessionStatus::alive(m_session)) {
        lose(SshSessionStatus::lastError(m_session));
        return;
    }
    if (m_phase == Phase::Ready) {
        m_listeners.acceptIncoming(m_session, this, m_channels, progress);
        m_globals.step(m_session, m_listeners, progress);
    }
    m_channels.step(progress);
    if (m_phase == Phase::Ready)
        m_channels.startQueued(progress);
    if (!SshSessionStatus::alive(m_session)) {
        lose(SshSessionStatus::lastError(m_session));
        return;
    }
    if (m_phase == Phase::Closing && m_channels.empty())
        finishClosing();
}

void SessionWorker::addChannel(std::unique_ptr<ChannelDriver> driver)
{
    driver->attach(this);
    if (m_phase == Phase::Closed || m_phase == Phase::Closing) {
        driver->fail(connectionClosedError());
        return;
    }
    // Before the log-in has succeeded the channel waits in the queue.
    m_channels.add(std::move(driver));
    pump();
}

ChannelDriver *SessionWorker::channel(quint64 id) const
{
    return m_channels.find(id);
}

// ---- global requests: keep-alive and remote forwards ----------------------------------

void SessionWorker::sendKeepAlive()
{
    if (m_phase != Phase::Ready)
        return;
    if (m_globals.queueKeepAlive()) {
        m_keepAliveWaiting.start();
        pump();
        return;
    }
    // The last one is still unanswered. A stopped server, or a network that silently
    // drops everything, keeps the TCP connection looking open for a long time: so long
    // without an answer counts as the connection lost.
    if (m_keepAliveWaiting.isValid() && m_keepAliveWaiting.elapsed() >= KeepAliveAnswerLimitMs)
        lose(QStringLiteral("the server has not answered for %1 s").arg(m_keepAliveWaiting.elapsed() / 1000));
}

void SessionWorker::listenForward(const QString &address, quint16 port,
                                  std::shared_ptr<PostBox<SshRemoteForward>> target,
                                  Completer<Result<std::optional<ForwardGrant>>> done)
{
    if (m_phase == Phase::Closed || m_phase == Phase::Closing) {
        done(connectionClosedError());
        return;
    }
    m_globals.queueListen(address, port, std::move(target), std::move(done));
    pump();
}

void SessionWorker::cancelForward(quint16 boundPort, Completer<Result<void>> done)
{
    const std::optional<QString> address = m_listeners.remove(boundPort);
    if (!address || m_phase != Phase::Ready) {
        done(Result<void>());
        return;
    }
    m_globals.queueCancel(*address, boundPort, std::move(done));
    pump();
}

// ---- closing --------------------------------------------------------------------------

void SessionWorker::lose(const QString &reason)
{
    if (m_phase == Phase::Closed)
        return;
    qCDebug(lcSsh) << "connection lost:" << reason;
    const bool wasClosing = m_phase == Phase::Closing;
    m_phase = Phase::Closed;
    m_keepAlive->stop();
    // The reason reaches the UI thread before the channels' ends, so a shell that ends
    // with its connection can tell why, however the two threads happen to be scheduled.
    m_ui->post([reason](SshConnection &c) { c.onLost(reason); });
    const Error error = SshSessionStatus::networkError(reason);
    m_channels.failAll(error);
    m_globals.failAll(error);
    m_listeners.endAll();
    releaseSession();
    m_ui->post([reason](SshConnection &c) { c.onDisconnected(reason); });
    if (wasClosing && m_closeDone) {
        m_closeDone(Result<void>());
        m_closeDone = {};
    }
}

void SessionWorker::closeOrderly(Completer<Result<void>> done)
{
    if (m_phase == Phase::Closed || m_phase == Phase::Idle) {
        m_phase = Phase::Closed;
        releaseSession();
        done(Result<void>());
        return;
    }
    if (m_phase != Phase::Ready && m_phase != Phase::Closing) {
        // Still opening: there is nothing orderly to close yet.
        failOpen(connectionClosedError());
        m_ui->post([](SshConnection &c) { c.onDisconnected(QStringLiteral("Closed")); });
        done(Result<void>());
        return;
    }
    m_closeDone = std::move(done);
    if (m_phase == Phase::Closing)
        return;
    m_phase = Phase::Closing;
    m_keepAlive->stop();
    m_channels.closeAll();
    m_closeDeadline->start(CloseGrace);
    pump();
}

void SessionWorker::finishClosing()
{
    if (m_phase != Phase::Closing)
        return;
    m_closeDeadline->stop();
    m_channels.failAll(connectionClosedError());
    m_globals.failAll(connectionClosedError());
    m_listeners.endAll();
    m_phase = Phase::Closed;
    releaseSession();
    m_ui->post([](SshConnection &c) { c.onDisconnected(QStringLiteral("Closed")); });
    if (m_closeDone) {
        m_closeDone(Result<void>());
        m_closeDone = {};
    }
}

void SessionWorker::shutdown()
{
    m_keepAlive->stop();
    m_closeDeadline->stop();
    m_channels.clear();
    m_globals.clear();
    m_listeners.clear();
    m_openDone = {};
    m_closeDone = {};
    releaseSession();
    m_phase = Phase::Closed;
}

void SessionWorker::releaseSession()
{
    m_login.forget();
    if (m_event) {
        if (m_session)
            ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
        m_event = nullptr;
    }
    if (m_session) {
        if (ssh_is_connected(m_session))
            ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    // setSocket() closes the socket unless libssh has done so already.
    setSocket(-1);
}

void SessionWorker::updateNotifiers()
{
    if (!m_readNotifier)
        return;
    switch (m_phase) {
    case Phase::TcpConnecting:
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(true);
        return;
    case Phase::Handshake:
    case Phase::Authenticating:
    case Phase::Ready:
    case Phase::Closing:
        m_readNotifier->setEnabled(true);
        m_writeNotifier->setEnabled(m_session
                                    && (ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING) != 0);
        return;
    default:
        // Waiting for the user: nothing is read until the answer comes.
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        return;
    }
}

} // namespace tavrix::sshdetail
