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
    BoxFile::Paths paths;
    paths.box = base + QStringLiteral(".box");
    paths.compaction = paths.box + QLatin1Char('c');
    paths.lock = base + QStringLiteral(".lock");
    m_file = std::make_shared<BoxFile>(std::move(paths));
}

BoxBase::~BoxBase()
{
    close();
}

std::shared_ptr<StoredObject> BoxBase::object(const BoxKey &key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second;
}

QList<std::shared_ptr<StoredObject>> BoxBase::objects() const
{
    QList<std::shared_ptr<StoredObject>> out;
    out.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const auto &[key, record] : m_entries)
        out.append(record);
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
    return m_entries.empty() ? nullptr : m_entries.begin()->second;
}

Result<void> BoxBase::open()
{
    const Paths &paths = m_file->paths();
    QFile &file = m_file->file();
    const QString folder = QFileInfo(paths.box).absolutePath();
    if (!OwnerOnly::makePrivateFolder(folder))
        return boxFileError(QStringLiteral("Could not create the data folder"), folder);

    // The lock comes first: nothing below may touch the files of a box that another
    // process holds, not even the tidying after an interrupted compaction.
    m_lockFd = ::open(QFile::encodeName(paths.lock).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return boxFileError(QStringLiteral("Could not open the lock file"), paths.lock);
    OwnerOnly::narrow(m_lockFd); // a lock file left by an earlier version may be wider
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        Error e = boxFileError(QStringLiteral("Could not lock the box"), paths.lock);
        if (held)
            e.kind = Error::Kind::Busy;
        ::close(m_lockFd);
        m_lockFd = -1;
        return e;
    }

    if (QFileInfo::exists(paths.box)) {
        if (QFileInfo::exists(paths.compaction))
            QFile::remove(paths.compaction);
    } else if (QFileInfo::exists(paths.compaction)) {
        qCInfo(lcStore) << "Restoring compacted file.";
        if (::rename(QFile::encodeName(paths.compaction).constData(), QFile::encodeName(paths.box).constData()) != 0) {
            Error e = boxFileError(QStringLiteral("Could not restore the compacted box"), paths.box);
            releaseLock();
            return e;
        }
    }

    if (auto opened = m_file->open(); !opened) {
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
    } contents{file};
    const qint64 fileSize = file.size();
    if (fileSize > 0)
        contents.mapped = file.map(0, fileSize);
    if (!contents.mapped) {
        file.seek(0);
        contents.copy = file.readAll();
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
            forgetRecords();
            close();
            return makeError(Error::Kind::Decode, QStringLiteral("Could not read the box %1 at offset %2: %3")
                                                      .arg(m_name)
                                                      .arg(offset)
                                                      .arg(QString::fromUtf8(e.what())));
        }
        // One search of the tree per frame: ten thousand records make it deep.
        const auto [it, added] = m_entries.try_emplace(frame.key);
        if (!added)
            it->second->m_box.reset();
        m_file->countFrame(frame.key, offset, *length, !frame.record);
        if (frame.record) {
            frame.record->m_box = weak_from_this();
            frame.record->m_key = frame.key;
            it->second = std::move(frame.record);
        } else {
            m_entries.erase(it);
        }
        offset += *length;
    }
    // Unmapped before the file may be cut below.
    contents.release();

    if (offset < size) {
        // Keep the damaged original, so that cutting the tail loses nothing for good.
        const QString copy = damagedCopyPath(paths.box);
        if (!QFile::copy(paths.box, copy) || !OwnerOnly::narrow(copy)) {
            Error e = boxFileError(QStringLiteral("Could not keep a copy of the damaged box"), copy);
            forgetRecords();
            close();
            return e;
        }
        qCWarning(lcStore) << "Recovering corrupted box.";
        if (!file.resize(offset)) {
            Error e = boxFileError(QStringLiteral("Could not cut the damaged box"), paths.box);
            forgetRecords();
            close();
            return e;
        }
    }
    m_file->setEnd(offset);
    m_open = true;
    return {};
}

void BoxBase::forgetRecords()
{
    for (auto &[key, record] : m_entries)
        record->m_box.reset();
    m_entries.clear();
}

void BoxBase::releaseLock()
{
    if (m_lockFd < 0)
        return;
    QFile::remove(m_file->paths().lock);
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
    m_lockFd = -1;
}

void BoxBase::finishWrites()
{
    if (m_file->busy())
        BoxFile::waitForQueuedWrites();
}

void BoxBase::close()
{
    // What is queued for the file reaches it before the lock goes: another process may
    // open the box the moment it is released.
    finishWrites();
    m_file->close();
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

    QByteArray bytes;
    std::vector<BoxFile::Frame> layout;
    std::vector<const Change *> written;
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
        const qsizetype start = bytes.size();
        if (auto appended = FrameCodec::appendFrame(bytes, key, record.get(), m_adapters); !appended)
            return appended.error();
        layout.push_back({key, start, static_cast<quint32>(bytes.size() - start), !record});
        written.push_back(&change);
        batch[key] = record.get();
    }
    if (written.empty())
        return {};

    if (bytes.size() < WriteBehindBytes && !m_file->busy()) {
        // Nothing is under way for the file: the frames reach it here and now.
        if (auto appended = m_file->append(bytes, layout); !appended)
            return appended.error();
        apply(written);
        if (m_file->needsCompaction())
            (void)BoxFile::queue(m_file, 0, &BoxFile::compactIfNeeded);
        return {};
    }

    // Megabytes, or frames behind such: the writing thread appends them after what is
    // queued before them, and the change is done here once the device has room for them.
    // Should the device fail them after all (an input or output error), the records stay
    // as they are in memory, the error log says so, and their next save writes them whole
    // again.
    const qint64 size = bytes.size();
    if (auto queued = BoxFile::queue(m_file, size,
                                     [bytes = std::move(bytes), layout = std::move(layout)](BoxFile &file) {
                                         if (auto appended = file.append(bytes, layout); !appended)
                                             qCCritical(lcStore).noquote() << appended.error().message;
                                         file.compactIfNeeded();
                                     });
        !queued)
        return queued.error();
    apply(written);
    return {};
}

void BoxBase::apply(const std::vector<const Change *> &changes)
{
    for (const Change *change : changes) {
        const auto &[key, record] = *change;
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second != record)
            it->second->m_box.reset();
        if (record) {
            record->m_box = weak_from_this();
            record->m_key = key;
            m_entries.insert_or_assign(key, record);
        } else if (it != m_entries.end()) {
            m_entries.erase(it);
        }
    }
}

} // namespace tavrix
