#include "platform/ssh/io/SftpTransferEngine.h"

#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SftpDriver.h"

#include <algorithm>

namespace tavrix::sshdetail {

using namespace sftp;

namespace {

// Reads and writes of the driver's lengths (the server's own limits where it gives them).
// Downloads keep as many reads in flight as fill the receive window the channel keeps
// open. Uploads are bound by the server's window (OpenSSH gives 2 MiB,
// and tops it up as soon as its SFTP process has taken the bytes): more writes in flight
// than that window gain nothing on a long link (measured at 20 and 80 ms), but they all
// queue up in the server, where a pause cannot reach them and a server writing slowly to
// its disk takes long to work them off.
constexpr qsizetype WriteBytesInFlight = qsizetype(2) << 20;
// A server that takes only short writes is not sent thousands of requests at once (as many
// as OpenSSH's client keeps in flight by default).
constexpr int MaxWritesInFlight = 64;
// What is left of an upload when a lane is worth its set-up: four round trips (the
// channel, the subsystem, the version, the open) during which the transfer's own channel
// goes on writing.
constexpr qint64 LaneMinimum = qint64(8) << 20;
// A lane only pays where the server's window holds an upload back: on a link whose round
// trip lets 2 MiB (OpenSSH's window) last longer than a server takes to write it. On a
// short link the server's CPU is the limit, and a second SFTP process writing the same
// file only adds to it (measured at 0 ms: 4.4 ms of server CPU per MiB alone, 6.0 with
// a lane).
constexpr std::chrono::milliseconds LaneRoundTrip{8};
constexpr quint32 RegularFileType = 0100000;
constexpr quint32 FileTypeMask = 0170000;

int writesInFlight(const SftpDriver &driver)
{
    return std::clamp(int(WriteBytesInFlight / driver.writeLength()), 1, MaxWritesInFlight);
}

std::atomic<quint64> lastTransferId{0};

} // namespace

quint64 SftpTransferEngine::allocateId()
{
    return ++lastTransferId;
}

SftpTransferEngine::SftpTransferEngine(Direction direction, QByteArray handle,
                                       std::unique_ptr<QIODevice> device, quint64 offset,
                                       std::shared_ptr<TransferProgress> progress,
                                       std::shared_ptr<PostBox<SftpTransferEvents>> box, QByteArray path,
                                       bool mayUseLane)
    : m_direction(direction)
    , m_handle(std::move(handle))
    , m_device(std::move(device))
    , m_progress(std::move(progress))
    , m_box(std::move(box))
    , m_nextOffset(offset)
    , m_doneOffset(offset)
    , m_path(std::move(path))
    , m_mayUseLane(mayUseLane && direction == Direction::Upload)
{
}

SftpTransferEngine::~SftpTransferEngine()
{
    if (m_lane) {
        m_lane->engine = nullptr;
        if (m_lane->driver)
            m_lane->driver->close();
    }
}

void SftpTransferEngine::abort()
{
    if (!m_done)
        m_aborted = true;
}

bool SftpTransferEngine::step()
{
    if (m_done || m_closing)
        return false;
    if (m_aborted || m_error || m_endOfData) {
        if (m_inFlight > 0)
            return false;
        if (!m_error && !m_aborted && !m_parked.empty())
            m_error = makeError(Error::Kind::Remote,
                                QStringLiteral("The remote file changed while it was read"));
        closeAndFinish();
        return true;
    }
    bool progress = false;
    if (m_direction == Direction::Download) {
        const int maxInFlight = std::max(int(ChannelDriver::ReceiveWindow / m_driver->readLength()), 1);
        while (!m_paused && !m_endOfData && !m_error && m_inFlight < maxInFlight && !m_driver->congested()) {
            const quint32 length = m_driver->readLength();
            issueRead(m_nextOffset, length);
            m_nextOffset += length;
            progress = true;
        }
        return progress;
    }
    maybeOpenLane();
    bool onLane = false;
    while (!m_paused && !m_endOfData && !m_error) {
        SftpDriver *target = writeTarget(onLane);
        if (!target)
            break;
        issueWrite(*target, onLane);
        progress = true;
    }
    return progress;
}

SftpDriver *SftpTransferEngine::writeTarget(bool &onLane) const
{
    onLane = false;
    if (m_writes < writesInFlight(*m_driver) && !m_driver->congested())
        return m_driver;
    SftpDriver *lane = m_laneState == LaneState::Open ? m_lane->driver : nullptr;
    if (lane && m_laneWrites < writesInFlight(*lane) && !lane->congested()) {
        onLane = true;
        return lane;
    }
    return nullptr;
}

void SftpTransferEngine::issueRead(quint64 offset, quint32 length)
{
    const quint32 id = m_driver->nextId();
    ++m_inFlight;
    m_driver->send(id, Writer(Read).u32(id).string(m_handle).u64(offset).u32(length).finish(),
                   [this, offset, length](const SftpDriver::Reply &reply) {
                       --m_inFlight;
                       if (reply.failure)
                           return stopWith(*reply.failure);
                       Reader &r = *reply.reader;
                       if (reply.type == Data) {
                           const QByteArrayView data = r.stringView();
                           if (!r.ok() || quint64(data.size()) > length)
                               return stopWith(SftpDriver::unexpectedReply());
                           return onData(offset, length, data);
                       }
                       if (reply.type == Status) {
                           Reader probe = r;
                           if (probe.u32() == Eof && probe.ok()) {
                               m_endOfData = true;
                               m_eofAt = std::min(m_eofAt.value_or(offset), offset);
                               return;
                           }
                           return stopWith(SftpDriver::statusError(r));
                       }
                       stopWith(SftpDriver::unexpectedReply());
                   });
}

void SftpTransferEngine::onData(quint64 offset, quint32 requested, QByteArrayView data)
{
    if (data.isEmpty()) {
        m_endOfData = true;
        m_eofAt = std::min(m_eofAt.value_or(offset), offset);
        return;
    }
    // A short answer before the end: ask for the rest of that piece again.
    if (quint32(data.size()) < requested && !m_error && !m_aborted)
        issueRead(offset + quint64(data.size()), requested - quint32(data.size()));
    // Answers mostly come in order: those go to the sink straight from the received
    // packet; only one that came ahead of a missing piece is kept aside.
    if (offset == m_doneOffset && !m_error) {
        if (!writeToSink(data))
            return;
        writeOut();
        return;
    }
    m_parked.emplace(offset, data.toByteArray());
    writeOut();
}

bool SftpTransferEngine::writeToSink(QByteArrayView data)
{
    if (m_device->write(data.data(), data.size()) != data.size()) {
        stopWith(makeError(Error::Kind::FileSystem,
                           QStringLiteral("Cannot write the local file: %1").arg(m_device->errorString())));
        return false;
    }
    m_doneOffset += quint64(data.size());
    moved(data.size());
    return true;
}

void SftpTransferEngine::writeOut()
{
    while (!m_parked.empty() && m_parked.begin()->first == m_doneOffset && !m_error) {
        const QByteArray data = std::move(m_parked.begin()->second);
        m_parked.erase(m_parked.begin());
        if (!writeToSink(data))
            return;
    }
}

void SftpTransferEngine::issueWrite(SftpDriver &driver, bool onLane)
{
    // The file is read straight into the request.
    const quint32 id = driver.nextId();
    const quint64 offset = m_nextOffset;
    Writer writer(Write);
    writer.u32(id).string(onLane ? m_laneHandle : m_handle).u64(offset);
    const quint32 length = driver.writeLength();
    const qint64 n = m_device->read(writer.beginString(length), length);
    if (n < 0) {
        stopWith(makeError(Error::Kind::FileSystem,
                           QStringLiteral("Cannot read the local file: %1").arg(m_device->errorString())));
        return;
    }
    if (n == 0) {
        m_endOfData = true;
        return;
    }
    writer.endString(n);
    m_nextOffset += quint64(n);
    ++m_inFlight;
    ++(onLane ? m_laneWrites : m_writes);
    if (onLane) {
        driver.send(id, writer.finish(), [lane = m_lane, n](const SftpDriver::Reply &reply) {
            if (lane->engine)
                lane->engine->writeAnswered(true, n, reply);
        });
    } else {
        driver.send(id, writer.finish(),
                    [this, n](const SftpDriver::Reply &reply) { writeAnswered(false, n, reply); });
    }
}

void SftpTransferEngine::writeAnswered(bool onLane, qint64 bytes, const SftpDriver::Reply &reply)
{
    --m_inFlight;
    --(onLane ? m_laneWrites : m_writes);
    if (reply.failure)
        return stopWith(*reply.failure);
    if (reply.type != Status)
        return stopWith(SftpDriver::unexpectedReply());
    Reader probe = *reply.reader;
    if (probe.u32() != Ok || !probe.ok())
        return stopWith(SftpDriver::statusError(*reply.reader));
    moved(bytes);
}

// ---- the lane -------------------------------------------------------------------------

void SftpTransferEngine::maybeOpenLane()
{
    if (!m_mayUseLane || m_laneState != LaneState::None || m_paused || m_endOfData || m_error || m_aborted)
        return;
    if (m_device->size() - m_device->pos() < LaneMinimum || m_driver->openRoundTrip() < LaneRoundTrip) {
        m_laneState = LaneState::Gone;
        return;
    }
    // Writes on two channels may land out of order, which only a regular file takes
    // unharmed; the server says what the handle is.
    m_laneState = LaneState::Asking;
    const quint32 id = m_driver->nextId();
    ++m_inFlight;
    m_driver->send(id, Writer(Fstat).u32(id).string(m_handle).finish(), [this](const SftpDriver::Reply &reply) {
        --m_inFlight;
        bool regular = false;
        if (!reply.failure && reply.type == Attrs) {
            const SftpAttributes attributes = reply.reader->attributes();
            regular = reply.reader->ok() && attributes.permissions
                      && (*attributes.permissions & FileTypeMask) == RegularFileType;
        }
        if (!regular || m_endOfData || m_error || m_aborted || m_closing) {
            m_laneState = LaneState::Gone;
            return;
        }
        m_laneState = LaneState::Opening;
        m_lane = std::make_shared<SftpLane>();
        m_lane->engine = this;
        m_driver->openLane(m_lane);
    });
}

void SftpTransferEngine::laneReady()
{
    if (m_laneState != LaneState::Opening || m_endOfData || m_error || m_aborted || m_closing || !m_lane->driver) {
        closeLane();
        return;
    }
    // The file as the transfer's own handle has it: written, neither created nor cut again.
    SftpDriver &lane = *m_lane->driver;
    const quint32 id = lane.nextId();
    ++m_inFlight;
    lane.send(id, Writer(Open).u32(id).string(m_path).u32(quint32(SftpOpenFlag::Write)).attributes({}).finish(),
              [lane = m_lane](const SftpDriver::Reply &reply) {
                  if (lane->engine)
                      lane->engine->laneOpened(reply);
                  else if (lane->driver)
                      lane->driver->close(); // its handle goes with its channel
              });
}

void SftpTransferEngine::laneOpened(const SftpDriver::Reply &reply)
{
    --m_inFlight;
    if (!reply.failure && reply.type == Handle && m_laneState == LaneState::Opening) {
        const QByteArray handle = reply.reader->string();
        if (reply.reader->ok() && !handle.isEmpty()) {
            m_laneHandle = handle;
            m_laneState = LaneState::Open;
            return;
        }
    }
    closeLane();
}

void SftpTransferEngine::laneEnded()
{
    // Writes it had in flight have failed the transfer already; one that had none loses
    // nothing, and the transfer goes on alone.
    if (m_laneState != LaneState::Closing)
        m_laneState = LaneState::Gone;
}

void SftpTransferEngine::closeLane()
{
    m_laneState = LaneState::Gone;
    if (m_lane && m_lane->driver)
        m_lane->driver->close();
}

void SftpTransferEngine::laneClosed(const SftpDriver::Reply &reply)
{
    if (m_aborted) {
        // Reported as aborted, whatever the lane's close says.
    } else if (reply.failure) {
        stopWith(*reply.failure);
    } else {
        Reader probe = *reply.reader;
        if (reply.type != Status || probe.u32() != Ok || !probe.ok())
            stopWith(reply.type == Status ? SftpDriver::statusError(*reply.reader) : SftpDriver::unexpectedReply());
    }
    closeLane();
    closeHandle();
}

void SftpTransferEngine::moved(qint64 bytes)
{
    m_moved += bytes;
    m_progress->transferred.store(m_moved);
    // On a fast link answers come thousands of times a second; waking the UI thread for
    // each would take the processor time the transfer itself needs. The count is posted
    // at most every ProgressPostMs, and always once nothing is in flight any more (a
    // paused upload shows where it holds); the end reports its own count.
    if (m_inFlight > 0 && m_sincePost.isValid() && m_sincePost.elapsed() < ProgressPostMs)
        return;
    if (!m_progress->posted.exchange(true)) {
        m_sincePost.start();
        m_box->post([](SftpTransferEvents &transfer) { transfer.onProgress(); });
    }
}

void SftpTransferEngine::stopWith(const Error &error)
{
    if (!m_error)
        m_error = error;
}

void SftpTransferEngine::closeAndFinish()
{
    m_closing = true;
    if (m_laneState == LaneState::Open && m_lane->driver) {
        m_laneState = LaneState::Closing;
        SftpDriver &lane = *m_lane->driver;
        const quint32 id = lane.nextId();
        lane.send(id, Writer(Close).u32(id).string(m_laneHandle).finish(), [lane = m_lane](const SftpDriver::Reply &reply) {
            if (lane->engine)
                lane->engine->laneClosed(reply);
        });
        return;
    }
    closeHandle();
}

void SftpTransferEngine::closeHandle()
{
    const quint32 id = m_driver->nextId();
    m_driver->send(id, Writer(Close).u32(id).string(m_handle).finish(), [this](const SftpDriver::Reply &reply) {
        if (m_error)
            return report(*m_error);
        if (m_aborted)
            return report(makeError(Error::Kind::Cancelled, QStringLiteral("The transfer was aborted")));
        if (reply.failure)
            return report(*reply.failure);
        Reader probe = *reply.reader;
        if (reply.type != Status || probe.u32() != Ok || !probe.ok())
            return report(reply.type == Status ? SftpDriver::statusError(*reply.reader)
                                               : SftpDriver::unexpectedReply());
        report(m_moved);
    });
}

void SftpTransferEngine::fail(const Error &error)
{
    stopWith(error);
    report(*m_error);
}

void SftpTransferEngine::report(Result<qint64> result)
{
    if (m_done)
        return;
    m_done = true;
    if (m_device) {
        m_device->close();
        m_device.reset();
    }
    m_box->post([result = std::move(result)](SftpTransferEvents &transfer) { transfer.onFinished(result); });
}

} // namespace tavrix::sshdetail
