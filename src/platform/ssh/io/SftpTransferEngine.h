#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SftpDriver.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavrix::sshdetail {

// One streamed transfer of one open remote handle over one SFTP channel, on the I/O
// thread: a download keeps several READ requests in flight and writes the answers to the
// sink in file order; an upload reads the source in chunks of the server's write length
// and keeps several WRITE requests in flight, up to the end it is given (the source's end
// when none). Pausing stops new requests; those in flight complete. When it ends, for
// whatever reason, it closes its handle and then tells how it went. Several of them, each
// on a channel of its own, make one transfer (SftpTransferLanes).
class SftpTransferEngine {
public:
    enum class Direction { Download,
                           Upload };
    struct Events {
        // Bytes the sink took (download) or the server acknowledged (upload).
        std::function<void(qint64 bytes)> moved;
        // Once, at the end: the bytes moved, or why it failed.
        std::function<void(Result<qint64> result)> finished;
    };

    // The device is the transfer's, shared with the other engines of it: each reads or
    // writes it at its own place. offset: where the engine's bytes start in the remote file;
    // position: where they are in the device (ignored for a sequential one).
    SftpTransferEngine(Direction direction, SftpDriver *driver, QByteArray handle, QIODevice *device,
                       quint64 offset, qint64 position, Events events);
    ~SftpTransferEngine();

    // Upload: sends no byte at or past end (the remote offset).
    void setEnd(quint64 end);
    // Upload: where the next write starts, and where the source runs out (its size now).
    quint64 nextOffset() const { return m_nextOffset; }
    quint64 sourceEnd() const;
    // Upload: the device's position of a remote offset.
    qint64 positionOf(quint64 offset) const { return m_startPosition + qint64(offset - m_startOffset); }
    SftpDriver *driver() const { return m_driver; }
    const QByteArray &handle() const { return m_handle; }

    void setPaused(bool paused) { m_paused = paused; }
    void abort();
    // Stops as abort() does, but fails with error.
    void stop(const Error &error);
    // Sends what may be sent now; true on progress.
    bool step();
    bool isDone() const { return m_done; }
    int inFlight() const { return m_inFlight; }
    // The channel ended under the transfer: reports at once, the handle gone with it.
    void fail(const Error &error);

private:
    void issueRead(quint64 offset, quint32 length);
    void onData(quint64 offset, quint32 requested, QByteArrayView data);
    bool writeToSink(QByteArrayView data);
    void writeOut();
    void issueWrite();
    void writeAnswered(qint64 bytes, const SftpDriver::Reply &reply);
    bool seekDevice(quint64 remoteOffset);
    void closeAndFinish();
    void report(Result<qint64> result);
    // A handler that is dropped once the engine is gone: a channel other than the one
    // that owns the transfer may answer after it.
    SftpDriver::Handler guarded(std::function<void(const SftpDriver::Reply &)> handler);

    Direction m_direction;
    SftpDriver *m_driver;
    QByteArray m_handle;
    QIODevice *m_device;
    Events m_events;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    quint64 m_startOffset;
    qint64 m_startPosition; // the device's position that goes with m_startOffset
    quint64 m_nextOffset;   // where the next request starts
    quint64 m_doneOffset;   // download: bytes up to here are in the sink
    std::optional<quint64> m_end;
    qint64 m_moved = 0;
    int m_inFlight = 0;
    bool m_paused = false;
    bool m_aborted = false;
    bool m_endOfData = false; // download: EOF seen; upload: the source is read out or the end reached
    std::optional<quint64> m_eofAt;
    std::map<quint64, QByteArray> m_parked; // download answers that came ahead of order
    std::optional<Error> m_error;
    bool m_closing = false;
    bool m_done = false;
};

} // namespace tavrix::sshdetail
