#pragma once

#include "AdapterRegistry.h"
#include "Box.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <typeindex>

namespace tavrix {

// The boxes of one data folder. A box is opened once and stays open for the life of the
// store; opening an open box returns it at once. Records are read through the adapters
// of the given registry, which must outlive the store.
class RecordStore {
public:
    RecordStore(QString folder, const AdapterRegistry &adapters);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    const QString &folder() const { return m_folder; }

    template<typename T>
    QCoro::Task<Result<Box<T>>> openBox(QString name)
    {
        auto opened = openUntyped(name, typeid(T));
        if (!opened)
            co_return opened.error();
        co_return Box<T>(std::move(opened).value());
    }

    bool isBoxOpen(const QString &name) const;
    // Closes a box: its files are closed and its lock file deleted.
    void closeBox(const QString &name);

private:
    Result<std::shared_ptr<BoxBase>> openUntyped(const QString &name, std::type_index type);

    QString m_folder;
    const AdapterRegistry &m_adapters;
    QHash<QString, std::shared_ptr<BoxBase>> m_boxes;
};

} // namespace tavrix
