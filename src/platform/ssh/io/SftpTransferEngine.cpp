/*
 * Runs one transfer as a small state machine that step() drives. While nothing has ended it,
 * step() sends reads or writes until a limit is met, and the answers come back through guarded
 * handlers that move the offsets and counts. End of data, an error or an abort only sets a flag; a
 * later step() waits until nothing is in flight and sends the one CLOSE, whose answer leads to
 * report(). So step() has to be called again after answers arrive, or the transfer never ends.
 */
#include "platform/ssh/io/SftpTransferEngine.h"

#include <algorithm>

namespace tavrix::sshdetail {

using namespace sftp;

namespace {

// Uploads are bound by the server's window (OpenSSH gives 2 MiB, and tops it up as soon
// as its SFTP process has taken the bytes): more writes in flight than that window gain
// nothing on a long link (measured at 20 and 80 ms), but they all queue up in the server,
// where a pause cannot reach them and a server writing slowly to its disk takes long to
// work them off.
constexpr qsizetype WriteBytesInFlight = qsizetype(2) << 20;
// A server that takes only short writes is not sent thousands of requests at once (as many
// as OpenSSH's client keeps in flight by default).
constexpr int MaxWritesInFlight = 64;

// Writes of 64 KiB give 32 in flight and writes of 255 KiB give 8; 1 KiB would give 2048 and is
// held to 64. At least one is let through, however long a write is.
int writesInFlight(const SftpDriver &driver)
{
    return std::clamp(int(WriteBytesInFlight / driver.writeLength()), 1, MaxWritesInFlight);
}

} // namespace

SftpTransferEngine::SftpTransferEngine(Direction direction, SftpDriver *driver, QByteArray handle,
                                       QIODevice *device, quint64 offset, qint64 position, Events events)
    : m_direction(direction)
    , m_driver(driver)
    , m_handle(std::move(handle))
    , m_device(device)
    , m_events(std::move(events))
    , m_startOffset(offset)
    , m_startPosition(position)
    , m_nextOffset(offset)
    , m_doneOffset(offset)
{
}

SftpTransferEngine::~SftpTransferEngine() = default;

void SftpTransferEngine::setEnd(quint64 end)
{
    m_end = end;
}

// With offset 1000 at device position 200, a file of 700 bytes ends at 1500. A file that has
// shrunk below its start position gives the start offset, not a wrapped value.
quint64 SftpTransferEngine::sourceEnd() const
{
    return m_startOffset + quint64(std::max<qint64>(m_device->size() - m_startPosition, 0));
}

void SftpTransferEngine::abort()
{
    if (!m_done)
        m_aborted = true;
}

void SftpTransferEngine::stop(const Error &error)
{
    if (!m_error)
        m_error = error;
}

// The handlers capture a bare this, and a driver may hold them longer than the engine lives.
// m_alive dies with the engine, and its weak pointer then stops the call.
SftpDriver::Handler SftpTransferEngine::guarded(std::function<void(const SftpDriver::Reply &)> handler)
{
    return [alive = std::weak_ptr<int>(m_alive), handler = std::move(handler)](const SftpDriver::Reply &reply) {
        if (!alive.expired())
            handler(reply);
    };
}

bool SftpTransferEngine::step()
{
    if (m_done || m_closing)
        return false;
    if (m_aborted || m_error || m_endOfData) {
        // Answers still out may bring bytes from before the end, or an error, so neither the check
        // below nor the close can come sooner.
        if (m_inFlight > 0)
            return false;
        // Pieces still parked mean a gap before them: if the read at 0 gave 40000 of 65536 bytes
        // and the rest met the end of the file, the piece at 65536 can never be joined.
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
    while (!m_paused && !m_endOfData && !m_error && m_inFlight < writesInFlight(*m_driver)
           && !m_driver->congested()) {
        issueWrite();
        progress = true;
    }
    return progress;
}

void SftpTransferEngine::issueRead(quint64 offset, quint32 length)
{
    const quint32 id = m_driver->nextId();
    ++m_inFlight;
    m_driver->send(id, Writer(Read).u32(id).string(m_handle).u64(offset).u32(length).finish(),
                   guarded([this, offset, length](const SftpDriver::Reply &reply) {
                       // Done first, so every way out below has it counted down and moved() sees
                       // the true number: SftpTransferLanes does not hold progress back once
                       // nothing is in flight.
                       --m_inFlight;
                       if (reply.failure)
                           return stop(*reply.failure);
                       Reader &r = *reply.reader;
                       if (reply.type == Data) {
                           const QByteArrayView data = r.stringView();
                           if (!r.ok() || quint64(data.size()) > length)
                               return stop(SftpDriver::unexpectedReply());
                           return onData(offset, length, data);
                       }
                       if (reply.type == Status) {
                           // A copy, so that r still stands before the code when statusError()
                           // gets it.
                           Reader probe = r;
                           if (probe.u32() == Eof && probe.ok()) {
                               m_endOfData = true;
                               m_eofAt = std::min(m_eofAt.value_or(offset), offset);
                               return;
                           }
                           return stop(SftpDriver::statusError(r));
                       }
                       stop(SftpDriver::unexpectedReply());
                   }));
}

void SftpTransferEngine::onData(quint64 offset, quint32 requested, QByteArrayView data)
{
    // An empty answer is taken as the end; asking for the rest of it would repeat the same read
    // over and over.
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
    // Copied, since the view ends with the next change to the receive buffer.
    m_parked.emplace(offset, data.toByteArray());
    writeOut();
}

bool SftpTransferEngine::writeToSink(QByteArrayView data)
{
    // A partial write counts as a failure too, since m_doneOffset must match what the sink holds.
    if (m_device->write(data.data(), data.size()) != data.size()) {
        stop(makeError(Error::Kind::FileSystem,
                       QStringLiteral("Cannot write the local file: %1").arg(m_device->errorString())));
        return false;
    }
    m_doneOffset += quint64(data.size());
    m_moved += data.size();
    m_events.moved(data.size());
    return true;
}

// Drains the pieces that have become next in line: with m_doneOffset at 65536 and pieces of 65536
// bytes at 65536 and 196608, the first goes out and the second waits for the one at 131072.
void SftpTransferEngine::writeOut()
{
    while (!m_parked.empty() && m_parked.begin()->first == m_doneOffset && !m_error) {
        const QByteArray data = std::move(m_parked.begin()->second);
        m_parked.erase(m_parked.begin());
        if (!writeToSink(data))
            return;
    }
}

bool SftpTransferEngine::seekDevice(quint64 remoteOffset)
{
    const qint64 position = positionOf(remoteOffset);
    // Looked at before each read, as another engine on the same device may have moved its position
    // since.
    if (m_device->isSequential() || m_device->pos() == position)
        return true;
    if (m_device->seek(position))
        return true;
    stop(makeError(Error::Kind::FileSystem,
                   QStringLiteral("Cannot read the local file: %1").arg(m_device->errorString())));
    return false;
}

void SftpTransferEngine::issueWrite()
{
    if (m_end && m_nextOffset >= *m_end) {
        m_endOfData = true;
        return;
    }
    if (!seekDevice(m_nextOffset))
        return;
    // The file is read straight into the request.
    const quint32 id = m_driver->nextId();
    const quint64 offset = m_nextOffset;
    Writer writer(Write);
    writer.u32(id).string(m_handle).u64(offset);
    quint32 length = m_driver->writeLength();
    if (m_end)
        length = quint32(std::min<quint64>(length, *m_end - offset));
    const qint64 n = m_device->read(writer.beginString(length), length);
    if (n < 0) {
        stop(makeError(Error::Kind::FileSystem,
                       QStringLiteral("Cannot read the local file: %1").arg(m_device->errorString())));
        return;
    }
    if (n == 0) {
        m_endOfData = true;
        return;
    }
    writer.endString(n);
    // Moves on by what was read, not by what was asked for, so a short read leaves no hole in the
    // remote file.
    m_nextOffset += quint64(n);
    ++m_inFlight;
    m_driver->send(id, writer.finish(), guarded([this, n](const SftpDriver::Reply &reply) { writeAnswered(n, reply); }));
}

void SftpTransferEngine::writeAnswered(qint64 bytes, const SftpDriver::Reply &reply)
{
    --m_inFlight;
    if (reply.failure)
        return stop(*reply.failure);
    if (reply.type != Status)
        return stop(SftpDriver::unexpectedReply());
    Reader probe = *reply.reader;
    // A status cut short reads as 0, which is Ok, so ok() has to be tested as well.
    if (probe.u32() != Ok || !probe.ok())
        return stop(SftpDriver::statusError(*reply.reader));
    m_moved += bytes;
    m_events.moved(bytes);
}

void SftpTransferEngine::closeAndFinish()
{
    m_closing = true;
    const quint32 id = m_driver->nextId();
    m_driver->send(id, Writer(Close).u32(id).string(m_handle).finish(), guarded([this](const SftpDriver::Reply &reply) {
                       // The transfer's own error comes before an abort, and both before the
                       // outcome of the CLOSE. A refused CLOSE still fails a transfer whose writes
                       // were all acknowledged.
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
                   }));
}

void SftpTransferEngine::fail(const Error &error)
{
    stop(error);
    report(*m_error);
}

void SftpTransferEngine::report(Result<qint64> result)
{
    if (m_done)
        return;
    // Set before the callback, because rangeFinished() goes through the engines and stops those
    // that are not done.
    m_done = true;
    m_events.finished(std::move(result));
}

} // namespace tavrix::sshdetail
