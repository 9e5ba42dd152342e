#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace tavrix::sshdetail {

// libssh reads its socket 4 KiB at a time and polls it before every read, so a fast
// download costs the I/O thread two system calls per 4 KiB; where system calls are dear
// (a virtual machine) that is most of the thread. While one of these is attached to a
// stream socket, a recv() on it from the attaching thread takes as much as the socket
// holds (up to Capacity) and hands it out from that, and poll()/ppoll() on that thread
// report the socket readable while anything is held, as the kernel would for its own
// buffer; such a poll waits on nothing and asks the kernel only about the other
// descriptors it was given, so the held socket's hang-up, error or writability show once
// its held bytes are gone. Every other socket, thread and call goes straight to the C
// library. close() of the socket detaches it, so a descriptor number used again never
// sees bytes of the old socket. Destroy it on the attaching thread.
//
// libssh 0.10 offers no way to hand it a reader of our own, so this stands in front of
// the C library's recv, poll, ppoll and close for the whole process (definitions in the
// .cpp); nothing is done there while no socket is attached. The build option
// TAVRIX_SOCKET_READ_AHEAD (off by itself in sanitizer builds, whose interceptors of
// those functions it would displace) leaves the definitions out; nothing attaches then.
class SocketReadAhead {
public:
    static constexpr std::size_t Capacity = 256 * 1024;

    // Attaches to fd for reads on the calling thread; does nothing for a descriptor out
    // of range, one that is not a stream socket or one already attached.
    explicit SocketReadAhead(int fd);
    ~SocketReadAhead();
    SocketReadAhead(const SocketReadAhead &) = delete;
    SocketReadAhead &operator=(const SocketReadAhead &) = delete;

    bool attached() const;
    // Attached once, and the socket has been closed since (by whoever closed it).
    bool closed() const;
    // Bytes read from the socket and not yet handed out.
    std::size_t held() const;

    // Whether this build has the definitions in front of the C library.
    static bool available();
    // Bytes handed out, in this process so far, from what was held already: each read of
    // them cost no system call. Shows that the read-ahead is engaged.
    static std::uint64_t servedBytes();

    struct Entry;

private:
    std::unique_ptr<Entry> m_entry;
};

} // namespace tavrix::sshdetail
