#pragma once

#include "BoxBase.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

// Typed access to an open box of records of type T. A cheap handle: copies refer to the
// same open box. Reads come from memory at once and in key order; changes are tasks.
template<typename T>
class Box {
public:
    Box() = default;
    explicit Box(std::shared_ptr<BoxBase> base)
        : m_base(std::move(base))
    {
    }

    bool isValid() const { return m_base != nullptr; }
    const QString &name() const { return m_base->name(); }
    int length() const { return m_base->length(); }
    bool isEmpty() const { return m_base->isEmpty(); }
    bool containsKey(const BoxKey &key) const { return m_base->containsKey(key); }
    QList<BoxKey> keys() const { return m_base->keys(); }

    std::shared_ptr<T> get(const BoxKey &key) const { return std::static_pointer_cast<T>(m_base->object(key)); }
    std::shared_ptr<T> firstValue() const { return std::static_pointer_cast<T>(m_base->firstObject()); }
    QList<std::shared_ptr<T>> values() const
    {
        QList<std::shared_ptr<T>> out;
        out.reserve(m_base->length());
        m_base->forEachObject(
            [&out](const std::shared_ptr<StoredObject> &o) { out.append(std::static_pointer_cast<T>(o)); });
        return out;
    }

    QCoro::Task<Result<void>> put(BoxKey key, std::shared_ptr<T> record)
    {
        return m_base->putObject(std::move(key), std::move(record));
    }
    QCoro::Task<Result<void>> putAll(std::vector<std::pair<BoxKey, std::shared_ptr<T>>> records)
    {
        std::vector<std::pair<BoxKey, std::shared_ptr<StoredObject>>> objects;
        objects.reserve(records.size());
        for (auto &[key, record] : records)
            objects.emplace_back(std::move(key), std::move(record));
        return m_base->putObjects(std::move(objects));
    }
    QCoro::Task<Result<void>> remove(BoxKey key) { return m_base->remove(std::move(key)); }
    QCoro::Task<Result<void>> removeAll(QList<BoxKey> keys) { return m_base->removeAll(std::move(keys)); }

    BoxBase &base() const { return *m_base; }

private:
    std::shared_ptr<BoxBase> m_base;
};

} // namespace tavrix
