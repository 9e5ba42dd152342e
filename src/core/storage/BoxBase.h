#pragma once

#include "AdapterRegistry.h"
#include "BoxKey.h"
#include "StoredObject.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QFile>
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
class BoxBase : public std::enable_shared_from_this<BoxBase> {
public:
    struct Paths {
        QString box;        // <name><ext>
        QString compaction; // box file name + "c"
        QString lock;       // <name>.lock
    };

    // Compaction runs when more than this many frames are superseded ...
    static constexpr int CompactionMinSuperseded = 60;
    // ... and they are more than this share of the live records.
    static constexpr double CompactionMinRatio = 0.15;
    // After a failed compaction the box waits this long before it tries again: on a full
    // device every later write would otherwise read the whole box and be refused again.
    static constexpr qint64 CompactionRetryDelayMs = 60 * 1000;

    ~BoxBase();

    const QString &name() const { return m_name; }
    std::type_index recordType() const { return m_recordType; }
    bool isOpen() const { return m_open; }
    const Paths &paths() const { return m_paths; }

    int length() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool containsKey(const BoxKey &key) const { return m_entries.count(key) != 0; }
    std::shared_ptr<StoredObject> object(const BoxKey &key) const;
    QList<std::shared_ptr<StoredObject>> objects() const;
    // Calls visit with each record in key order, without a list of them in between.
    template<typename Visit>
    void forEachObject(Visit &&visit) const
    {
        for (const auto &[key, entry] : m_entries)
            visit(entry.record);
    }
    QList<BoxKey> keys() const;
    std::shared_ptr<StoredObject> firstObject() const;

    QCoro::Task<Result<void>> putObject(BoxKey key, std::shared_ptr<StoredObject> record);
    QCoro::Task<Result<void>> putObjects(std::vector<std::pair<BoxKey, std::shared_ptr<StoredObject>>> records);
    QCoro::Task<Result<void>> remove(BoxKey key);
    QCoro::Task<Result<void>> removeAll(QList<BoxKey> keys);

    // How many frames in the file no longer hold a live record.
    int supersededFrames() const { return m_superseded; }
    // How many compactions of this box have failed since it was opened.
    int failedCompactions() const { return m_failedCompactions; }

    // Closes the files and deletes the lock file; the records stay readable in memory.
    void close();

private:
    friend class RecordStore;

    struct Entry {
        std::shared_ptr<StoredObject> record;
        qint64 offset = 0;
        quint32 length = 0;
    };
    using Change = std::pair<BoxKey, std::shared_ptr<StoredObject>>; // null record: delete

    BoxBase(QString name, const QString &folder, std::type_index recordType, const AdapterRegistry &adapters);

    Result<void> open();
    Result<void> write(const std::vector<Change> &changes);
    void compactIfNeeded();
    Result<void> compact();
    Result<void> openFiles();
    bool isOfRecordType(const StoredObject &record) const { return std::type_index(typeid(record)) == m_recordType; }
    void releaseLock();

    QString m_name;
    Paths m_paths;
    std::type_index m_recordType;
    const AdapterRegistry &m_adapters;
    std::map<BoxKey, Entry> m_entries;
    QFile m_file;
    int m_lockFd = -1;
    qint64 m_appendPos = 0;
    int m_superseded = 0;
    bool m_open = false;
    bool m_compacting = false;
    bool m_compactionFailing = false; // the last compaction failed; told once per streak
    qint64 m_compactionRetryAt = 0;
    int m_failedCompactions = 0;
};

} // namespace tavrix
