#pragma once

#include "AdapterRegistry.h"
#include "BoxFile.h"
#include "BoxKey.h"
#include "StoredObject.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <map>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace tavrix {

// One open box: its records in memory in key order, its file, its lock. Every read is
// served from memory; every change appends its frames to the file in one write. Owned by
// the RecordStore that opened it; typed access goes through Box<T>.
//
// A change of a megabyte or more is written on the store's writing thread (see BoxFile),
// and so is every change made while one is under way there, in order; compaction always
// runs there. A put is done, and its records are read back, at once either way.
class BoxBase : public std::enable_shared_from_this<BoxBase> {
public:
    using Paths = BoxFile::Paths;

    static constexpr int CompactionMinSuperseded = BoxFile::CompactionMinSuperseded;
    static constexpr double CompactionMinRatio = BoxFile::CompactionMinRatio;
    static constexpr qint64 CompactionRetryDelayMs = BoxFile::CompactionRetryDelayMs;
    // Changes of at least this many bytes are written away from the caller's thread.
    static constexpr qsizetype WriteBehindBytes = 1024 * 1024;

    ~BoxBase();

    const QString &name() const { return m_name; }
    std::type_index recordType() const { return m_recordType; }
    bool isOpen() const { return m_open; }
    const Paths &paths() const { return m_file->paths(); }

    int length() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool containsKey(const BoxKey &key) const { return m_entries.count(key) != 0; }
    std::shared_ptr<StoredObject> object(const BoxKey &key) const;
    QList<std::shared_ptr<StoredObject>> objects() const;
    // Calls visit with each record in key order, without a list of them in between.
    template<typename Visit>
    void forEachObject(Visit &&visit) const
    {
        for (const auto &[key, record] : m_entries)
            visit(record);
    }
    QList<BoxKey> keys() const;
    std::shared_ptr<StoredObject> firstObject() const;

    QCoro::Task<Result<void>> putObject(BoxKey key, std::shared_ptr<StoredObject> record);
    QCoro::Task<Result<void>> putObjects(std::vector<std::pair<BoxKey, std::shared_ptr<StoredObject>>> records);
    QCoro::Task<Result<void>> remove(BoxKey key);
    QCoro::Task<Result<void>> removeAll(QList<BoxKey> keys);

    // How many frames in the file no longer hold a live record.
    int supersededFrames() const { return m_file->supersededFrames(); }
    // How many compactions of this box have failed since it was opened.
    int failedCompactions() const { return m_file->failedCompactions(); }

    // Waits until what is queued for the file has reached it.
    void finishWrites();
    // Waits for the writes under way, closes the files and deletes the lock file; the
    // records stay readable in memory.
    void close();

private:
    friend class RecordStore;

    using Change = std::pair<BoxKey, std::shared_ptr<StoredObject>>; // null record: delete

    BoxBase(QString name, const QString &folder, std::type_index recordType, const AdapterRegistry &adapters);

    Result<void> open();
    Result<void> write(const std::vector<Change> &changes);
    void apply(const std::vector<const Change *> &changes);
    bool isOfRecordType(const StoredObject &record) const { return std::type_index(typeid(record)) == m_recordType; }
    void releaseLock();
    void forgetRecords();

    QString m_name;
    std::type_index m_recordType;
    const AdapterRegistry &m_adapters;
    std::map<BoxKey, std::shared_ptr<StoredObject>> m_entries;
    std::shared_ptr<BoxFile> m_file;
    int m_lockFd = -1;
    bool m_open = false;
};

} // namespace tavrix
