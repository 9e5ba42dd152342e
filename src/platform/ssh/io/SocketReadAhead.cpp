#include "SocketReadAhead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// TAVRIX_SOCKET_READ_AHEAD 0 (a sanitizer build, or asked for) leaves out the
// definitions that stand in front of the C library: nothing attaches then, and libssh
// reads its sockets as it does by itself.
#ifndef TAVRIX_SOCKET_READ_AHEAD
#define TAVRIX_SOCKET_READ_AHEAD 1
#endif

namespace tavrix::sshdetail {

struct SocketReadAhead::Entry {
    int fd = -1;
    std::unique_ptr<char[]> data;
    std::size_t at = 0;
    std::size_t length = 0;

    bool holds() const { return at < length; }
};

namespace {

// Descriptors above this are read straight from the socket.
constexpr int MaxFd = 4096;

// The attaching thread of each attached descriptor, and its entry. Only that thread
// looks into the entry (and it is destroyed on that thread), so another thread that
// touches the descriptor number never reads an entry being freed.
std::atomic<std::thread::id> owners[MaxFd];
std::atomic<SocketReadAhead::Entry *> slots[MaxFd];
std::atomic<int> attachedCount{0};
// Bytes handed out from what was held already, each read of them one system call saved.
std::atomic<std::uint64_t> servedCount{0};

void detach(int fd, SocketReadAhead::Entry *expected)
{
    if (slots[fd].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
        owners[fd].store(std::thread::id(), std::memory_order_release);
        attachedCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

#if TAVRIX_SOCKET_READ_AHEAD

template<typename Fn>
Fn nextDefinition(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using RecvFn = ssize_t (*)(int, void *, size_t, int);
using PollFn = int (*)(pollfd *, nfds_t, int);
using PpollFn = int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *);
using CloseFn = int (*)(int);

// The C library's own functions, looked up once at load; the system call itself stands
// in for one not found (or called before the lookup, from another library's start-up).
const RecvFn libcRecvFn = nextDefinition<RecvFn>("recv");
const PollFn libcPollFn = nextDefinition<PollFn>("poll");
const PpollFn libcPpollFn = nextDefinition<PpollFn>("ppoll");
const CloseFn libcCloseFn = nextDefinition<CloseFn>("close");

ssize_t libcRecv(int fd, void *buffer, size_t length, int flags)
{
    return libcRecvFn ? libcRecvFn(fd, buffer, length, flags)
                      : ssize_t(::syscall(SYS_recvfrom, fd, buffer, length, flags, nullptr, nullptr));
}

int libcPoll(pollfd *fds, nfds_t count, int timeout)
{
    if (libcPollFn)
        return libcPollFn(fds, count, timeout);
#ifdef SYS_poll
    return int(::syscall(SYS_poll, fds, count, timeout));
#else
    // arm64, riscv64 and loongarch64 have ppoll alone.
    timespec wait{timeout / 1000, long(timeout % 1000) * 1000000L};
    return int(::syscall(SYS_ppoll, fds, count, timeout >= 0 ? &wait : nullptr, nullptr, _NSIG / 8));
#endif
}

int libcPpoll(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask)
{
    if (libcPpollFn)
        return libcPpollFn(fds, count, timeout, mask);
    // The system call writes the time left back.
    timespec left = timeout ? *timeout : timespec{};
    return int(::syscall(SYS_ppoll, fds, count, timeout ? &left : nullptr, mask, _NSIG / 8));
}

int libcClose(int fd)
{
    return libcCloseFn ? libcCloseFn(fd) : int(::syscall(SYS_close, fd));
}

// The entry of fd when the calling thread attached it.
SocketReadAhead::Entry *ownEntry(int fd)
{
    if (fd < 0 || fd >= MaxFd || attachedCount.load(std::memory_order_relaxed) == 0
        || owners[fd].load(std::memory_order_acquire) != std::this_thread::get_id())
        return nullptr;
    return slots[fd].load(std::memory_order_acquire);
}

constexpr short ReadEvents = POLLIN | POLLRDNORM;

bool heldForPoll(const pollfd &watched)
{
    const SocketReadAhead::Entry *entry = (watched.events & ReadEvents) ? ownEntry(watched.fd) : nullptr;
    return entry && entry->holds();
}

// How many of fds have bytes held for a read they wait for, and whether the call waits
// on any other descriptor. Write readiness asked for on a held one is not looked at until
// its held bytes are gone: libssh asks for it with every read while it has written
// anything, and a system call per 4 KiB for it would undo the read-ahead. Its writes wait
// at most for the reads of one read-ahead.
int countHeld(const pollfd *fds, nfds_t count, bool &others)
{
    int held = 0;
    others = false;
    for (nfds_t i = 0; i < count; ++i) {
        if (heldForPoll(fds[i]))
            ++held;
        else if (fds[i].fd >= 0)
            others = true;
    }
    return held;
}

// The result of a poll that did not wait, with the held descriptors readable.
int addHeld(pollfd *fds, nfds_t count, int polled, bool clear)
{
    if (polled < 0 && errno != EINTR)
        return polled;
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        if (clear || polled < 0)
            fds[i].revents = 0;
        if (heldForPoll(fds[i]))
            fds[i].revents |= short(fds[i].events & ReadEvents);
        if (fds[i].revents)
            ++ready;
    }
    return ready;
}

#endif // TAVRIX_SOCKET_READ_AHEAD

} // namespace

SocketReadAhead::SocketReadAhead(int fd)
{
    if (!available())
        return;
    int type = 0;
    socklen_t length = sizeof type;
    // A stream only: reading ahead would run datagrams together.
    if (fd < 0 || fd >= MaxFd || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return;
    std::thread::id none;
    if (!owners[fd].compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acq_rel))
        return;
    auto entry = std::make_unique<Entry>();
    entry->fd = fd;
    entry->data = std::make_unique<char[]>(Capacity);
    slots[fd].store(entry.get(), std::memory_order_release);
    attachedCount.fetch_add(1, std::memory_order_relaxed);
    m_entry = std::move(entry);
}

SocketReadAhead::~SocketReadAhead()
{
    if (m_entry)
        detach(m_entry->fd, m_entry.get());
}

bool SocketReadAhead::attached() const
{
    return m_entry && slots[m_entry->fd].load(std::memory_order_acquire) == m_entry.get();
}

bool SocketReadAhead::closed() const
{
    return m_entry && !attached();
}

std::size_t SocketReadAhead::held() const
{
    return m_entry ? m_entry->length - m_entry->at : 0;
}

bool SocketReadAhead::available()
{
    return TAVRIX_SOCKET_READ_AHEAD != 0;
}

std::uint64_t SocketReadAhead::servedBytes()
{
    return servedCount.load(std::memory_order_relaxed);
}

} // namespace tavrix::sshdetail

#if TAVRIX_SOCKET_READ_AHEAD

using tavrix::sshdetail::SocketReadAhead;

extern "C" ssize_t recv(int fd, void *buffer, size_t length, int flags)
{
    SocketReadAhead::Entry *entry = tavrix::sshdetail::ownEntry(fd);
    // Urgent data and the error queue are queues of their own; a plain or peeking read
    // with nothing held fills the read-ahead; any other read with nothing held is the
    // kernel's.
    if (!entry || length == 0 || (flags & (MSG_OOB | MSG_ERRQUEUE)) != 0
        || (!entry->holds() && (flags & ~(MSG_DONTWAIT | MSG_PEEK)) != 0))
        return tavrix::sshdetail::libcRecv(fd, buffer, length, flags);
    const bool wasHeld = entry->holds();
    if (!wasHeld) {
        // Never filled by a peek: the kernel would keep the bytes, and hand them out again
        // once the held ones are gone.
        const ssize_t got = tavrix::sshdetail::libcRecv(fd, entry->data.get(), SocketReadAhead::Capacity, flags & MSG_DONTWAIT);
        if (got <= 0)
            return got;
        entry->at = 0;
        entry->length = std::size_t(got);
    }
    // Held bytes answer the read as far as they go (a waiting read takes what is held,
    // as a non-blocking socket's does); MSG_TRUNC drops them, as the kernel does for a
    // stream.
    const std::size_t given = std::min(length, entry->length - entry->at);
    if (!(flags & MSG_TRUNC))
        std::memcpy(buffer, entry->data.get() + entry->at, given);
    if (!(flags & MSG_PEEK))
        entry->at += given;
    if (wasHeld)
        tavrix::sshdetail::servedCount.fetch_add(given, std::memory_order_relaxed);
    return ssize_t(given);
}

// The C library's header declares poll's array as written only (for its fortified
// build), which makes GCC take every read of the events asked for as a read of
// uninitialised memory. clang has no such warning, and takes an unknown one as an error.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

extern "C" int poll(pollfd *fds, nfds_t count, int timeout)
{
    bool others = false;
    if (tavrix::sshdetail::attachedCount.load(std::memory_order_relaxed) == 0
        || tavrix::sshdetail::countHeld(fds, count, others) == 0)
        return tavrix::sshdetail::libcPoll(fds, count, timeout);
    // Something is held: the call returns at once, with whatever else is ready now.
    if (!others)
        return tavrix::sshdetail::addHeld(fds, count, 0, true);
    return tavrix::sshdetail::addHeld(fds, count, tavrix::sshdetail::libcPoll(fds, count, 0), false);
}

extern "C" int ppoll(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask)
{
    bool others = false;
    if (tavrix::sshdetail::attachedCount.load(std::memory_order_relaxed) == 0
        || tavrix::sshdetail::countHeld(fds, count, others) == 0)
        return tavrix::sshdetail::libcPpoll(fds, count, timeout, mask);
    if (!others)
        return tavrix::sshdetail::addHeld(fds, count, 0, true);
    const timespec now{0, 0};
    return tavrix::sshdetail::addHeld(fds, count, tavrix::sshdetail::libcPpoll(fds, count, &now, mask), false);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

extern "C" int close(int fd)
{
    if (fd >= 0 && fd < tavrix::sshdetail::MaxFd
        && tavrix::sshdetail::attachedCount.load(std::memory_order_relaxed) != 0) {
        if (SocketReadAhead::Entry *entry = tavrix::sshdetail::slots[fd].load(std::memory_order_acquire))
            tavrix::sshdetail::detach(fd, entry);
    }
    return tavrix::sshdetail::libcClose(fd);
}

#endif // TAVRIX_SOCKET_READ_AHEAD
