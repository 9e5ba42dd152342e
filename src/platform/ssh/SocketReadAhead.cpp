#include "SocketReadAhead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tavrix::sshdetail {

struct SocketReadAhead::Entry {
    int fd = -1;
    std::thread::id owner;
    std::unique_ptr<char[]> data;
    std::size_t at = 0;
    std::size_t length = 0;

    bool holds() const { return at < length; }
};

namespace {

// Descriptors above this are read straight from the socket.
constexpr int MaxFd = 4096;

std::atomic<SocketReadAhead::Entry *> slots[MaxFd];
std::atomic<int> attachedCount{0};

template<typename Fn>
Fn nextDefinition(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using RecvFn = ssize_t (*)(int, void *, size_t, int);
using PollFn = int (*)(pollfd *, nfds_t, int);
using PpollFn = int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *);
using CloseFn = int (*)(int);

RecvFn libcRecv()
{
    static const RecvFn fn = nextDefinition<RecvFn>("recv");
    return fn;
}

PollFn libcPoll()
{
    static const PollFn fn = nextDefinition<PollFn>("poll");
    return fn;
}

PpollFn libcPpoll()
{
    static const PpollFn fn = nextDefinition<PpollFn>("ppoll");
    return fn;
}

CloseFn libcClose()
{
    static const CloseFn fn = nextDefinition<CloseFn>("close");
    return fn;
}

// The entry of fd when the calling thread attached it.
SocketReadAhead::Entry *ownEntry(int fd)
{
    if (fd < 0 || fd >= MaxFd || attachedCount.load(std::memory_order_relaxed) == 0)
        return nullptr;
    SocketReadAhead::Entry *entry = slots[fd].load(std::memory_order_acquire);
    return entry && entry->owner == std::this_thread::get_id() ? entry : nullptr;
}

void detach(int fd, SocketReadAhead::Entry *expected)
{
    if (slots[fd].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        attachedCount.fetch_sub(1, std::memory_order_relaxed);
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

} // namespace

SocketReadAhead::SocketReadAhead(int fd)
{
    if (fd < 0 || fd >= MaxFd)
        return;
    auto entry = std::make_unique<Entry>();
    entry->fd = fd;
    entry->owner = std::this_thread::get_id();
    entry->data = std::make_unique<char[]>(Capacity);
    Entry *none = nullptr;
    if (!slots[fd].compare_exchange_strong(none, entry.get(), std::memory_order_acq_rel))
        return;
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

std::size_t SocketReadAhead::held() const
{
    return m_entry ? m_entry->length - m_entry->at : 0;
}

} // namespace tavrix::sshdetail

using tavrix::sshdetail::SocketReadAhead;

extern "C" ssize_t recv(int fd, void *buffer, size_t length, int flags)
{
    SocketReadAhead::Entry *entry = tavrix::sshdetail::ownEntry(fd);
    if (!entry || length == 0 || (!entry->holds() && (flags & ~MSG_DONTWAIT) != 0))
        return tavrix::sshdetail::libcRecv()(fd, buffer, length, flags);
    if (!entry->holds()) {
        const ssize_t got = tavrix::sshdetail::libcRecv()(fd, entry->data.get(), SocketReadAhead::Capacity, flags);
        if (got <= 0)
            return got;
        entry->at = 0;
        entry->length = std::size_t(got);
    }
    const std::size_t given = std::min(length, entry->length - entry->at);
    std::memcpy(buffer, entry->data.get() + entry->at, given);
    if (!(flags & MSG_PEEK))
        entry->at += given;
    return ssize_t(given);
}

// The C library's header declares poll's array as written only (for its fortified
// build), which makes the compiler take every read of the events asked for as a read of
// uninitialised memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

extern "C" int poll(pollfd *fds, nfds_t count, int timeout)
{
    bool others = false;
    if (tavrix::sshdetail::attachedCount.load(std::memory_order_relaxed) == 0
        || tavrix::sshdetail::countHeld(fds, count, others) == 0)
        return tavrix::sshdetail::libcPoll()(fds, count, timeout);
    // Something is held: the call returns at once, with whatever else is ready now.
    if (!others)
        return tavrix::sshdetail::addHeld(fds, count, 0, true);
    return tavrix::sshdetail::addHeld(fds, count, tavrix::sshdetail::libcPoll()(fds, count, 0), false);
}

extern "C" int ppoll(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask)
{
    bool others = false;
    if (tavrix::sshdetail::attachedCount.load(std::memory_order_relaxed) == 0
        || tavrix::sshdetail::countHeld(fds, count, others) == 0)
        return tavrix::sshdetail::libcPpoll()(fds, count, timeout, mask);
    if (!others)
        return tavrix::sshdetail::addHeld(fds, count, 0, true);
    const timespec now{0, 0};
    return tavrix::sshdetail::addHeld(fds, count, tavrix::sshdetail::libcPpoll()(fds, count, &now, mask), false);
}

#pragma GCC diagnostic pop

extern "C" int close(int fd)
{
    if (fd >= 0 && fd < tavrix::sshdetail::MaxFd
        && tavrix::sshdetail::attachedCount.load(std::memory_order_relaxed) != 0) {
        if (SocketReadAhead::Entry *entry = tavrix::sshdetail::slots[fd].load(std::memory_order_acquire))
            tavrix::sshdetail::detach(fd, entry);
    }
    return tavrix::sshdetail::libcClose()(fd);
}
