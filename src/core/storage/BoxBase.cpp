#include "BoxBase.h"

#include "FrameCodec.h"
#include "platform/common/Clock.h"
#include "platform/common/OwnerOnly.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "tavrix.store")

namespace tavrix {

namespace {

Error fileError(const QString &what, const QString &path)
{
    return makeError(Error::Kind::FileSystem,
                     QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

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

// A name beside the box file that no earlier copy uses.
QString damagedCopyPath(const QString &boxPath)
{
    const QString stem = boxPath + QStringLiteral(".damaged-")
                       + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem;
    for (int i = 1; QFileInfo::exists(path); ++i)
        path = stem + QLatin1Char('-') + QString::number(i);
    return path;
}

} // namespace

BoxBase::BoxBase(QString name, const QString &folder, std::type_index recordType, const AdapterRegistry &adapters)
    : m_name(std::move(name))
    , m_recordType(recordType)
    , m_adapters(adapters)
{
    const QString base = QDir(folder).filePath(m_name);
    m_paths.box = base + QStringLiteral(".box");
    m_paths.compaction = m_paths.box + QLatin1Char('c');
    m_paths.lock = base + QStringLiteral(".lock");
}

BoxBase::~BoxBase()
{
    close();
}

std::shared_ptr<StoredObject> BoxBase::object(const BoxKey &key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.record;
}

QList<std::shared_ptr<StoredObject>> BoxBase::objects() const
{
    QList<std::shared_ptr<StoredObject>> out;
    out.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const auto &[key, entry] : m_entries)
        out.append(entry.record);
    return out;
}

QList<BoxKey> BoxBase::keys() const
{
    QList<BoxKey> out;
    out.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const auto &[key, entry] : m_entries)
        out.append(key);
    return out;
}

std::shared_ptr<StoredObject> BoxBase::firstObject() const
{
    return m_entries.empty() ? nullptr : m_entries.begin()->second.record;
}

Result<void> BoxBase::open()
{
    const QString folder = QFileInfo(m_paths.box).absolutePath();
    if (!OwnerOnly::makePrivateFolder(folder))
        return fileError(QStringLiteral("Could not create the data folder"), folder);

    // The lock comes first: nothing below may touch the files of a box that another
    // process holds, not even the tidying after an interrupted compaction.
    m_lockFd = ::open(QFile::encodeName(m_paths.lock).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return fileError(QStringLiteral("Could not open the lock file"), m_paths.lock);
    OwnerOnly::narrow(m_lockFd); // a lock file left by an earlier version may be wider
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        Error e = fileError(QStringLiteral("Could not lock the box"), m_paths.lock);
        if (held)
            e.kind = Error::Kind::Busy;
        ::close(m_lockFd);
        m_lockFd = -1;
        return e;
    }

    if (QFileInfo::exists(m_paths.box)) {
        if (QFileInfo::exists(m_paths.compaction))
            QFile::remove(m_paths.compaction);
    } else if (QFileInfo::exists(m_paths.compaction)) {
        qCInfo(lcStore) << "Restoring compacted file.";
        if (::rename(QFile::encodeName(m_paths.compaction).constData(), QFile::encodeName(m_paths.box).constData()) != 0) {
            Error e = fileError(QStringLiteral("Could not restore the compacted box"), m_paths.box);
            releaseLock();
            return e;
        }
    }

    if (auto opened = openFiles(); !opened) {
        releaseLock();
        return opened.error();
    }

    // The file is read in place where it can be mapped: a box of ten thousand records is
    // megabytes that a copy would first fault in and fill.
    struct Contents {
        QFile &file;
        uchar *mapped = nullptr;
        QByteArray copy;
        ~Contents() { release(); }
        void release()
        {
            if (mapped)
                file.unmap(mapped);
            mapped = nullptr;
        }
    } contents{m_file};
    const qint64 fileSize = m_file.size();
    if (fileSize > 0)
        contents.mapped = m_file.map(0, fileSize);
    if (!contents.mapped) {
        m_file.seek(0);
        contents.copy = m_file.readAll();
    }
    const char *bytes = contents.mapped ? reinterpret_cast<const char *>(contents.mapped) : contents.copy.constData();
    const qsizetype size = contents.mapped ? qsizetype(fileSize) : contents.copy.size();
    qsizetype offset = 0;
    while (offset < size) {
        const auto length = FrameCodec::checkFrame(bytes, size, offset);
        if (!length)
            break;
        FrameCodec::DecodedFrame frame{BoxKey(0u), nullptr};
        try {
            frame = FrameCodec::decodeFrame(bytes + offset, *length, m_adapters);
            if (frame.record && !isOfRecordType(*frame.record))
                throw StoreDecodeError("a frame holds a record of another type than the box");
        } catch (const StoreDecodeError &e) {
            contents.release();
            for (auto &[key, entry] : m_entries)
                entry.record->m_box.reset();
            m_entries.clear();
            close();
            return makeError(Error::Kind::Decode, QStringLiteral("Could not read the box %1 at offset %2: %3")
                                                      .arg(m_name)
                                                      .arg(offset)
                                                      .arg(QString::fromUtf8(e.what())));
        }
        // One search of the tree per frame: ten thousand records make it deep.
        const auto [it, added] = m_entries.try_emplace(frame.key);
        if (!added) {
            ++m_superseded;
            it->second.record->m_box.reset();
        }
        if (frame.record) {
            frame.record->m_box = weak_from_this();
            frame.record->m_key = frame.key;
            it->second = Entry{frame.record, offset, *length};
        } else {
            m_entries.erase(it);
        }
        offset += *length;
    }
    // Unmapped before the file may be cut below.
    contents.release();

    if (offset < size) {
        // Keep the damaged original, so that cutting the tail loses nothing for good.
        const QString copy = damagedCopyPath(m_paths.box);
        if (!QFile::copy(m_paths.box, copy) || !OwnerOnly::narrow(copy)) {
            Error e = fileError(QStringLiteral("Could not keep a copy of the damaged box"), copy);
            for (auto &[key, entry] : m_entries)
                entry.record->m_box.reset();
            m_entries.clear();
            close();
            return e;
        }
        qCWarning(lcStore) << "Recovering corrupted box.";
        if (!m_file.resize(offset)) {
            Error e = fileError(QStringLiteral("Could not cut the damaged box"), m_paths.box);
            for (auto &[key, entry] : m_entries)
                entry.record->m_box.reset();
            m_entries.clear();
            close();
            return e;
        }
    }
    m_appendPos = offset;
    m_open = true;
    return {};
}

Result<void> BoxBase::openFiles()
{
    m_file.setFileName(m_paths.box);
    // Unbuffered: a put has reached the file when write() returns.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fileError(QStringLiteral("Could not open the box file"), m_paths.box);
    if (!OwnerOnly::narrow(m_file.handle())) {
        Error e = fileError(QStringLiteral("Could not make the box file private"), m_paths.box);
        m_file.close();
        return e;
    }
    return {};
}

void BoxBase::releaseLock()
{
    if (m_lockFd < 0)
        return;
    QFile::remove(m_paths.lock);
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
    m_lockFd = -1;
}

void BoxBase::close()
{
    m_file.close();
    releaseLock();
    m_open = false;
}

QCoro::Task<Result<void>> BoxBase::putObject(BoxKey key, std::shared_ptr<StoredObject> record)
{
    if (!record)
        co_return makeError(Error::Kind::Usage, QStringLiteral("A null record cannot be stored."));
    co_return write({{std::move(key), std::move(record)}});
}

QCoro::Task<Result<void>> BoxBase::putObjects(std::vector<std::pair<BoxKey, std::shared_ptr<StoredObject>>> records)
{
    for (const auto &[key, record] : records) {
        if (!record)
            co_return makeError(Error::Kind::Usage, QStringLiteral("A null record cannot be stored."));
    }
    co_return write(records);
}

QCoro::Task<Result<void>> BoxBase::remove(BoxKey key)
{
    co_return write({{std::move(key), nullptr}});
}

QCoro::Task<Result<void>> BoxBase::removeAll(QList<BoxKey> keys)
{
    std::vector<Change> changes;
    for (BoxKey &key : keys)
        changes.emplace_back(std::move(key), nullptr);
    co_return write(changes);
}

Result<void> BoxBase::write(const std::vector<Change> &changes)
{
    if (!m_open)
        return makeError(Error::Kind::Usage, QStringLiteral("The box %1 is not open.").arg(m_name));

    struct Planned {
        const Change *change;
        qint64 offset;
        quint32 length;
    };
    std::vector<Planned> planned;
    QByteArray buffer;
    std::map<BoxKey, const StoredObject *> batch; // what this write leaves under each key
    for (const Change &change : changes) {
        const auto &[key, record] = change;
        if (record) {
            if (!isOfRecordType(*record))
                return makeError(Error::Kind::Usage,
                                 QStringLiteral("The box %1 holds records of another type.").arg(m_name));
            const auto owner = record->m_box.lock();
            if (owner && (owner.get() != this || !(*record->m_key == key)))
                return makeError(Error::Kind::Usage,
                                 QStringLiteral("The record is already stored under another key or in another box."));
            for (const auto &[otherKey, other] : batch) {
                if (other == record.get() && !(otherKey == key))
                    return makeError(Error::Kind::Usage,
                                     QStringLiteral("One record cannot be stored under two keys."));
            }
        } else if (!m_entries.count(key) && (!batch.count(key) || !batch[key])) {
            continue; // deleting what is not there writes nothing
        }
        const qsizetype start = buffer.size();
        if (auto appended = FrameCodec::appendFrame(buffer, key, record.get(), m_adapters); !appended)
            return appended.error();
        planned.push_back({&change, m_appendPos + start, static_cast<quint32>(buffer.size() - start)});
        batch[key] = record.get();
    }
    if (planned.empty())
        return {};

    if (!m_file.seek(m_appendPos) || m_file.write(buffer) != buffer.size()) {
        Error e = fileError(QStringLiteral("Could not write to the box file"), m_paths.box);
        m_file.resize(m_appendPos); // nothing of a failed write stays behind
        return e;
    }
    m_appendPos += buffer.size();

    for (const Planned &p : planned) {
        const auto &[key, record] = *p.change;
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            ++m_superseded;
            if (it->second.record != record)
                it->second.record->m_box.reset();
        }
        if (record) {
            record->m_box = weak_from_this();
            record->m_key = key;
            m_entries.insert_or_assign(key, Entry{record, p.offset, p.length});
        } else if (it != m_entries.end()) {
            m_entries.erase(it);
        }
    }

    compactIfNeeded();
    return {};
}

void BoxBase::compactIfNeeded()
{
    if (m_compacting)
        return;
    const auto live = static_cast<double>(m_entries.size());
    if (m_superseded <= CompactionMinSuperseded)
        return;
    if (live > 0 && m_superseded / live <= CompactionMinRatio)
        return;
    const qint64 now = Clock::steadyMs();
    if (m_compactionFailing && now < m_compactionRetryAt)
        return;
    m_compacting = true;
    const Result<void> compacted = compact();
    m_compacting = false;
    if (compacted) {
        if (m_compactionFailing)
            qCInfo(lcStore).noquote() << QStringLiteral("The box %1 is compacted again.").arg(m_name);
        m_compactionFailing = false;
        return;
    }
    ++m_failedCompactions;
    m_compactionRetryAt = now + CompactionRetryDelayMs;
    // One line per streak of failures: a full device says the same thing every minute.
    if (m_compactionFailing)
        qCDebug(lcStore).noquote() << compacted.error().message;
    else
        qCWarning(lcStore).noquote() << compacted.error().message;
    m_compactionFailing = true;
}

Result<void> BoxBase::compact()
{
    std::vector<Entry *> live;
    live.reserve(m_entries.size());
    for (auto &[key, entry] : m_entries)
        live.push_back(&entry);
    std::sort(live.begin(), live.end(), [](const Entry *a, const Entry *b) { return a->offset < b->offset; });

    m_file.seek(0);
    const QByteArray data = m_file.readAll();

    QFile out(m_paths.compaction);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileError(QStringLiteral("Could not compact box: cannot open"), m_paths.compaction);
    OwnerOnly::narrow(out.handle());
    constexpr qsizetype BufferSize = 64000;
    QByteArray chunk;
    chunk.reserve(BufferSize * 2);
    bool ok = true;
    for (const Entry *entry : live) {
        if (entry->offset + entry->length > data.size()) {
            out.close();
            QFile::remove(m_paths.compaction);
            return makeError(Error::Kind::FileSystem, QStringLiteral("Could not compact box: Unexpected EOF."));
        }
        chunk.append(data.constData() + entry->offset, entry->length);
        if (chunk.size() >= BufferSize) {
            ok = ok && out.write(chunk) == chunk.size();
            chunk.clear();
        }
    }
    ok = ok && out.write(chunk) == chunk.size();
    ok = ok && out.flush() && syncFile(out.handle());
    out.close();
    if (!ok) {
        QFile::remove(m_paths.compaction);
        return fileError(QStringLiteral("Could not compact box: cannot write"), m_paths.compaction);
    }

    m_file.close();
    if (::rename(QFile::encodeName(m_paths.compaction).constData(), QFile::encodeName(m_paths.box).constData()) != 0) {
        Error e = fileError(QStringLiteral("Could not compact box: cannot rename"), m_paths.compaction);
        QFile::remove(m_paths.compaction);
        if (auto reopened = openFiles(); !reopened)
            m_open = false;
        return e;
    }
    syncFolder(QFileInfo(m_paths.box).absolutePath());
    if (auto reopened = openFiles(); !reopened) {
        m_open = false;
        return reopened.error();
    }
    qint64 offset = 0;
    for (Entry *entry : live) {
        entry->offset = offset;
        offset += entry->length;
    }
    m_appendPos = offset;
    m_superseded = 0;
    return {};
}

} // namespace tavrix
