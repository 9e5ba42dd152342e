#include "platform/ssh/io/SftpTransferLanes.h"

#include "platform/ssh/io/SshEvents.h"

#include <algorithm>

namespace tavrix::sshdetail {

using namespace sftp;

namespace {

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
// The lane's range is no shorter than this, or the lane is closed unused.
constexpr quint64 LaneRangeMinimum = quint64(4) << 20;
constexpr quint32 RegularFileType = 0100000;
constexpr quint32 FileTypeMask = 0170000;

std::atomic<quint64> lastTransferId{0};

} // namespace

quint64 SftpTransferLanes::allocateId()
{
    return ++lastTransferId;
}

SftpTransferLanes::SftpTransferLanes(Direction direction, QByteArray handle, std::unique_ptr<QIODevice> device,
                                     quint64 offset, std::shared_ptr<TransferProgress> progress,
                                     std::shared_ptr<PostBox<SftpTransferEvents>> box, QByteArray path,
                                     bool mayUseLane)
    : m_direction(direction)
    , m_handle(std::move(handle))
    , m_offset(offset)
    , m_device(std::move(device))
    , m_progress(std::move(progress))
    , m_box(std::move(box))
    , m_path(std::move(path))
    , m_mayUseLane(mayUseLane && direction == Direction::Upload)
{
}

SftpTransferLanes::~SftpTransferLanes()
{
    if (m_lane) {
        m_lane->transfer = nullptr;
        if (m_lane->driver)
            m_lane->driver->close(); // its handle goes with its channel
    }
}

void SftpTransferLanes::attach(SftpDriver *driver)
{
    m_driver = driver;
    const qint64 position = m_device->isSequential() ? 0 : m_device->pos();
    m_ranges.push_back(std::make_unique<SftpTransferEngine>(m_direction, driver, std::exchange(m_handle, {}),
                                                            m_device.get(), m_offset, position, eventsOfRange()));
    ++m_running;
}

SftpTransferEngine::Events SftpTransferLanes::eventsOfRange()
{
    return {[this](qint64 bytes) { rangeMoved(bytes); },
            [this](Result<qint64> result) { rangeFinished(std::move(result)); }};
}

void SftpTransferLanes::setPaused(bool paused)
{
    m_paused = paused;
    for (auto &range : m_ranges)
        range->setPaused(paused);
}

void SftpTransferLanes::abort()
{
    if (m_done)
        return;
    m_aborted = true;
    for (auto &range : m_ranges)
        range->abort();
}

bool SftpTransferLanes::step()
{
    if (m_done)
        return false;
    maybeOpenLane();
    bool progress = false;
    for (auto &range : m_ranges)
        progress = range->step() || progress;
    return progress;
}

int SftpTransferLanes::inFlight() const
{
    int count = 0;
    for (const auto &range : m_ranges)
        count += range->inFlight();
    return count;
}

void SftpTransferLanes::rangeMoved(qint64 bytes)
{
    m_moved += bytes;
    m_progress->transferred.store(m_moved);
    // On a fast link answers come thousands of times a second; waking the UI thread for
    // each would take the processor time the transfer itself needs. The count is posted
    // at most every ProgressPostMs, and always once nothing is in flight any more (a
    // paused upload shows where it holds); the end reports its own count.
    if (inFlight() > 0 && m_sincePost.isValid() && m_sincePost.elapsed() < ProgressPostMs)
        return;
    if (!m_progress->posted.exchange(true)) {
        m_sincePost.start();
        m_box->post([](SftpTransferEvents &transfer) { transfer.onProgress(); });
    }
}

void SftpTransferLanes::rangeFinished(Result<qint64> result)
{
    --m_running;
    if (!result.ok() && !m_error) {
        // One range failed: the others stop too, and the transfer fails with the first cause.
        m_error = result.error();
        for (auto &range : m_ranges) {
            if (!range->isDone())
                range->stop(result.error());
        }
    }
    maybeReport();
}

void SftpTransferLanes::maybeReport()
{
    // A lane being set up has requests of its own out; the end waits for them.
    if (m_done || m_running > 0 || m_laneState == LaneState::Asking || m_laneState == LaneState::Opening)
        return;
    closeLane();
    if (m_error)
        return report(*m_error);
    report(m_moved);
}

void SftpTransferLanes::fail(const Error &error)
{
    if (!m_error)
        m_error = error;
    for (auto &range : m_ranges) {
        if (!range->isDone())
            range->fail(error);
    }
    closeLane();
    report(*m_error);
}

void SftpTransferLanes::report(Result<qint64> result)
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

// ---- the lane -------------------------------------------------------------------------

void SftpTransferLanes::maybeOpenLane()
{
    if (!m_mayUseLane || m_laneState != LaneState::None || m_paused || m_aborted || m_error || m_ranges.empty())
        return;
    SftpTransferEngine &first = *m_ranges.front();
    if (first.sourceEnd() < first.nextOffset() + quint64(LaneMinimum) || m_driver->openRoundTrip() < LaneRoundTrip) {
        m_laneState = LaneState::Gone;
        return;
    }
    // Writes on two channels land out of order, which only a regular file takes unharmed;
    // the server says what the handle is.
    m_laneState = LaneState::Asking;
    const quint32 id = m_driver->nextId();
    // The handle is the first range's; it stays open until that range has ended, which
    // waits for this answer (it counts as in flight nowhere, so the check comes first).
    m_driver->send(id, Writer(Fstat).u32(id).string(first.handle()).finish(), [this](const SftpDriver::Reply &reply) {
        bool regular = false;
        if (!reply.failure && reply.type == Attrs) {
            const SftpAttributes attributes = reply.reader->attributes();
            regular = reply.reader->ok() && attributes.permissions
                   && (*attributes.permissions & FileTypeMask) == RegularFileType;
        }
        if (!regular || m_error || m_aborted || m_ranges.front()->isDone()) {
            m_laneState = LaneState::Gone;
            maybeReport();
            return;
        }
        m_laneState = LaneState::Opening;
        m_lane = std::make_shared<SftpLane>();
        m_lane->transfer = this;
        m_driver->openLane(m_lane);
    });
}

void SftpTransferLanes::laneReady()
{
    SftpTransferEngine &first = *m_ranges.front();
    if (m_laneState != LaneState::Opening || m_error || m_aborted || first.isDone() || !m_lane->driver) {
        m_laneState = LaneState::Gone;
        closeLane();
        maybeReport();
        return;
    }
    // The file as the transfer's own handle has it: written, neither created nor cut again.
    SftpDriver &lane = *m_lane->driver;
    const quint32 id = lane.nextId();
    lane.send(id, Writer(Open).u32(id).string(m_path).u32(quint32(SftpOpenFlag::Write)).attributes({}).finish(),
              [lane = m_lane](const SftpDriver::Reply &reply) {
                  if (lane->transfer)
                      lane->transfer->laneOpened(reply);
                  else if (lane->driver)
                      lane->driver->close(); // its handle goes with its channel
              });
}

void SftpTransferLanes::laneOpened(const SftpDriver::Reply &reply)
{
    QByteArray handle;
    if (!reply.failure && reply.type == Handle) {
        handle = reply.reader->string();
        if (!reply.reader->ok())
            handle.clear();
    }
    SftpTransferEngine &first = *m_ranges.front();
    // The second half of what the first range has not sent yet goes to the lane, cut at a
    // whole write of the lane's channel.
    const quint64 from = first.nextOffset();
    const quint64 to = first.sourceEnd();
    const quint32 unit = m_lane->driver ? m_lane->driver->writeLength() : 0;
    quint64 split = from + (to > from ? (to - from) / 2 : 0);
    if (unit > 0)
        split -= (split - from) % unit;
    if (m_laneState != LaneState::Opening || handle.isEmpty() || !m_lane->driver || m_error || m_aborted
        || first.isDone() || to < split + LaneRangeMinimum || split <= from) {
        m_laneState = LaneState::Gone;
        closeLane();
        maybeReport();
        return;
    }
    first.setEnd(split);
    auto range = std::make_unique<SftpTransferEngine>(m_direction, m_lane->driver, handle, m_device.get(), split,
                                                      first.positionOf(split), eventsOfRange());
    range->setPaused(m_paused);
    m_ranges.push_back(std::move(range));
    ++m_running;
    m_laneState = LaneState::Running;
}

void SftpTransferLanes::laneEnded()
{
    // The lane's requests have failed with its channel already; its range, if it had one,
    // ends now without a handle to close, and the transfer fails with it.
    if (m_laneState == LaneState::Running) {
        for (auto &range : m_ranges) {
            if (range->driver() != m_driver && !range->isDone())
                range->fail(connectionClosedError());
        }
    }
    if (m_laneState == LaneState::Asking || m_laneState == LaneState::Opening)
        m_laneState = LaneState::Gone;
    maybeReport();
}

// A lane with no range, or whose range has ended with the others, is closed: its handle
// goes with its channel.
void SftpTransferLanes::closeLane()
{
    if (m_laneState != LaneState::Running)
        m_laneState = LaneState::Gone;
    if (m_lane && m_lane->driver && (m_laneState == LaneState::Gone || m_running == 0))
        m_lane->driver->close();
}

} // namespace tavrix::sshdetail
