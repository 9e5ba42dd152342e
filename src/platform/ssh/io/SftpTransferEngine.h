#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SftpDriver.h"
#include "platform/ssh/io/SshPlumbing.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QIODevice>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

namespace tavrix::sshdetail {

class SftpTransferEvents;
class SftpDriver;
struct SftpLane;

// The count shared with the SftpTransfer on the UI thread: the I/O thread moves it on
// and posts a progress call only when the last one has been taken.
struct TransferProgress {
    std::atomic<qint64> transferred{0};
    std::atomic<bool> posted{false};
};

// One streamed transfer of an open remote file, on the I/O thread: a download keeps
// several READ requests in flight and writes the answers to the sink in file order; an
// upload reads the source in chunks of the server's write length and keeps several WRITE
// requests in flight, counting the bytes the server has acknowledged. A large upload to a
// regular file also opens the file on a second SFTP channel (a lane) and writes through
// both: each channel has its own window at the server, which alone holds an upload back on
// a long link. Pausing stops new requests; those in flight complete. When it ends, for
// whatever reason, it closes the remote handles (the lane's first) and then reports.
class SftpTransferEngine {
public:
    enum class Direction { Download, Upload };

    // path and mayUseLane: an upload to a file opened for writing without appending, from a
    // source that is not sequential, may open path again on a lane.
    SftpTransferEngine(Direction direction, QByteArray handle, std::unique_ptr<QIODevice> device,
                       quint64 offset, std::shared_ptr<TransferProgress> progress,
                       std::shared_ptr<PostBox<SftpTransferEvents>> box, QByteArray path = {},
                       bool mayUseLane = false);
    ~SftpTransferEngine();

    static quint64 allocateId();
    void setId(quint64 id) { m_id = id; }
    quint64 id() const { return m_id; }
    void attach(SftpDriver *driver) { m_driver = driver; }

    void setPaused(bool paused) { m_paused = paused; }
    void abort();
    // Sends what may be sent now; true on progress.
    bool step();
    bool isDone() const { return m_done; }
    // The channel ended under the transfer.
    void fail(const Error &error);
    // From the lane's driver: its SFTP session is ready; its channel has ended.
    void laneReady();
    void laneEnded();

private:
    void issueRead(quint64 offset, quint32 length);
    void onData(quint64 offset, quint32 requested, QByteArrayView data);
    bool writeToSink(QByteArrayView data);
    void writeOut();
    void issueWrite(SftpDriver &driver, bool onLane);
    void writeAnswered(bool onLane, qint64 bytes, const SftpDriver::Reply &reply);
    SftpDriver *writeTarget(bool &onLane) const;
    void maybeOpenLane();
    void laneOpened(const SftpDriver::Reply &reply);
    void laneClosed(const SftpDriver::Reply &reply);
    void closeLane();
    void stopWith(const Error &error);
    void closeAndFinish();
    void closeHandle();
    void report(Result<qint64> result);
    void moved(qint64 bytes);

    Direction m_direction;
    quint64 m_id = 0;
    SftpDriver *m_driver = nullptr;
    QByteArray m_handle;
    std::unique_ptr<QIODevice> m_device;
    std::shared_ptr<TransferProgress> m_progress;
    std::shared_ptr<PostBox<SftpTransferEvents>> m_box;

    quint64 m_nextOffset; // where the next request starts
    quint64 m_doneOffset; // download: bytes up to here are in the sink
    qint64 m_moved = 0;
    static constexpr qint64 ProgressPostMs = 20;
    QElapsedTimer m_sincePost; // since the last progress post
    int m_inFlight = 0; // every request not yet answered, the lane's too
    int m_writes = 0;   // WRITEs of the transfer's own channel in flight
    bool m_paused = false;
    bool m_aborted = false;
    bool m_endOfData = false; // download: EOF seen; upload: the source is read out
    std::optional<quint64> m_eofAt;
    std::map<quint64, QByteArray> m_parked; // download answers that came ahead of order
    std::optional<Error> m_error;
    bool m_closing = false;
    bool m_done = false;

    enum class LaneState { None, Asking, Opening, Open, Closing, Gone };
    QByteArray m_path;
    bool m_mayUseLane = false;
    LaneState m_laneState = LaneState::None;
    std::shared_ptr<SftpLane> m_lane;
    QByteArray m_laneHandle;
    int m_laneWrites = 0;
};

} // namespace tavrix::sshdetail
