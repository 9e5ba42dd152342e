#include "BoxFile.h"

#include "platform/common/Clock.h"
#include "platform/common/OwnerOnly.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace tavrix {

Error boxFileError(const QString &what, const QString &path)
{
    return makeError(Error::Kind::FileSystem,
                     QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

namespace {

// Makes data written to a file durable before a rename relies on it.
bool syncFile(int fd) { return fd >= 0 && ::fsync(fd) == 0; }

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// One thread for the writes of every box, so that the jobs of one file run in the order
// they were queued. Never destroyed: the store waits for it as it closes its boxes, and
// the store may be a static that outlives the others.
QThreadPool &writingThread()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        threads->setExpiryTimeout(-1);
        return threads;
    }();
    return *pool;
}

} // namespace

BoxFile::BoxFile(Paths paths)
    : m_paths(std::move(paths))
{
}

Result<void> BoxFile::open()
{
    m_file.setFileName(m_paths.box);
    // Unbuffered: a frame has reached the file when write() returns.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return boxFileError(QStringLiteral("Could not open the box file"), m_paths.box);
    if (!OwnerOnly::narrow(m_file.handle())) {
        Error e = boxFileError(QStringLiteral("Could not make the box file private"), m_paths.box);
        m_file.close();
        return e;
    }
    return {};
}

void BoxFile::countFrame(const BoxKey &key, qint64 offset, quint32 length, bool deletes)
{
    const auto it = m_live.find(key);
    if (it != m_live.end()) {
        m_superseded.fetch_add(1, std::memory_order_acq_rel);
        m_supersededBytes += it->second.length;
    }
    if (deletes) {
        m_supersededBytes += length; // a delete frame only matters until the next compaction
        if (it != m_live.end())
            m_live.erase(it);
    } else if (it != m_live.end()) {
        it->second = Span{offset, length};
    } else {
        m_live.emplace(key, Span{offset, length});
    }
}

Result<void> BoxFile::append(const QByteArray &frames, const std::vector<Frame> &layout)
{
    if (!m_file.isOpen())
        return makeError(Error::Kind::FileSystem, QStringLiteral("The box file %1 is not open.").arg(m_paths.box));
    if (!m_file.seek(m_end) || m_file.write(frames) != frames.size()) {
        Error e = boxFileError(QStringLiteral("Could not write to the box file"), m_paths.box);
        const std::lock_guard<std::mutex> hold(m_room);
        m_file.resize(m_end); // nothing of a failed write stays behind
        // Cutting the file gave back the room of the jobs queued behind this one too.
        setRoomAsideAgain();
        return e;
    }
    for (const Frame &frame : layout)
        countFrame(frame.key, m_end + frame.at, frame.length, frame.deletes);
    m_end += frames.size();
    return {};
}

bool BoxFile::needsCompaction() const
{
    if (m_compacting)
        return false;
    if (m_compactionFailing && Clock::steadyMs() < m_compactionRetryAt)
        return false;
    if (m_supersededBytes >= CompactionMinSupersededBytes && m_supersededBytes > m_end - m_supersededBytes)
        return true;
    const int superseded = supersededFrames();
    if (superseded <= CompactionMinSuperseded)
        return false;
    const auto live = static_cast<double>(m_live.size());
    return live <= 0 || superseded / live > CompactionMinRatio;
}

void BoxFile::compactIfNeeded()
{
    if (m_queued.load(std::memory_order_acquire) > 1 || !needsCompaction())
        return;
    m_compacting = true;
    const Result<void> compacted = compact();
    m_compacting = false;
    if (compacted) {
        if (m_compactionFailing)
            qCInfo(lcStore).noquote() << QStringLiteral("The box %1 is compacted again.").arg(m_paths.box);
        m_compactionFailing = false;
        return;
    }
    m_failedCompactions.fetch_add(1, std::memory_order_acq_rel);
    m_compactionRetryAt = Clock::steadyMs() + CompactionRetryDelayMs;
    // One line per streak of failures: a full device says the same thing every minute.
    if (m_compactionFailing)
        qCDebug(lcStore).noquote() << compacted.error().message;
    else
        qCWarning(lcStore).noquote() << compacted.error().message;
    m_compactionFailing = true;
}

Result<void> BoxFile::compact()
{
    std::vector<Span *> live;
    live.reserve(m_live.size());
    for (auto &[key, span] : m_live)
        live.push_back(&span);
    std::sort(live.begin(), live.end(), [](const Span *a, const Span *b) { return a->offset < b->offset; });

    QFile out(m_paths.compaction);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return boxFileError(QStringLiteral("Could not compact box: cannot open"), m_paths.compaction);
    OwnerOnly::narrow(out.handle());
    const auto unexpectedEnd = [&] {
        out.close();
        QFile::remove(m_paths.compaction);
        return makeError(Error::Kind::FileSystem, QStringLiteral("Could not compact box: Unexpected EOF."));
    };
    // Only the live frames are read: after many saves of a long record the file is
    // mostly frames nobody will read again. Neighbouring frames are read together.
    constexpr qint64 ReadSize = 1 << 20;
    const qint64 fileSize = m_file.size();
    bool ok = true;
    for (std::size_t i = 0; i < live.size() && ok;) {
        const qint64 start = live[i]->offset;
        qint64 end = start + live[i]->length;
        std::size_t next = i + 1;
        while (next < live.size() && live[next]->offset == end && end - start < ReadSize)
            end += live[next++]->length;
        if (end > fileSize || !m_file.seek(start))
            return unexpectedEnd();
        const QByteArray run = m_file.read(end - start);
        if (run.size() != end - start)
            return unexpectedEnd();
        ok = out.write(run) == run.size();
        i = next;
    }
    ok = ok && out.flush() && syncFile(out.handle());
    out.close();
    if (!ok) {
        QFile::remove(m_paths.compaction);
        return boxFileError(QStringLiteral("Could not compact box: cannot write"), m_paths.compaction);
    }

    {
        // Jobs queued meanwhile set their room aside in the file that is about to be
        // replaced; it is set aside again in the new one.
        const std::lock_guard<std::mutex> hold(m_room);
        m_file.close();
        if (::rename(QFile::encodeName(m_paths.compaction).constData(), QFile::encodeName(m_paths.box).constData())
            != 0) {
            Error e = boxFileError(QStringLiteral("Could not compact box: cannot rename"), m_paths.compaction);
            QFile::remove(m_paths.compaction);
            if (!open())
                m_lost.store(true, std::memory_order_release);
            return e;
        }
        if (auto reopened = open(); !reopened) {
            m_lost.store(true, std::memory_order_release);
            return reopened.error();
        }
        qint64 offset = 0;
        for (Span *span : live) {
            span->offset = offset;
            offset += span->length;
        }
        const qint64 queuedBehind = m_queuedEnd - m_end;
        m_end = offset;
        m_queuedEnd = m_end + queuedBehind;
        setRoomAsideAgain();
    }
    syncFolder(QFileInfo(m_paths.box).absolutePath());
    m_supersededBytes = 0;
    m_superseded.store(0, std::memory_order_release);
    return {};
}

Result<void> BoxFile::reserve(qint64 at, qint64 bytes)
{
    // A descriptor of its own: the writing thread may be writing through the file's.
    const int fd = ::open(QFile::encodeName(m_paths.box).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    int failed = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, bytes) == 0 ? 0 : errno;
    if (failed != 0 && m_queued.load(std::memory_order_acquire) == 0) {
        // A device that ran full part way keeps what it did set aside; with nothing queued
        // the end is known here, and cutting the file there gives it back. Otherwise the
        // last queued job gives it back.
        (void)::ftruncate(fd, m_end);
    }
    ::close(fd);
    if (failed == ENOSPC || failed == EDQUOT) {
        errno = failed;
        return boxFileError(QStringLiteral("Could not write to the box file"), m_paths.box);
    }
    return {}; // where the device cannot set room aside, the write simply goes ahead
}

void BoxFile::setRoomAsideAgain()
{
    if (m_queuedEnd > m_end && m_file.isOpen())
        (void)::fallocate(m_file.handle(), FALLOC_FL_KEEP_SIZE, m_end, m_queuedEnd - m_end);
}

void BoxFile::giveRoomBack()
{
    if (!m_file.isOpen())
        return;
    // Some devices give back what lies past the end when a hole is punched there, others
    // when the file is cut to its own length.
    if (m_queuedEnd > m_end)
        ::fallocate(m_file.handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, m_end, m_queuedEnd - m_end);
    (void)::ftruncate(m_file.handle(), m_end);
    m_queuedEnd = m_end;
}

Result<void> BoxFile::queue(std::shared_ptr<BoxFile> file, qint64 room, std::function<void(BoxFile &)> work)
{
    {
        const std::lock_guard<std::mutex> hold(file->m_room);
        if (file->m_lost.load(std::memory_order_acquire))
            return makeError(Error::Kind::FileSystem,
                             QStringLiteral("The box file %1 is not open.").arg(file->m_paths.box));
        // With nothing queued the writing thread leaves the file alone: its end is known.
        if (file->m_queued.load(std::memory_order_acquire) == 0)
            file->m_queuedEnd = file->m_end;
        if (room > 0) {
            if (auto reserved = file->reserve(file->m_queuedEnd, room); !reserved)
                return reserved;
            file->m_queuedEnd += room;
        }
        file->m_queued.fetch_add(1, std::memory_order_acq_rel);
    }
    writingThread().start([file = std::move(file), work = std::move(work)] {
        try {
            work(*file);
        } catch (const std::exception &e) {
            qCCritical(lcStore).noquote() << QStringLiteral("Writing the box file %1 failed: %2")
                                                 .arg(file->m_paths.box, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            qCCritical(lcStore).noquote() << QStringLiteral("Writing the box file %1 failed.").arg(file->m_paths.box);
        }
        const std::lock_guard<std::mutex> hold(file->m_room);
        // The last job gives back what was set aside and not taken.
        if (file->m_queued.load(std::memory_order_acquire) == 1)
            file->giveRoomBack();
        file->m_queued.fetch_sub(1, std::memory_order_acq_rel);
    });
    return {};
}

void BoxFile::waitForQueuedWrites() { writingThread().waitForDone(); }

} // namespace tavrix
