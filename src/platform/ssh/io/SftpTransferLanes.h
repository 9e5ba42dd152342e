#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SftpDriver.h"
#include "platform/ssh/io/SftpTransferEngine.h"
#include "platform/ssh/io/SshPlumbing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tavrix::sshdetail {

class SftpTransferEvents;

// The count shared with the SftpTransfer on the UI thread: the I/O thread moves it on
// and posts a progress call only when the last one has been taken.
struct TransferProgress {
    std::atomic<qint64> transferred{0};
    std::atomic<bool> posted{false};
};

// A second SFTP channel that a large upload writes through beside its own, so that it has
// the server's window of two channels. The transfer and the lane's driver know of each
// other only through this, as either may end first.
struct SftpLane {
    SftpDriver *driver = nullptr;                // while the lane's channel is there
    class SftpTransferLanes *transfer = nullptr; // while the transfer is there
};

// One transfer as the UI side started it, on the I/O thread of its SFTP channel: its bytes
// in ranges, each range run by an SftpTransferEngine on a channel of its own. A download,
// and most uploads, are one range on the file's own channel. A large upload to a regular
// file on a long link also opens the file on a second SFTP channel (a lane), gives the
// second half of what is left to an engine there, and so has the server's window of two
// channels, which alone holds an upload back on a long link. It posts the bytes moved to
// the UI side and reports once every engine has ended (and closed its handle).
class SftpTransferLanes {
public:
    using Direction = SftpTransferEngine::Direction;

    // path and mayUseLane: an upload to a file opened for writing without appending, from a
    // source that is not sequential, may open path again on a lane.
    SftpTransferLanes(Direction direction, QByteArray handle, std::unique_ptr<QIODevice> device, quint64 offset,
                      std::shared_ptr<TransferProgress> progress, std::shared_ptr<PostBox<SftpTransferEvents>> box,
                      QByteArray path = {}, bool mayUseLane = false);
    ~SftpTransferLanes();

    static quint64 allocateId();
    void setId(quint64 id) { m_id = id; }
    quint64 id() const { return m_id; }
    // The channel of the file's own handle; the first range starts there.
    void attach(SftpDriver *driver);

    void setPaused(bool paused);
    void abort();
    // Sends what may be sent now, on every channel of the transfer; true on progress.
    bool step();
    bool isDone() const { return m_done; }
    // The file's own channel ended under the transfer.
    void fail(const Error &error);
    // From the lane's driver: its SFTP session is ready; its channel has ended.
    void laneReady();
    void laneEnded();

private:
    SftpTransferEngine::Events eventsOfRange();
    void rangeMoved(qint64 bytes);
    void rangeFinished(Result<qint64> result);
    void maybeReport();
    void maybeOpenLane();
    void laneOpened(const SftpDriver::Reply &reply);
    void closeLane();
    int inFlight() const;
    void report(Result<qint64> result);

    Direction m_direction;
    quint64 m_id = 0;
    QByteArray m_handle;
    quint64 m_offset;
    std::unique_ptr<QIODevice> m_device;
    std::shared_ptr<TransferProgress> m_progress;
    std::shared_ptr<PostBox<SftpTransferEvents>> m_box;
    SftpDriver *m_driver = nullptr;
    std::vector<std::unique_ptr<SftpTransferEngine>> m_ranges;
    int m_running = 0; // ranges not yet finished
    std::optional<Error> m_error;
    qint64 m_moved = 0;
    static constexpr qint64 ProgressPostMs = 20;
    QElapsedTimer m_sincePost; // since the last progress post
    bool m_paused = false;
    bool m_aborted = false;
    bool m_done = false;

    enum class LaneState { None,
                           Asking,
                           Opening,
                           Running,
                           Gone };
    QByteArray m_path;
    bool m_mayUseLane = false;
    LaneState m_laneState = LaneState::None;
    std::shared_ptr<SftpLane> m_lane;
};

} // namespace tavrix::sshdetail
