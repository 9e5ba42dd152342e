/*
 * Drives a non-blocking TCP descriptor with two socket notifiers, one for each direction. write()
 * and shutdownWrite() only record what is wanted and arm the write notifier; onWritable() does the
 * sending and, once the queue is empty, the shutdown. onReadable() gathers a batch and emits it,
 * then reports the peer's end. Handlers may delete the socket, so state is settled before a signal
 * and a QPointer is checked before the next one. resolve() and connectTo() are coroutines that
 * produce addresses and connected sockets.
 */
#include "PortForwardSocket.h"

#include <QCoroFuture>
#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrix {

namespace {

constexpr qsizetype PortForwardReadChunk = 64 * 1024;
// How much one wake-up reads before the event loop gets its turn again.
constexpr qsizetype PortForwardReadBudget = 256 * 1024;

QString portForwardErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket address of address and port; its length, 0 for an address of neither family.
socklen_t portForwardSockAddr(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
    std::memset(&out, 0, sizeof out);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out);
        in->sin_family = AF_INET;
        // Port and IPv4 address go into the structure in network byte order, while Qt gives them
        // in host order.
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(v4);
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        in6->sin6_scope_id = address.scopeId().toUInt();
        return sizeof(sockaddr_in6);
    }
    return 0;
}

} // namespace

PortForwardSocket::PortForwardSocket(qintptr descriptor, QObject *parent)
    : QObject(parent)
    , m_fd(int(descriptor))
{
    // The read and write loops run until the kernel reports EAGAIN; on a blocking descriptor they
    // would freeze the event loop instead.
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    // Interactive traffic through a forward (a database shell, a remote desktop) must not
    // wait for Nagle's timer.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    // Notifiers start enabled. Reading waits for setReading(true), and the write notifier must
    // stay off while idle because a socket with buffer space is always writable.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PortForwardSocket::onReadable);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PortForwardSocket::onWritable);
}

PortForwardSocket::~PortForwardSocket()
{
    close();
}

QCoro::Task<QList<QHostAddress>> PortForwardSocket::resolve(QString host)
{
    QHostAddress literal;
    // An address text needs no lookup and is returned without suspending.
    if (literal.setAddress(host)) {
        QList<QHostAddress> one{literal};
        co_return one;
    }
    // Shared with the lookup's callback, so the promise outlives this function's frame if need be.
    auto promise = std::make_shared<QPromise<QHostInfo>>();
    QFuture<QHostInfo> future = promise->future();
    promise->start();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [promise](const QHostInfo &info) {
        promise->addResult(info);
        promise->finish();
    });
    const QHostInfo info = co_await future;
    QList<QHostAddress> v4, v6;
    for (const QHostAddress &address : info.addresses())
        (address.protocol() == QAbstractSocket::IPv4Protocol ? v4 : v6).append(address);
    QList<QHostAddress> addresses = v4 + v6;
    co_return addresses;
}

QCoro::Task<Result<std::unique_ptr<PortForwardSocket>>> PortForwardSocket::connectTo(QString host, quint16 port)
{
    const QList<QHostAddress> addresses = co_await resolve(host);
    if (addresses.isEmpty())
        co_return makeError(Error::Kind::Network, QStringLiteral("Cannot resolve ") + host);
    QString lastError;
    for (const QHostAddress &address : addresses) {
        sockaddr_storage target;
        const socklen_t length = portForwardSockAddr(address, port, target);
        // An address of neither family is skipped without touching lastError.
        if (length == 0)
            continue;
        const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = portForwardErrnoText(errno);
            continue;
        }
        int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&target), length);
        int error = rc == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            // Writable once the connection is made or has failed.
            auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            auto promise = std::make_shared<QPromise<void>>();
            QFuture<void> settled = promise->future();
            promise->start();
            QSocketNotifier *raw = notifier.get();
            QObject::connect(raw, &QSocketNotifier::activated, raw, [raw, promise] {
                // The descriptor stays writable, so without this the handler could run again and
                // finish the promise twice.
                raw->setEnabled(false);
                promise->finish();
            });
            co_await settled;
            // Removed before the descriptor is closed or given to a PortForwardSocket, which sets
            // up its own write notifier on it.
            notifier.reset();
            socklen_t size = sizeof error;
            // Writability alone does not tell success from failure; SO_ERROR holds the outcome,
            // with 0 for a connection made.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
        if (error == 0) {
            std::unique_ptr<PortForwardSocket> socket(new PortForwardSocket(fd));
            co_return socket;
        }
        ::close(fd);
        // Each failure replaces the one before, so the final message names the last address's
        // error.
        lastError = portForwardErrnoText(error);
    }
    co_return makeError(Error::Kind::Network, QStringLiteral("Cannot connect to ") + host + u':'
                                                  + QString::number(port) + QStringLiteral(": ") + lastError);
}

void PortForwardSocket::write(const QByteArray &data)
{
    if (m_fd < 0 || m_shutdownWanted || data.isEmpty())
        return;
    if (m_outPos > 0 && m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    }
    // Sent bytes are cut from the front only once they exceed 256 KiB, which avoids moving the
    // rest after every partial send. With 300 KiB of 1 MiB sent, 724 KiB are moved down and the
    // position returns to 0.
    if (m_outPos > PortForwardReadBudget) {
        m_out.remove(0, m_outPos);
        m_outPos = 0;
    }
    m_out.append(data);
    updateWriteNotifier();
}

void PortForwardSocket::shutdownWrite()
{
    if (m_fd < 0 || m_shutdownWanted)
        return;
    m_shutdownWanted = true;
    updateWriteNotifier();
}

void PortForwardSocket::setReading(bool reading)
{
    m_reading = reading;
    // After the peer's end the descriptor stays readable, so enabling the notifier again would
    // wake onReadable() without end.
    if (m_readNotifier)
        m_readNotifier->setEnabled(reading && !m_readEnded && m_fd >= 0);
}

void PortForwardSocket::close()
{
    if (m_fd < 0)
        return;
    // The notifiers go before the descriptor, whose number the system may give to another file as
    // soon as it is closed.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    ::close(m_fd);
    m_fd = -1;
}

void PortForwardSocket::updateWriteNotifier()
{
    // A wanted shutdown arms the notifier even with nothing queued, because onWritable() is what
    // carries it out.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(m_fd >= 0 && !m_shutDown && (bytesToWrite() > 0 || m_shutdownWanted));
}

void PortForwardSocket::fail(const QString &reason)
{
    close();
    Q_EMIT failed(reason);
}

void PortForwardSocket::onReadable()
{
    QByteArray batch;
    bool ended = false;
    // The size is tested before each read, so a batch can pass the budget by almost one chunk: at
    // 262143 bytes another 65536 may still be added.
    while (batch.size() < PortForwardReadBudget) {
        const qsizetype at = batch.size();
        batch.resize(at + PortForwardReadChunk);
        const ssize_t n = ::recv(m_fd, batch.data() + at, PortForwardReadChunk, 0);
        if (n > 0) {
            batch.resize(at + n);
            continue;
        }
        batch.resize(at);
        if (n == 0) {
            ended = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // The text is taken before emitting, as a handler's own system calls could change errno.
        // Bytes read before the error are delivered first.
        const QString reason = portForwardErrnoText(errno);
        QPointer<PortForwardSocket> self(this);
        if (!batch.isEmpty())
            Q_EMIT received(batch);
        if (self)
            fail(reason);
        return;
    }
    if (ended) {
        // Set before the signals, so a handler that calls setReading(true) does not turn the
        // notifier back on.
        m_readEnded = true;
        m_readNotifier->setEnabled(false);
    }
    QPointer<PortForwardSocket> self(this);
    if (!batch.isEmpty())
        Q_EMIT received(batch);
    if (self && ended)
        Q_EMIT readFinished();
}

void PortForwardSocket::onWritable()
{
    qint64 sent = 0;
    while (bytesToWrite() > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
        // which would end the process by default.
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outPos, size_t(bytesToWrite()), MSG_NOSIGNAL);
        if (n > 0) {
            m_outPos += n;
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        fail(portForwardErrnoText(errno));
        return;
    }
    bool shutDownNow = false;
    if (bytesToWrite() == 0) {
        m_out.clear();
        m_outPos = 0;
        // Shutting down only with an empty queue puts the end of the stream after the last byte
        // written.
        if (m_shutdownWanted && !m_shutDown) {
            ::shutdown(m_fd, SHUT_WR);
            m_shutDown = true;
            shutDownNow = true;
        }
    }
    // Done before emitting, since a handler of bytesWritten may delete this socket.
    updateWriteNotifier();
    QPointer<PortForwardSocket> self(this);
    if (sent > 0)
        Q_EMIT bytesWritten(sent);
    if (self && shutDownNow)
        Q_EMIT writeFinished();
}

} // namespace tavrix
