#include "platform/ssh/io/SshSessionWorker.h"

#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshLog.h"
#include "platform/ssh/io/SshSessionStatus.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrix::sshdetail {

SessionWorker::SessionWorker(std::shared_ptr<PostBox<ConnectionEvents>> ui)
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
    QMetaObject::invokeMethod(
        this, [this] {
            m_pumpPosted = false;
            pump();
        },
        Qt::QueuedConnection);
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
                                  std::shared_ptr<PostBox<RemoteForwardEvents>> target,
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
    m_ui->post([reason](ConnectionEvents &c) { c.onLost(reason); });
    const Error error = SshSessionStatus::networkError(reason);
    m_channels.failAll(error);
    m_globals.failAll(error);
    m_listeners.endAll();
    releaseSession();
    m_ui->post([reason](ConnectionEvents &c) { c.onDisconnected(reason); });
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
        m_ui->post([](ConnectionEvents &c) { c.onDisconnected(QStringLiteral("Closed")); });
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
    m_ui->post([](ConnectionEvents &c) { c.onDisconnected(QStringLiteral("Closed")); });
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
