#include "DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>

namespace tavrix::bench {

using Clock = std::chrono::steady_clock;

namespace {

// The relay's threads carry a name of their own, so that what they use can be told
// apart from the program measured in the same process.
void nameThisThread()
{
    pthread_setname_np(pthread_self(), DelayProxy::ThreadName);
}

} // namespace

// One direction of one relayed connection: bytes read from `from`, each piece stamped
// with the time it may leave, written to `to` in order.
struct DelayProxy::Pipe {
    struct Piece {
        Clock::time_point due;
        std::vector<char> bytes; // empty: the sender's end of stream
    };
    int from = -1;
    int to = -1;
    std::chrono::microseconds delay{0};
    bool countsFromTarget = false;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> pieces;
    qint64 held = 0;
    bool closed = false; // the writer gave up: nothing more is relayed
    std::thread reader;
    std::thread writer;
};

struct DelayProxy::Link {
    int client = -1;
    int target = -1;
    Pipe up;   // client -> target
    Pipe down; // target -> client
};

namespace delayproxy {

// Big socket buffers on both ends, so the kernel's defaults do not cap a fast transfer
// below what the delay alone allows.
void widenSocket(int fd)
{
    const int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace delayproxy

using delayproxy::loopback;
using delayproxy::widenSocket;

DelayProxy::DelayProxy(quint16 targetPort, std::chrono::microseconds toTarget,
                       std::chrono::microseconds fromTarget)
    : m_targetPort(targetPort)
    , m_toTarget(toTarget)
    , m_fromTarget(fromTarget)
{
}

DelayProxy::~DelayProxy()
{
    stop();
}

bool DelayProxy::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] {
        nameThisThread();
        acceptLoop();
    });
    return true;
}

void DelayProxy::stop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listener >= 0)
        ::close(m_listener);
    std::lock_guard guard(m_linksLock);
    for (auto &link : m_links) {
        for (Pipe *pipe : {&link->up, &link->down}) {
            {
                std::lock_guard pipeGuard(pipe->lock);
                pipe->closed = true;
            }
            pipe->changed.notify_all();
        }
        ::shutdown(link->client, SHUT_RDWR);
        ::shutdown(link->target, SHUT_RDWR);
        for (Pipe *pipe : {&link->up, &link->down}) {
            pipe->reader.join();
            pipe->writer.join();
        }
        ::close(link->client);
        ::close(link->target);
    }
    m_links.clear();
}

void DelayProxy::acceptLoop()
{
    for (;;) {
        pollfd waiting{m_listener, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 100);
        if (m_stopping)
            return;
        if (ready <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        widenSocket(client);
        widenSocket(target);
        const sockaddr_in address = loopback(m_targetPort);
        if (target < 0 || ::connect(target, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(client);
            if (target >= 0)
                ::close(target);
            continue;
        }
        auto link = std::make_unique<Link>();
        link->client = client;
        link->target = target;
        link->up.from = client;
        link->up.to = target;
        link->up.delay = m_toTarget;
        link->down.from = target;
        link->down.to = client;
        link->down.delay = m_fromTarget;
        link->down.countsFromTarget = true;
        for (Pipe *pipe : {&link->up, &link->down}) {
            pipe->reader = std::thread([this, pipe] {
                nameThisThread();
                readLoop(*pipe);
            });
            pipe->writer = std::thread([this, pipe] {
                nameThisThread();
                writeLoop(*pipe);
            });
        }
        std::lock_guard guard(m_linksLock);
        m_links.push_back(std::move(link));
    }
}

void DelayProxy::readLoop(Pipe &pipe)
{
    constexpr size_t Block = 256 << 10;
    for (;;) {
        {
            std::unique_lock guard(pipe.lock);
            pipe.changed.wait(guard, [&] { return pipe.closed || pipe.held < DirectionBound; });
            if (pipe.closed)
                return;
        }
        std::vector<char> bytes(Block);
        const ssize_t n = ::recv(pipe.from, bytes.data(), bytes.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        const Clock::time_point due = Clock::now() + pipe.delay;
        bytes.resize(n > 0 ? size_t(n) : 0);
        {
            std::lock_guard guard(pipe.lock);
            pipe.held += qint64(bytes.size());
            if (pipe.countsFromTarget) {
                m_bytesFromTarget += qint64(bytes.size());
                qint64 peak = m_peakFromTarget.load();
                while (pipe.held > peak && !m_peakFromTarget.compare_exchange_weak(peak, pipe.held)) {
                }
            }
            pipe.pieces.push_back({due, std::move(bytes)});
        }
        pipe.changed.notify_all();
        if (n <= 0)
            return;
    }
}

void DelayProxy::writeLoop(Pipe &pipe)
{
    for (;;) {
        Pipe::Piece piece;
        {
            std::unique_lock guard(pipe.lock);
            pipe.changed.wait(guard, [&] { return pipe.closed || !pipe.pieces.empty(); });
            if (pipe.closed)
                return;
            const Clock::time_point due = pipe.pieces.front().due;
            if (pipe.changed.wait_until(guard, due, [&] { return pipe.closed; }))
                return;
            piece = std::move(pipe.pieces.front());
            pipe.pieces.pop_front();
        }
        if (piece.bytes.empty()) {
            ::shutdown(pipe.to, SHUT_WR);
            return;
        }
        size_t at = 0;
        while (at < piece.bytes.size()) {
            const ssize_t n = ::send(pipe.to, piece.bytes.data() + at, piece.bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The receiver is gone: stop relaying this way and let the sender see it.
                {
                    std::lock_guard guard(pipe.lock);
                    pipe.closed = true;
                }
                pipe.changed.notify_all();
                ::shutdown(pipe.from, SHUT_RD);
                return;
            }
            at += size_t(n);
        }
        {
            std::lock_guard guard(pipe.lock);
            pipe.held -= qint64(piece.bytes.size());
        }
        pipe.changed.notify_all();
    }
}

} // namespace tavrix::bench
