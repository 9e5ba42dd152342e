#include "platform/ssh/SshSessionWorker.h"

#include "platform/ssh/SshAlgorithms.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshLog.h"
#include "platform/ssh/SshRemoteForward.h"
#include "platform/ssh/SshTunnelDriver.h"

#include <libssh/server.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrix::sshdetail {

namespace {

// Rounds of one pump before the worker yields to its event queue, so that a flood on
// the socket cannot starve the jobs posted from the UI.
constexpr int PumpRounds = 8;
constexpr auto CloseGrace = std::chrono::seconds(2);
constexpr auto SessionRetry = std::chrono::milliseconds(300);

const QString AllMethodsFailed = QStringLiteral("All authentication methods failed");

Error networkError(const QString &text)
{
    return makeError(Error::Kind::Network, text);
}

} // namespace

void SessionWorker::AddrInfoDeleter::operator()(struct addrinfo *info) const
{
    freeaddrinfo(info);
}

SessionWorker::SessionWorker(std::shared_ptr<PostBox<SshConnection>> ui)
    : m_ui(std::move(ui))
    , m_keepAlive(new QTimer(this))
    , m_closeDeadline(new QTimer(this))
    , m_sessionRetry(new QTimer(this))
{
    m_sessionRetry->setSingleShot(true);
    m_sessionRetry->setInterval(SessionRetry);
    connect(m_sessionRetry, &QTimer::timeout, this, [this] {
        const bool waiting = std::any_of(m_channels.begin(), m_channels.end(), [](const auto &c) {
            return c->kind() == ChannelDriver::Kind::Session && c->state() == ChannelDriver::State::Queued;
        });
        if (waiting && m_sessionLimit < DefaultSessionLimit) {
            ++m_sessionLimit;
            pump();
        }
    });
    connect(m_keepAlive, &QTimer::timeout, this, &SessionWorker::sendKeepAlive);
    m_closeDeadline->setSingleShot(true);
    connect(m_closeDeadline, &QTimer::timeout, this, &SessionWorker::finishClosing);
}

SessionWorker::~SessionWorker()
{
    m_channels.clear();
    releaseSession();
}

QString SessionWorker::libsshError() const
{
    const char *text = m_session ? ssh_get_error(m_session) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("The connection was lost");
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
    m_keys = std::move(keys).value();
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
        failOpen(networkError(QStringLiteral("Cannot resolve %1: %2")
                                  .arg(m_request.host, QString::fromUtf8(gai_strerror(rc)))));
        return;
    }
    m_addresses.reset(found);
    m_nextAddress = found;
    tryNextAddress();
}

void SessionWorker::setSocket(int fd)
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    if (fd < 0)
        return;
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
    failOpen(networkError(QStringLiteral("Cannot connect to %1 port %2: %3")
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
        failOpen(networkError(QStringLiteral("Cannot make an SSH session")));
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
        failOpen(networkError(QStringLiteral("Cannot set up the SSH session: %1").arg(libsshError())));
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
        failOpen(networkError(libsshError()));
        return;
    }
    checkHostKey();
}

void SessionWorker::checkHostKey()
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK || !key) {
        failOpen(networkError(QStringLiteral("The server sent no host key")));
        return;
    }
    char *base64 = nullptr;
    const int rc = ssh_pki_export_pubkey_base64(key, &base64);
    const QString keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    if (rc != SSH_OK || !base64) {
        failOpen(networkError(QStringLiteral("The server's host key cannot be read")));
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
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(blob), QCryptographicHash::Sha256)
                            .toBase64(QByteArray::OmitTrailingEquals);
    info.fingerprint = QStringLiteral("SHA256:") + QString::fromLatin1(digest);
    info.status = recorded.value() ? SshHostKeyInfo::Status::Changed : SshHostKeyInfo::Status::New;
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
    m_auth.clear();
    if (m_request.keyboardInteractive)
        m_auth.push_back({AuthMethod::KeyboardInteractive});
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_auth.push_back({AuthMethod::PublicKey, i});
    if (m_request.password)
        m_auth.push_back({AuthMethod::Password});
    m_auth.push_back({AuthMethod::None});
    m_authIndex = 0;
    stepAuth();
}

void SessionWorker::stepAuth()
{
    while (m_phase == Phase::Authenticating && m_authIndex < m_auth.size()) {
        const AuthAttempt &attempt = m_auth[m_authIndex];
        int rc = SSH_AUTH_DENIED;
        switch (attempt.method) {
        case AuthMethod::KeyboardInteractive:
            rc = stepKeyboardInteractive();
            break;
        case AuthMethod::PublicKey:
            rc = ssh_userauth_publickey(m_session, nullptr, m_keys[attempt.keyIndex].get());
            break;
        case AuthMethod::Password:
            if (!m_passwordAsked) {
                m_passwordAsked = true;
                m_phase = Phase::WaitingUser;
                m_ui->post([](SshConnection &c) { c.onPasswordWanted(); });
                return;
            }
            if (!m_password) {
                rc = SSH_AUTH_DENIED; // no password given: the method is skipped
                break;
            }
            rc = ssh_userauth_password(m_session, nullptr, m_password->constData());
            break;
        case AuthMethod::None:
            rc = ssh_userauth_none(m_session, nullptr);
            break;
        }
        if (m_phase != Phase::Authenticating || rc == SSH_AUTH_AGAIN)
            return;
        if (attempt.method == AuthMethod::Password && m_password) {
            m_password->fill('\0');
            m_password.reset();
        }
        if (rc == SSH_AUTH_SUCCESS) {
            becomeReady();
            return;
        }
        if (rc == SSH_AUTH_ERROR) {
            failOpen(networkError(libsshError()));
            return;
        }
        ++m_authIndex; // denied or partial success: the next method
    }
    if (m_phase == Phase::Authenticating)
        failOpen(makeError(Error::Kind::Auth, AllMethodsFailed));
}

int SessionWorker::stepKeyboardInteractive()
{
    for (;;) {
        const int rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        if (rc != SSH_AUTH_INFO)
            return rc;
        const int count = ssh_userauth_kbdint_getnprompts(m_session);
        if (count <= 0)
            continue; // PAM's closing round without prompts is answered at once
        SshPromptRequest request;
        request.name = QString::fromUtf8(ssh_userauth_kbdint_getname(m_session));
        request.instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(m_session));
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char *text = ssh_userauth_kbdint_getprompt(m_session, unsigned(i), &echo);
            request.prompts.append({QString::fromUtf8(text ? text : ""), echo != 0});
        }
        m_phase = Phase::WaitingUser;
        m_ui->post([request](SshConnection &c) { c.onPrompts(request); });
        return SSH_AUTH_AGAIN;
    }
}

void SessionWorker::answerPrompts(const QStringList &answers)
{
    if (m_phase != Phase::WaitingUser)
        return;
    const int count = ssh_userauth_kbdint_getnprompts(m_session);
    for (int i = 0; i < count; ++i) {
        QByteArray answer = i < answers.size() ? answers[i].toUtf8() : QByteArray();
        ssh_userauth_kbdint_setanswer(m_session, unsigned(i), answer.constData());
        answer.fill('\0');
    }
    m_phase = Phase::Authenticating;
    pump();
}

void SessionWorker::answerPassword(const std::optional<QString> &password)
{
    if (m_phase != Phase::WaitingUser)
        return;
    if (password)
        m_password = password->toUtf8();
    m_phase = Phase::Authenticating;
    pump();
}

void SessionWorker::becomeReady()
{
    m_keys.clear();
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session) != SSH_OK) {
        failOpen(networkError(QStringLiteral("Cannot watch the SSH session")));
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
    for (auto &channel : m_channels)
        channel->fail(error);
    m_channels.clear();
    failGlobals(error);
    releaseSession();
}

void SessionWorker::failGlobals(const Error &error)
{
    while (!m_globals.empty()) {
        GlobalRequest &request = m_globals.front();
        if (request.listenDone)
            request.listenDone(error);
        if (request.cancelDone)
            request.cancelDone(error);
        m_globals.pop_front();
    }
}

// ---- the running session --------------------------------------------------------------

bool SessionWorker::sessionAlive() const
{
    if (!m_session || !ssh_is_connected(m_session))
        return false;
    return (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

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
    m_inPump = false;
    if (progress || m_pumpAgain)
        schedulePump();
    updateNotifiers();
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
    if (ssh_event_dopoll(m_event, 0) == SSH_ERROR || !sessionAlive()) {
        lose(libsshError());
        return;
    }
    if (m_phase == Phase::Ready) {
        acceptForwardedChannels(progress);
        stepGlobals(progress);
    }
    stepChannels(progress);
    if (!sessionAlive()) {
        lose(libsshError());
        return;
    }
    if (m_phase == Phase::Closing && m_channels.empty())
        finishClosing();
}

void SessionWorker::stepChannels(bool &progress)
{
    // Steps by index: a step may add channels (none today) but never removes any.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        ChannelDriver *channel = m_channels[i].get();
        const ChannelDriver::Step step = channel->step();
        if (step == ChannelDriver::Step::Progress)
            progress = true;
        if (step != ChannelDriver::Step::OpenRefused)
            continue;
        int othersOpen = 0;
        for (const auto &other : m_channels)
            othersOpen += other.get() != channel && other->holdsSessionSlot();
        if (channel->kind() == ChannelDriver::Kind::Session && othersOpen > 0
            && othersOpen < m_sessionLimit) {
            // The server allows fewer sessions than assumed: wait for one to close. The
            // server frees a closed session's slot a little later than we see the close,
            // so the count can be low; a retry a moment later tries one more, and
            // queued channels never wait for ever behind a limit that is too tight.
            qCDebug(lcSsh) << "session channel refused with" << othersOpen
                           << "open; limiting to that";
            m_sessionLimit = othersOpen;
            channel->requeue();
            m_sessionRetry->start();
        } else {
            channel->fail(channel->openError());
        }
        progress = true;
    }
    const auto before = m_channels.size();
    std::erase_if(m_channels, [](const auto &c) { return c->state() == ChannelDriver::State::Done; });
    progress = progress || m_channels.size() != before;

    if (m_phase != Phase::Ready)
        return;
    int open = 0;
    for (const auto &channel : m_channels)
        open += channel->holdsSessionSlot();
    for (auto &channel : m_channels) {
        if (channel->state() != ChannelDriver::State::Queued)
            continue;
        if (channel->kind() == ChannelDriver::Kind::Session) {
            if (open >= m_sessionLimit)
                continue;
            ++open;
        }
        channel->start();
        progress = true;
    }
}

void SessionWorker::addChannel(std::unique_ptr<ChannelDriver> driver)
{
    driver->attach(this);
    if (m_phase == Phase::Closed || m_phase == Phase::Closing) {
        driver->fail(connectionClosedError());
        return;
    }
    // Before the log-in has succeeded the channel waits in the queue.
    m_channels.push_back(std::move(driver));
    pump();
}

ChannelDriver *SessionWorker::channel(quint64 id) const
{
    for (const auto &channel : m_channels) {
        if (channel->id() == id)
            return channel.get();
    }
    return nullptr;
}

// ---- global requests: keep-alive and remote forwards ----------------------------------
//
// libssh 0.10 keeps one global request state per session and, in non-blocking mode,
// leaves a keep-alive's answer in it until the next global request call takes it out:
// a tcpip-forward sent straight after a keep-alive would be answered with the
// keep-alive's refusal and never reach the server. So the requests go one at a time, and
// after each keep-alive the answer is taken out with a call that, should the state be
// empty after all, only asks the server to cancel a forward that does not exist.

void SessionWorker::sendKeepAlive()
{
    if (m_phase != Phase::Ready)
        return;
    for (const auto &request : m_globals) {
        if (request.kind == GlobalRequest::Kind::KeepAlive)
            return; // the last one is still unanswered
    }
    GlobalRequest request;
    request.kind = GlobalRequest::Kind::KeepAlive;
    m_globals.push_back(std::move(request));
    pump();
}

void SessionWorker::stepGlobals(bool &progress)
{
    while (!m_globals.empty()) {
        GlobalRequest &request = m_globals.front();
        int rc = SSH_OK;
        switch (request.kind) {
        case GlobalRequest::Kind::KeepAlive:
            if (!request.sent) {
                ssh_send_keepalive(m_session);
                request.sent = true;
            }
            rc = ssh_channel_cancel_forward(m_session, "127.0.0.1", 0);
            break;
        case GlobalRequest::Kind::Listen: {
            const QByteArray address = request.address.toUtf8();
            rc = ssh_channel_listen_forward(m_session, address.constData(), request.port, nullptr);
            request.sent = true;
            if (rc == SSH_AGAIN)
                return;
            if (rc == SSH_OK) {
                m_listeners[request.port] = Listener{request.address, request.target};
                request.listenDone(std::optional<ForwardGrant>(ForwardGrant{request.port}));
            } else if (sessionAlive()) {
                request.listenDone(std::optional<ForwardGrant>()); // refused
            } else {
                request.listenDone(networkError(libsshError()));
            }
            break;
        }
        case GlobalRequest::Kind::Cancel: {
            const QByteArray address = request.address.toUtf8();
            rc = ssh_channel_cancel_forward(m_session, address.constData(), request.port);
            request.sent = true;
            if (rc == SSH_AGAIN)
                return;
            if (rc == SSH_OK)
                request.cancelDone(Result<void>());
            else
                request.cancelDone(makeError(Error::Kind::Remote, libsshError()));
            break;
        }
        }
        if (rc == SSH_AGAIN)
            return;
        m_globals.pop_front();
        progress = true;
    }
}

void SessionWorker::listenForward(const QString &address, quint16 port,
                                  std::shared_ptr<PostBox<SshRemoteForward>> target,
                                  Completer<Result<std::optional<ForwardGrant>>> done)
{
    if (m_phase == Phase::Closed || m_phase == Phase::Closing) {
        done(connectionClosedError());
        return;
    }
    GlobalRequest request;
    request.kind = GlobalRequest::Kind::Listen;
    request.address = address;
    request.port = port;
    request.target = std::move(target);
    request.listenDone = std::move(done);
    m_globals.push_back(std::move(request));
    pump();
}

void SessionWorker::cancelForward(quint16 boundPort, Completer<Result<void>> done)
{
    const auto found = m_listeners.find(boundPort);
    if (found == m_listeners.end() || m_phase != Phase::Ready) {
        if (found != m_listeners.end())
            m_listeners.erase(found);
        done(Result<void>());
        return;
    }
    GlobalRequest request;
    request.kind = GlobalRequest::Kind::Cancel;
    request.address = found->second.address;
    request.port = boundPort;
    request.cancelDone = std::move(done);
    m_listeners.erase(found);
    m_globals.push_back(std::move(request));
    pump();
}

void SessionWorker::acceptForwardedChannels(bool &progress)
{
    if (m_listeners.empty())
        return;
    for (;;) {
        int port = 0;
        char *originator = nullptr;
        int originatorPort = 0;
        ssh_channel accepted = ssh_channel_open_forward_port(m_session, 0, &port, &originator,
                                                             &originatorPort);
        if (!accepted)
            return;
        progress = true;
        const QString origin = QString::fromUtf8(originator ? originator : "");
        ssh_string_free_char(originator);
        const auto listener = m_listeners.find(quint16(port));
        if (listener == m_listeners.end()) {
            ssh_channel_close(accepted);
            ssh_channel_free(accepted);
            continue;
        }
        auto tunnel = std::make_unique<TunnelDriver>();
        auto inbox = tunnel->inbox();
        auto box = tunnel->uiBox();
        const quint64 id = tunnel->id();
        tunnel->attach(this);
        tunnel->adopt(accepted);
        m_channels.push_back(std::move(tunnel));
        listener->second.target->post(
            [id, inbox, box, origin, originatorPort](SshRemoteForward &forward) {
                forward.onIncoming(id, inbox, box, origin, quint16(originatorPort));
            });
    }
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
    const Error error = networkError(reason);
    for (auto &channel : m_channels)
        channel->fail(error);
    m_channels.clear();
    failGlobals(error);
    for (auto &[port, listener] : m_listeners)
        listener.target->post([](SshRemoteForward &forward) { forward.onEnded(); });
    m_listeners.clear();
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
    for (auto &channel : m_channels)
        channel->close();
    m_closeDeadline->start(CloseGrace);
    pump();
}

void SessionWorker::finishClosing()
{
    if (m_phase != Phase::Closing)
        return;
    m_closeDeadline->stop();
    for (auto &channel : m_channels)
        channel->fail(connectionClosedError());
    m_channels.clear();
    failGlobals(connectionClosedError());
    for (auto &[port, listener] : m_listeners)
        listener.target->post([](SshRemoteForward &forward) { forward.onEnded(); });
    m_listeners.clear();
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
    if (m_password) {
        m_password->fill('\0');
        m_password.reset();
    }
    m_keys.clear();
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
    // libssh does not close a socket it was handed.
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
