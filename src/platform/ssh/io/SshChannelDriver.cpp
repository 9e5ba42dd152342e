#include "platform/ssh/io/SshChannelDriver.h"

#include "platform/ssh/io/SshLog.h"
#include "platform/ssh/io/SshSessionWorker.h"

#include <atomic>
#include <memory>

namespace tavrix::sshdetail {

namespace {

// Bytes read from one stream of one channel per step, so that a flood on one channel
// leaves the others (and the UI's jobs) their turn.
constexpr qsizetype ReadBudget = 1 << 20;
constexpr qsizetype ReadBlock = 64 << 10;
constexpr qsizetype DirectReadBlock = 256 << 10;
constexpr qsizetype WriteBlock = 256 << 10;
constexpr qsizetype CoalesceLimit = 16 << 10;
constexpr qsizetype JoinBelow = 32 << 10; // a packet's worth, the most servers take in one

} // namespace

namespace {
std::atomic<quint64> lastChannelId{0};
}

ChannelDriver::ChannelDriver(Kind kind)
    : m_kind(kind)
    , m_id(++lastChannelId)
{
}

ChannelDriver::~ChannelDriver()
{
    freeChannel();
}

void ChannelDriver::start()
{
    if (m_state == State::Queued)
        m_state = State::Opening;
}

void ChannelDriver::requeue()
{
    freeChannel();
    m_state = State::Queued;
}

void ChannelDriver::adopt(ssh_channel channel)
{
    m_channel = channel;
    installCallbacks();
    m_state = State::Open;
    opened();
}

void ChannelDriver::installCallbacks()
{
    m_callbacks = {};
    ssh_callbacks_init(&m_callbacks);
    m_callbacks.userdata = this;
    m_callbacks.channel_close_function = &ChannelDriver::onClose;
    m_callbacks.channel_eof_function = &ChannelDriver::onEof;
    m_callbacks.channel_exit_status_function = &ChannelDriver::onExitStatus;
    ssh_set_channel_callbacks(m_channel, &m_callbacks);
}

void ChannelDriver::freeChannel()
{
    if (!m_channel)
        return;
    // Freeing an open channel sends its close; libssh keeps the struct until the peer's
    // close arrives. No callback may reach this driver after it.
    ssh_remove_channel_callbacks(m_channel, &m_callbacks);
    if (ssh_channel_is_open(m_channel))
        ssh_channel_close(m_channel);
    ssh_channel_free(m_channel);
    m_channel = nullptr;
}

void ChannelDriver::onClose(ssh_session, ssh_channel, void *userdata)
{
    static_cast<ChannelDriver *>(userdata)->m_remoteClosed = true;
}

void ChannelDriver::onEof(ssh_session, ssh_channel, void *userdata)
{
    static_cast<ChannelDriver *>(userdata)->m_remoteEof = true;
}

void ChannelDriver::onExitStatus(ssh_session, ssh_channel, int status, void *userdata)
{
    static_cast<ChannelDriver *>(userdata)->m_exitStatus = status;
}

void ChannelDriver::queueWrite(const QByteArray &data)
{
    if (m_state == State::Done || m_eofQueued || data.isEmpty())
        return;
    // Small writes (keys, short requests) join the last piece so that they go out in
    // one packet; large ones are kept as they are, uncopied.
    if (!m_out.empty() && m_out.back().size() + data.size() <= CoalesceLimit)
        m_out.back().append(data);
    else
        m_out.push_back(data);
    m_outBytes += data.size();
}

void ChannelDriver::joinFront()
{
    // libssh cuts one write into packets of the peer's packet size and sends what is left
    // as a last, short packet: written piece by piece, every SFTP write request went out
    // with a packet of a few dozen bytes at its end, each one more decryption and wake-up
    // for the server. A front piece down to less than a packet takes the waiting pieces
    // after it into one write, so a short packet is left only where the data or the
    // window ends; a joined piece is not copied again until it is down to that.
    if (m_out.size() < 2 || m_out.front().size() - m_outPos >= JoinBelow)
        return;
    QByteArray joined;
    joined.reserve(WriteBlock + m_out[1].size());
    joined.append(m_out.front().constData() + m_outPos, m_out.front().size() - m_outPos);
    m_out.pop_front();
    m_outPos = 0;
    while (!m_out.empty() && joined.size() < WriteBlock) {
        joined.append(m_out.front());
        m_out.pop_front();
    }
    m_out.push_front(std::move(joined));
}

void ChannelDriver::queueEof()
{
    m_eofQueued = true;
}

void ChannelDriver::close()
{
    if (m_state == State::Done)
        return;
    if (m_state == State::Queued || !m_channel) {
        finish(std::nullopt);
        return;
    }
    m_closeQueued = true;
}

void ChannelDriver::fail(const Error &error)
{
    if (m_state != State::Done)
        finish(error);
}

void ChannelDriver::finish(const std::optional<Error> &error)
{
    freeChannel();
    m_state = State::Done;
    ended(error);
}

ChannelDriver::Step ChannelDriver::step()
{
    ssh_session session = m_worker->session();
    switch (m_state) {
    case State::Queued:
    case State::Done:
        return Step::Idle;
    case State::Opening: {
        if (m_closeQueued) {
            finish(std::nullopt);
            return Step::Progress;
        }
        if (!m_channel) {
            m_channel = ssh_channel_new(session);
            if (!m_channel) {
                finish(makeError(Error::Kind::Network, QStringLiteral("Cannot make a channel")));
                return Step::Progress;
            }
            installCallbacks();
        }
        if (!m_openSent.isValid())
            m_openSent.start();
        const int rc = openChannel(m_channel);
        if (rc == SSH_AGAIN)
            return Step::Idle;
        if (rc != SSH_OK) {
            m_openSent.invalidate();
            m_openError = makeError(Error::Kind::Remote,
                                    QString::fromUtf8(ssh_get_error(session)));
            return Step::OpenRefused;
        }
        m_openRoundTrip = std::chrono::microseconds(m_openSent.nsecsElapsed() / 1000);
        m_state = State::Requesting;
        [[fallthrough]];
    }
    case State::Requesting: {
        const int rc = sendRequests(m_channel);
        if (rc == SSH_AGAIN)
            return Step::Idle;
        if (rc != SSH_OK) {
            finish(makeError(Error::Kind::Remote, QString::fromUtf8(ssh_get_error(session))));
            return Step::Progress;
        }
        m_state = State::Open;
        opened();
        pumpIo();
        return Step::Progress;
    }
    case State::Open:
        return pumpIo() ? Step::Progress : Step::Idle;
    }
    return Step::Idle;
}

bool ChannelDriver::pumpIo()
{
    bool progress = false;
    bool drained[2] = {false, false};
    char buffer[ReadBlock];

    for (const int stream : {0, 1}) {
        // Every read that finds the window below 640,000 bytes tops it up to 1,280,000,
        // however much libssh still holds: reading a part of its buffer at a time would
        // let the server pile up more and more in it, past any bound of the consumer's.
        // So the consumer is told what libssh holds before the first read and may refuse
        // until it can take all of it.
        const int held = ssh_channel_poll(m_channel, stream);
        qsizetype budget = ReadBudget;
        bool first = true;
        while (budget > 0) {
            const qsizetype room = std::min(readRoom(stream == 1, first ? std::max(held, 0) : 0), budget);
            first = false;
            if (room <= 0)
                break;
            qsizetype size = std::min<qsizetype>(room, DirectReadBlock);
            char *into = stream == 0 ? receiveBuffer(size) : nullptr;
            if (!into) {
                into = buffer;
                size = std::min<qsizetype>(size, sizeof buffer);
            }
            const int n = ssh_channel_read_nonblocking(m_channel, into, uint32_t(size), stream);
            if (n > 0) {
                received(into, n, stream == 1);
                budget -= n;
                if (stream == 0)
                    m_readSinceRefill += n;
                progress = true;
                continue;
            }
            if (n == SSH_ERROR && !m_remoteClosed) {
                finish(makeError(Error::Kind::Network,
                                 QString::fromUtf8(ssh_get_error(m_worker->session()))));
                return true;
            }
            drained[stream] = true;
            break;
        }
    }
    if (drained[0] && !m_remoteEof && !m_remoteClosed)
        progress = refillWindow() || progress;
    if (m_state != State::Open)
        return true;

    progress = work() || progress;
    if (m_state != State::Open)
        return true;

    qsizetype sent = 0;
    if (!m_out.empty() && !m_remoteClosed)
        m_worker->corkForWrites();
    while (!m_out.empty() && !m_remoteClosed) {
        const uint32_t window = ssh_channel_window_size(m_channel);
        if (window == 0)
            break;
        joinFront();
        const QByteArray &front = m_out.front();
        const qsizetype size = std::min<qsizetype>({front.size() - m_outPos, qsizetype(window), WriteBlock});
        const int n = ssh_channel_write(m_channel, front.constData() + m_outPos, uint32_t(size));
        if (n < 0) {
            finish(makeError(Error::Kind::Network,
                             QString::fromUtf8(ssh_get_error(m_worker->session()))));
            return true;
        }
        if (n == 0)
            break;
        m_outPos += n;
        m_outBytes -= n;
        sent += n;
        progress = true;
        if (m_outPos == front.size()) {
            m_out.pop_front();
            m_outPos = 0;
        }
    }
    if (sent > 0)
        written(sent);
    if (m_eofQueued && !m_eofSent && pendingWrite() == 0 && !m_remoteClosed) {
        ssh_channel_send_eof(m_channel);
        m_eofSent = true;
        progress = true;
    }

    // Reading one stream lets libssh handle incoming packets, which may add data to the
    // stream read before it; so both are looked at again before the end is taken, or the
    // last data before an EOF and close that came in one burst would be lost. Once the
    // EOF is in, polling handles no more packets, so this look is final.
    bool allRead = drained[0] && drained[1];
    if (allRead && (m_remoteEof || m_remoteClosed)
        && (ssh_channel_poll(m_channel, 0) > 0 || ssh_channel_poll(m_channel, 1) > 0)) {
        allRead = false;
        progress = true;
    }
    if (m_closeQueued) {
        finish(std::nullopt);
        return true;
    }
    if ((m_remoteEof || m_remoteClosed) && allRead && !m_remoteEofSeen) {
        m_remoteEofSeen = true;
        remoteEof();
        progress = true;
        if (m_state != State::Open)
            return true;
    }
    if (m_remoteClosed && allRead) {
        finish(std::nullopt);
        return true;
    }
    return progress || inputLeftBehind();
}

// libssh takes packets off the socket whenever it is asked about a stream, reads, or
// flushes a write: looking at the second stream, for one, may bring in data for the first,
// already read, or a window adjustment for writes that wait. The socket then has nothing
// more to tell, and without a step that sees it, that data (an SFTP answer, the room to
// send the next requests) would wait for whatever packet happens to come next, seconds
// later. So before the channel calls itself idle, it looks once more; what libssh holds
// counts only when the consumer would take it now, lest a full consumer keep the thread
// spinning.
bool ChannelDriver::inputLeftBehind()
{
    if (m_state != State::Open || !m_channel || m_remoteClosed)
        return false;
    const uint32_t window = ssh_channel_window_size(m_channel);
    for (const int stream : {1, 0}) {
        const int held = ssh_channel_poll(m_channel, stream);
        if (held > 0 && readRoom(stream == 1, held) > 0)
            return true;
    }
    return !m_out.empty() && ssh_channel_window_size(m_channel) > window;
}

// libssh 0.10 opens a channel with a window of 64,000 bytes and tops it up to no more than
// 1,280,000 while reading; on a long link that, not the line, bounds a transfer. It has no
// call to set the window, but a read asking for more than is buffered plus the window
// first widens the window to the size asked for. So once the stream is drained, a read of
// what the consumer has room for (at most ReceiveWindow) opens the window that far. The
// peer may then send only what the consumer can take, so a channel whose reader lags
// gets no more window and cannot crowd the others off the connection. The refill is made
// only when it gains a good part of the window, not one window adjustment per packet.
bool ChannelDriver::refillWindow()
{
    const qsizetype target = std::min(readRoom(false, 0), ReceiveWindow);
    const qsizetype left = std::max<qsizetype>(m_granted - m_readSinceRefill, 0);
    if (target - left < std::max<qsizetype>(std::min(ReceiveWindow / 8, target / 2), 1))
        return false;
    // The read may hand over as much as it asked for; one buffer per I/O thread holds it.
    thread_local const std::unique_ptr<char[]> refillBuffer = std::make_unique_for_overwrite<char[]>(ReceiveWindow);
    const int n = ssh_channel_read_timeout(m_channel, refillBuffer.get(), uint32_t(target), 0, 0);
    if (n == SSH_ERROR) {
        if (!m_remoteClosed)
            finish(makeError(Error::Kind::Network, QString::fromUtf8(ssh_get_error(m_worker->session()))));
        return true;
    }
    m_granted = target;
    m_readSinceRefill = 0;
    if (n > 0) {
        m_readSinceRefill = n;
        received(refillBuffer.get(), n, false);
        return true;
    }
    return false;
}

} // namespace tavrix::sshdetail
