#pragma once

#include "platform/common/Result.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <chrono>
#include <deque>
#include <optional>

namespace tavrix::sshdetail {

class SessionWorker;

// One channel of a session as the I/O thread drives it: opening, the requests that set
// it up, reading, writing within the peer's window, EOF and close. Subclasses supply the
// open call, the requests and what happens to the bytes. Every method runs on the I/O
// thread; the session worker owns the drivers and steps each of them on every pump.
class ChannelDriver {
public:
    enum class Kind {
        Session, // counts against the server's MaxSessions
        Tunnel,  // direct-tcpip and forwarded-tcpip
    };
    enum class State { Queued,
                       Opening,
                       Requesting,
                       Open,
                       Done };
    enum class Step { Idle,
                      Progress,
                      OpenRefused };

    // The receive window every channel keeps open towards the peer, as far as its consumer
    // has room: enough for the bandwidth times the round trip of a fast long link.
    static constexpr qsizetype ReceiveWindow = qsizetype(8) << 20;

    explicit ChannelDriver(Kind kind);
    virtual ~ChannelDriver();
    ChannelDriver(const ChannelDriver &) = delete;
    ChannelDriver &operator=(const ChannelDriver &) = delete;

    Kind kind() const { return m_kind; }
    State state() const { return m_state; }
    quint64 id() const { return m_id; }
    bool holdsSessionSlot() const
    {
        return m_kind == Kind::Session && m_state != State::Queued && m_state != State::Done;
    }
    // A session channel only worth having while the server has sessions to spare: it opens
    // only while one more would still fit beside it, and a refusal ends it instead of
    // queuing it again, so that it never holds back a channel the user asked for.
    void setOptional() { m_optional = true; }
    bool isOptional() const { return m_optional; }
    // From sending the open request to the server's confirmation: the link's round trip
    // and little else, as the server does no work of its own for it. Zero until open.
    std::chrono::microseconds openRoundTrip() const { return m_openRoundTrip; }

    // Called by the worker.
    void attach(SessionWorker *worker) { m_worker = worker; }
    void start(); // leaves Queued: the channel is opened from the next step on
    Step step();
    void requeue(); // the server refused the open because too many sessions are open
    // Takes over a channel libssh has already opened (forwarded-tcpip from the server).
    void adopt(ssh_channel channel);
    const Error &openError() const { return m_openError; }
    // The connection is gone or the channel cannot be opened: ends it with that error.
    void fail(const Error &error);

    // Jobs from the UI side.
    void queueWrite(const QByteArray &data);
    void queueEof();
    void close();

protected:
    // Sends the open request; SSH_AGAIN until the server has answered.
    virtual int openChannel(ssh_channel channel) = 0;
    // The requests after opening (pty, shell, exec, subsystem); SSH_AGAIN until done.
    virtual int sendRequests(ssh_channel) { return SSH_OK; }
    // The channel is usable.
    virtual void opened() {}
    // How many bytes of standard output (or error) the consumer takes now; held is what
    // libssh has buffered for it. A consumer that wakes the reader when it has room may
    // answer 0 until it can take all that is held (see pumpIo).
    virtual qsizetype readRoom(bool stderrStream, qsizetype held) = 0;
    virtual void received(const char *data, qsizetype size, bool stderrStream) = 0;
    // Where standard output may be read straight into (at least `size` bytes), to spare
    // a copy; received() is then called with that address. nullptr: the driver's own.
    virtual char *receiveBuffer(qsizetype size)
    {
        (void)size;
        return nullptr;
    }
    // The peer will send no more data; everything it sent has been received.
    virtual void remoteEof() {}
    // Bytes of the write queue have gone into the peer's window.
    virtual void written(qsizetype bytes) { (void)bytes; }
    // Extra work of the subclass on every step (protocol engines); true on progress.
    virtual bool work() { return false; }
    // The end, exactly once: nullopt after an orderly close, else why it failed.
    virtual void ended(const std::optional<Error> &error) = 0;

    SessionWorker *worker() const { return m_worker; }
    ssh_channel channel() const { return m_channel; }
    qsizetype pendingWrite() const { return m_outBytes; }
    std::optional<int> exitStatus() const { return m_exitStatus; }

private:
    bool pumpIo();
    bool refillWindow();
    bool inputLeftBehind();
    void finish(const std::optional<Error> &error);
    void freeChannel();
    void installCallbacks();

    static void onClose(ssh_session, ssh_channel, void *userdata);
    static void onEof(ssh_session, ssh_channel, void *userdata);
    static void onExitStatus(ssh_session, ssh_channel, int status, void *userdata);

    Kind m_kind;
    bool m_optional = false;
    State m_state = State::Queued;
    const quint64 m_id;
    SessionWorker *m_worker = nullptr;
    ssh_channel m_channel = nullptr;
    ssh_channel_callbacks_struct m_callbacks{};
    Error m_openError;
    QElapsedTimer m_openSent;
    std::chrono::microseconds m_openRoundTrip{0};

    void joinFront();

    // What waits for the peer's window, in the pieces it was queued in; the pieces at the
    // front are joined just before they are written (joinFront).
    std::deque<QByteArray> m_out;
    qsizetype m_outPos = 0; // bytes of the front piece already sent
    qsizetype m_outBytes = 0;
    qsizetype m_granted = 0;         // the window the last refill opened
    qsizetype m_readSinceRefill = 0; // standard output bytes read since then
    bool m_eofQueued = false;
    bool m_eofSent = false;
    bool m_remoteEof = false;     // the peer's EOF has arrived
    bool m_remoteEofSeen = false; // ... and remoteEof() has been called
    bool m_remoteClosed = false;
    bool m_closeQueued = false;
    std::optional<int> m_exitStatus;
};

} // namespace tavrix::sshdetail
