#pragma once

#include "BoxKey.h"
#include "platform/common/Result.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrix {

// An error of the file system for path, with errno's description.
Error boxFileError(const QString &what, const QString &path);

// The file of an open box: where the next frame goes, which frame holds each live key,
// and compaction. Its box reads it in when it opens. After that a write touches it on
// the box's own thread only while no job is queued for it, and otherwise on the store's
// writing thread, where the jobs of every box run one after another in the order they
// were queued: a frame of megabytes, or a compaction that reads the whole file, keeps
// the window's thread waiting for nothing.
class BoxFile {
public:
    struct Paths {
        QString box;        // <name><ext>
        QString compaction; // box file name + "c"
        QString lock;       // <name>.lock
    };
    // One frame of a batch appended at once: where it lies in the batch.
    struct Frame {
        BoxKey key;
        qsizetype at = 0;
        quint32 length = 0;
        bool deletes = false;
    };

    // Compaction runs when more than this many frames are superseded ...
    static constexpr int CompactionMinSuperseded = 60;
    // ... and they are more than this share of the live records.
    static constexpr double CompactionMinRatio = 0.15;
    // After a failed compaction the box waits this long before it tries again: on a full
    // device every later write would otherwise read the whole box and be refused again.
    static constexpr qint64 CompactionRetryDelayMs = 60 * 1000;
    // Compaction also runs when the superseded frames hold more bytes than the live ones
    // and at least this many: sixty saves of a long note would otherwise leave hundreds of
    // megabytes behind it before the count above is reached.
    static constexpr qint64 CompactionMinSupersededBytes = 16 * 1024 * 1024;

    explicit BoxFile(Paths paths);
    BoxFile(const BoxFile &) = delete;
    BoxFile &operator=(const BoxFile &) = delete;

    const Paths &paths() const { return m_paths; }

    // Opens the box file, unbuffered and owner-only.
    Result<void> open();
    QFile &file() { return m_file; }
    bool isOpen() const { return m_file.isOpen(); }
    // Counts a frame read from the file, at offset, as the box opens.
    void countFrame(const BoxKey &key, qint64 offset, quint32 length, bool deletes);
    // Where the next frame goes: the end of the intact frames read.
    void setEnd(qint64 end) { m_end = end; }
    void close() { m_file.close(); }

    // Appends the batch in one write; nothing of it stays behind when that fails.
    Result<void> append(const QByteArray &frames, const std::vector<Frame> &layout);
    // Whether enough of the file is superseded for compactIfNeeded to run now.
    bool needsCompaction() const;
    // Compacts if needed, unless other jobs for the file are queued behind this one: it
    // is the last of them that compacts, so that no room set aside for them is lost with
    // the file a compaction replaces.
    void compactIfNeeded();

    // How many frames in the file no longer hold a live record.
    int supersededFrames() const { return m_superseded.load(std::memory_order_acquire); }
    // How many compactions have failed since the box was opened.
    int failedCompactions() const { return m_failedCompactions.load(std::memory_order_acquire); }

    // Whether a job for this file is queued or running on the writing thread.
    bool busy() const { return m_queued.load(std::memory_order_acquire) > 0; }
    // Runs work on the writing thread after every job queued before it. room is how many
    // bytes the work appends: that much is set aside on the device first, where it can be,
    // right after what the jobs before it append, so that the device cannot be found full
    // later. Fails, queuing nothing, when the device is full now, or when the file could
    // not be opened again after a compaction.
    static Result<void> queue(std::shared_ptr<BoxFile> file, qint64 room, std::function<void(BoxFile &)> work);
    // Waits until every job queued so far, for any box, is done.
    static void waitForQueuedWrites();

private:
    struct Span {
        qint64 offset = 0;
        quint32 length = 0;
    };

    Result<void> compact();
    Result<void> reserve(qint64 at, qint64 bytes);
    void setRoomAsideAgain();
    void giveRoomBack();

    Paths m_paths;
    QFile m_file;
    qint64 m_end = 0;
    std::map<BoxKey, Span> m_live; // the frame of each live key
    qint64 m_supersededBytes = 0;
    std::atomic<int> m_superseded{0};
    std::atomic<int> m_failedCompactions{0};
    std::atomic<int> m_queued{0};
    // Held while room is set aside or given back, and while the jobs are counted.
    std::mutex m_room;
    // Where the file ends once every queued job has appended; room is set aside up to here.
    qint64 m_queuedEnd = 0;
    // The file could not be opened again after a compaction.
    std::atomic<bool> m_lost{false};
    bool m_compacting = false;
    bool m_compactionFailing = false; // the last compaction failed; told once per streak
    qint64 m_compactionRetryAt = 0;
};

} // namespace tavrix
