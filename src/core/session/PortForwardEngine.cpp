/*
 * Starts port forwards over one shared SSH connection and keeps each as a run object until the
 * engine stops. start() picks startLocal() or startRemote(), which check the port, wait for an
 * address or the server's answer, and then add a run to m_running. A run takes incoming
 * connections one by one through next(), joins each to its other end in a coroutine, and hands the
 * pair to carry(), where a pipe takes over. Coroutines can resume after a stop or after the engine
 * is deleted, so they test for both before touching shared state.
 */
#include "PortForwardEngine.h"

#include "PortForwardPipe.h"
#include "PortForwardSocket.h"
#include "TermLog.h"
#include "core/common/util/ErrorLog.h"
#include "core/common/util/Toast.h"
#include "platform/common/CoroutineLog.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshRemoteForward.h"
#include "platform/ssh/SshStream.h"

#include <QPointer>
#include <QTcpServer>

#include <deque>
#include <functional>

#include <unistd.h>

namespace tavrix {

namespace {

// tellStartFailure() compares against this text, so a start cut short by the connection's end has
// to report exactly this message to stay without a toast.
const QString PortForwardConnectionClosed = QStringLiteral("The SSH connection is closed");
const QString PortForwardRemoteRefused = QStringLiteral("Failed to forward remote port");

} // namespace

// A listening socket that hands over each accepted descriptor as it is, for a
// PortForwardSocket to take. Outside the unnamed namespace, as the runs below that hold
// it are.
class PortForwardListener : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The descriptor belongs to whoever receives it here: the base class is not called, so no
        // QTcpSocket is made for it and nothing else would close it.
        if (onIncoming)
            onIncoming(descriptor);
        else
            ::close(int(descriptor));
    }
};

namespace {

bool isLocalForward(const ForwardModel &forward)
{
    // Any type other than LocalType counts as remote, here and in start().
    return forward.type == QLatin1String(ForwardModel::LocalType);
}

// Where a forward listens and where it leads.
QString portForwardPorts(const ForwardModel &forward, const QString &arrow)
{
    const QString local = forward.localIP + u':' + forward.localPort;
    const QString remote = forward.remoteHost + u':' + forward.remotePort;
    return isLocalForward(forward) ? local + arrow + remote : remote + arrow + local;
}

// A forward by its remark, or by its ports when it has none.
QString portForwardLabel(const ForwardModel &forward)
{
    // Both forms end in a space, because callers append the reason directly.
    if (forward.name.isEmpty())
        return QStringLiteral("Port forward ") + portForwardPorts(forward, QStringLiteral(" -> ")) + u' ';
    return QStringLiteral("Port forward [") + forward.name + QStringLiteral("] ");
}

// A fault of a started forward's settings: it stops serving, and the error log says why.
void portForwardFault(const ForwardModel &forward, const QString &reason)
{
    reportUncaughtException(portForwardLabel(forward) + reason);
}

} // namespace

// One started forward: its listener (here or on the server), the connections waiting
// for their channel or local connection, and the pipes carrying the rest.
class PortForwardEngine::Running : public std::enable_shared_from_this<Running> {
public:
    Running(ForwardModel forward, std::shared_ptr<SshConnection> connection)
        : forward(std::move(forward))
        , connection(std::move(connection))
    {
    }
    virtual ~Running() = default;

    virtual void stop()
    {
        // Set before anything is torn down, so a coroutine still waiting for its channel or
        // connection sees it on resuming and drops what it got instead of making a new pipe.
        stopped = true;
        // Deleting the pipes closes both sides of each.
        qDeleteAll(pipes.findChildren<PortForwardPipe *>(Qt::FindDirectChildrenOnly));
    }

    void carry(std::unique_ptr<PortForwardSocket> socket, std::unique_ptr<SshStream> channel)
    {
        // The pipe is a child of pipes, which is how stop() finds it. It is deleted later rather
        // than at once because ended() is emitted from inside the pipe's own code.
        auto *pipe = new PortForwardPipe(std::move(socket), std::move(channel), &pipes);
        QObject::connect(pipe, &PortForwardPipe::ended, pipe, &QObject::deleteLater);
    }

    const ForwardModel forward;
    const std::shared_ptr<SshConnection> connection;
    bool stopped = false;
    // Parent of the live pipes, and for a remote run also the context of its signal connections,
    // which therefore end with the run.
    QObject pipes;
};

// Not in the unnamed namespace: the starting coroutines hold them in their frames, which
// must not hold a type of that namespace.

// Listens on this computer; each connection gets a direct-tcpip channel, one at a time.
class PortForwardLocalRun final : public PortForwardEngine::Running {
public:
    using Running::Running;
    // Called here because the base destructor can no longer reach this override, and the
    // descriptors in waiting would stay open.
    ~PortForwardLocalRun() override { stop(); }

    bool listen(const QHostAddress &address, quint16 port, QString *error)
    {
        // Needs the run to be held by a shared_ptr already, since shared_from_this() is called
        // below. On failure the error text is read before the listener that holds it is dropped.
        listener = std::make_unique<PortForwardListener>();
        if (!listener->listen(address, port)) {
            *error = listener->errorString();
            listener.reset();
            return false;
        }
        // The run owns the listener and the listener owns this handler, so a shared_ptr in the
        // capture would form a cycle and the run would never be freed.
        std::weak_ptr<Running> weak = shared_from_this();
        listener->onIncoming = [weak](qintptr descriptor) {
            auto self = std::static_pointer_cast<PortForwardLocalRun>(weak.lock());
            if (!self || self->stopped) {
                ::close(int(descriptor));
                return;
            }
            self->waiting.push_back(descriptor);
            self->next();
        };
        return true;
    }

    void stop() override
    {
        Running::stop();
        // The listener goes first so that nothing can be added to waiting while its descriptors
        // are closed. They are plain numbers that no object owns yet.
        listener.reset();
        for (const qintptr descriptor : waiting)
            ::close(int(descriptor));
        waiting.clear();
    }

    void next()
    {
        // If descriptors 7, 8 and 9 arrive together, 7 is opened at once while 8 and 9 wait;
        // open() clears opening when 7 is settled and calls next() again, which takes 8.
        if (opening || stopped || waiting.empty())
            return;
        const qintptr descriptor = waiting.front();
        // Removed from the queue before a socket takes it over, so stop() cannot close the same
        // descriptor a second time.
        waiting.pop_front();
        opening = true;
        open(std::make_unique<PortForwardSocket>(descriptor));
    }

    QCoro::Task<void> open(std::unique_ptr<PortForwardSocket> socket)
    {
        // Keeps the run alive while the coroutine is suspended, even if the engine has already let
        // go of it.
        const auto self = std::static_pointer_cast<PortForwardLocalRun>(shared_from_this());
        // The remote port is first checked when a connection arrives, so a bad one lets the
        // forward start and then stops it at its first connection.
        const std::optional<quint16> port = PortForwardEngine::parsePort(forward.remotePort);
        if (!port) {
            portForwardFault(forward, QStringLiteral("Invalid remote port: ") + forward.remotePort);
            stop();
            co_return;
        }
        QCoro::Task<Result<std::unique_ptr<SshStream>>> request = connection->openDirectTcpip(forward.remoteHost, *port);
        Result<std::unique_ptr<SshStream>> channel = co_await std::move(request);
        opening = false;
        // Returning here destroys the socket and any channel with the coroutine's frame, which
        // closes them.
        if (stopped)
            co_return;
        if (channel)
            carry(std::move(socket), std::move(channel.value()));
        else
            coWarning(lcTerm).noquote() << QString(portForwardLabel(forward) + QStringLiteral("cannot reach ")
                                                   + forward.remoteHost + u':' + forward.remotePort
                                                   + QStringLiteral(", the connection is closed: ")
                                                   + channel.error().message);
        // Called after a failure too, so one unreachable target does not hold up the connections
        // queued behind it.
        next();
    }

    std::unique_ptr<PortForwardListener> listener;
    std::deque<qintptr> waiting;
    bool opening = false;
};

// The server listens; each channel it brings gets a connection made here, one at a time.
class PortForwardRemoteRun final : public PortForwardEngine::Running {
public:
    using Running::Running;
    ~PortForwardRemoteRun() override { stop(); }

    void serve(std::unique_ptr<SshRemoteForward> forwarded)
    {
        remote = std::move(forwarded);
        std::weak_ptr<Running> weak = shared_from_this();
        // The handlers hold the run weakly, because the run owns remote and remote would otherwise
        // keep the run alive.
        QObject::connect(remote.get(), &SshRemoteForward::newChannel, &pipes, [weak] {
            if (auto self = std::static_pointer_cast<PortForwardRemoteRun>(weak.lock()))
                self->next();
        });
        QObject::connect(remote.get(), &SshRemoteForward::ended, &pipes, [weak] {
            // Only marks the run: next() takes no more channels and runningCount() leaves it out,
            // but pipes already carrying connections go on until they end or stop() is called.
            if (auto self = weak.lock())
                self->stopped = true;
        });
        // Picks up a channel that may have been queued before newChannel was connected.
        next();
    }

    void stop() override
    {
        Running::stop();
        // Dropping the forward cancels it on the server.
        remote.reset();
    }

    void next()
    {
        // A newChannel signal that comes while a connection is being made is ignored here; the
        // channel stays pending in remote until connectLocally() calls next() again.
        if (connecting || stopped || !remote)
            return;
        std::unique_ptr<SshStream> channel = remote->nextPendingChannel();
        if (!channel)
            return;
        connecting = true;
        connectLocally(std::move(channel));
    }

    QCoro::Task<void> connectLocally(std::unique_ptr<SshStream> channel)
    {
        // Holds the run across the wait, as nothing else may own it once the engine has stopped.
        const auto self = std::static_pointer_cast<PortForwardRemoteRun>(shared_from_this());
        const std::optional<quint16> port = PortForwardEngine::parsePort(forward.localPort);
        if (!port) {
            portForwardFault(forward, QStringLiteral("Invalid local port: ") + forward.localPort);
            stop();
            co_return;
        }
        QCoro::Task<Result<std::unique_ptr<PortForwardSocket>>> request = PortForwardSocket::connectTo(forward.localIP, *port);
        Result<std::unique_ptr<PortForwardSocket>> socket = co_await std::move(request);
        connecting = false;
        // The channel and any new socket are released with the frame.
        if (stopped)
            co_return;
        if (socket)
            carry(std::move(socket.value()), std::move(channel));
        else
            coWarning(lcTerm).noquote() << QString(portForwardLabel(forward)
                                                   + QStringLiteral("incoming connection closed: ")
                                                   + socket.error().message);
        next();
    }

    std::unique_ptr<SshRemoteForward> remote;
    bool connecting = false;
};

PortForwardEngine::PortForwardEngine(std::shared_ptr<SshConnection> connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // A null connection is accepted here; start() then refuses every forward.
    if (m_connection)
        connect(m_connection.get(), &SshConnection::disconnected, this, &PortForwardEngine::stop);
}

PortForwardEngine::~PortForwardEngine()
{
    stop();
}

std::optional<quint16> PortForwardEngine::parsePort(const QString &text)
{
    // An empty text passes the digit loop but fails in toUInt, as does a number too long for uint.
    // Leading zeros are accepted, so "0080" gives 80.
    bool ok = false;
    // Decimal digits only: toUInt would also take a sign, and QTcpServer would wrap
    // anything above 16 bits onto another port.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

int PortForwardEngine::runningCount() const
{
    int count = 0;
    // A run that stopped by itself, through a bad port or the server's end of the forward, stays
    // in m_running until the engine stops, so the size of the list is not the answer.
    for (const auto &running : m_running)
        count += running->stopped ? 0 : 1;
    return count;
}

void PortForwardEngine::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // The list is emptied before any run is stopped, so code called back from a run finds no
    // half-stopped entries, and the local copy keeps the runs alive through the loop. Stopping is
    // explicit because a suspended coroutine may still hold a run.
    const auto running = std::exchange(m_running, {});
    for (const auto &forward : running)
        forward->stop();
}

Result<void> PortForwardEngine::refuse(const ForwardModel &forward, const QString &reason, bool toErrorLog)
{
    // Faults of the forward go to the error log; a start that merely met a closed connection is
    // only a console warning.
    if (toErrorLog)
        portForwardFault(forward, reason);
    else
        qCWarning(lcTerm).noquote() << QString(portForwardLabel(forward) + reason);
    return makeError(Error::Kind::Network, reason);
}

void PortForwardEngine::tellStartFailure(const ForwardModel &forward, const Error &error)
{
    // A start cut short by the connection's end is no fault of the forward: the tab
    // already says the connection closed.
    if (error.kind == Error::Kind::Cancelled || error.message == PortForwardConnectionClosed)
        return;
    QString text = isLocalForward(forward) ? QStringLiteral("本地 ") : QStringLiteral("远程 ");
    text += portForwardPorts(forward, QStringLiteral(" → "));
    if (!forward.name.isEmpty())
        text = QStringLiteral("[") + forward.name + QStringLiteral("] ") + text;
    showToastFlat(QStringLiteral("端口转发未启动"), text + QStringLiteral("：") + error.message, ToastKind::Error, 5000);
}

QCoro::Task<Result<void>> PortForwardEngine::start(ForwardModel forward)
{
    if (m_stopped || !m_connection || !m_connection->isConnected())
        co_return refuse(forward, PortForwardConnectionClosed, false);
    // Read before forward is moved into the chosen coroutine, which leaves its strings
    // unspecified.
    const bool local = isLocalForward(forward);
    QCoro::Task<Result<void>> starting = local ? startLocal(std::move(forward)) : startRemote(std::move(forward));
    Result<void> started = co_await std::move(starting);
    co_return started;
}

QCoro::Task<Result<void>> PortForwardEngine::startLocal(ForwardModel forward)
{
    // The engine may be deleted during the wait below. self is tested first on resuming, and that
    // branch builds its error directly because refuse() is a member.
    QPointer<PortForwardEngine> self(this);
    const std::optional<quint16> port = parsePort(forward.localPort);
    if (!port)
        co_return refuse(forward, QStringLiteral("Invalid local port: ") + forward.localPort, true);
    const QList<QHostAddress> addresses = co_await PortForwardSocket::resolve(forward.localIP);
    if (!self)
        co_return makeError(Error::Kind::Cancelled, PortForwardConnectionClosed);
    if (m_stopped)
        co_return refuse(forward, PortForwardConnectionClosed, false);
    if (addresses.isEmpty())
        co_return refuse(forward, QStringLiteral("Cannot resolve ") + forward.localIP, true);
    // The forward is copied, since the messages below still use it.
    auto running = std::make_shared<PortForwardLocalRun>(forward, m_connection);
    QString error;
    // Only the first address is listened on. resolve() puts IPv4 first, so a name with both
    // families listens on IPv4.
    if (!running->listen(addresses.first(), *port, &error))
        co_return refuse(forward,
                         QStringLiteral("Cannot listen on ") + forward.localIP + u':' + forward.localPort
                             + QStringLiteral(": ") + error,
                         true);
    coInfo(lcTerm).noquote() << QString(portForwardLabel(forward) + QStringLiteral("listens on ") + forward.localIP
                                        + u':' + forward.localPort);
    // There is no suspension between listen() and this line, so the engine cannot stop with the
    // run listening but not yet in the list.
    m_running.push_back(std::move(running));
    co_return Result<void>();
}

QCoro::Task<Result<void>> PortForwardEngine::startRemote(ForwardModel forward)
{
    QPointer<PortForwardEngine> self(this);
    const std::optional<quint16> port = parsePort(forward.remotePort);
    if (!port)
        co_return refuse(forward, QStringLiteral("Invalid remote port: ") + forward.remotePort, true);
    // A copy of its own keeps the connection alive during the request even if the engine goes
    // away.
    const std::shared_ptr<SshConnection> connection = m_connection;
    QCoro::Task<Result<std::unique_ptr<SshRemoteForward>>> asking = connection->listenForward(forward.remoteHost, *port);
    Result<std::unique_ptr<SshRemoteForward>> answer = co_await std::move(asking);
    if (!self)
        co_return makeError(Error::Kind::Cancelled, PortForwardConnectionClosed);
    if (m_stopped)
        co_return refuse(forward, PortForwardConnectionClosed, false);
    if (!answer)
        co_return refuse(forward, answer.error().message, true);
    // The answer has three outcomes: an error, a success holding null when the server refused, and
    // a success holding the forward.
    if (!answer.value()) {
        // A refusal is the server's choice, not a fault of ours.
        coWarning(lcTerm).noquote() << PortForwardRemoteRefused;
        co_return makeError(Error::Kind::Remote, PortForwardRemoteRefused);
    }
    auto running = std::make_shared<PortForwardRemoteRun>(forward, connection);
    // The run must already be in a shared_ptr, because serve() takes a weak reference to it and
    // may start on a pending channel right away.
    running->serve(std::move(answer.value()));
    coInfo(lcTerm).noquote() << QString(portForwardLabel(forward) + QStringLiteral("served by the server on ")
                                        + forward.remoteHost + u':' + forward.remotePort);
    m_running.push_back(std::move(running));
    co_return Result<void>();
}

} // namespace tavrix
