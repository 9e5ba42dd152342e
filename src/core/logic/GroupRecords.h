#pragma once

#include "core/logic/LogicBox.h"
#include "core/logic/SyncRequests.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavrix {

// The part the group logics share (host groups, note groups): one box of group records
// keyed by id, whose every change reloads the logic's list and, for a write, asks for an
// automatic upload. The logic owns it and says how its list is reloaded and read.
template<typename Model>
class GroupRecords {
public:
    using Reload = std::function<void(const QList<std::shared_ptr<Model>> &)>;
    using Listed = std::function<std::shared_ptr<Model>(const QString &id)>;

    GroupRecords(QString boxName, Reload reload, Listed listed)
        : m_box(std::move(boxName))
        , m_reload(std::move(reload))
        , m_listed(std::move(listed))
    {
    }

    QCoro::Task<Result<void>> initBox()
    {
        const auto box = co_await m_box.open();
        if (!box)
            co_return box.error();
        m_reload(m_box.values());
        co_return {};
    }

    QCoro::Task<Result<void>> add(std::shared_ptr<Model> group) { return write(std::move(group), std::nullopt); }

    // A listed group's version goes up to the listed version plus one; an unlisted group
    // keeps the version it carries.
    QCoro::Task<Result<void>> update(std::shared_ptr<Model> group)
    {
        std::optional<qint64> version;
        if (group) {
            if (const auto listed = m_listed(group->id))
                version = listed->version + 1;
        }
        return write(std::move(group), version);
    }

    QCoro::Task<Result<void>> remove(QString id)
    {
        const Result<void> removed = co_await m_box.remove(std::move(id));
        if (!removed)
            co_return removed;
        m_reload(m_box.values());
        co_return {};
    }

private:
    QCoro::Task<Result<void>> write(std::shared_ptr<Model> group, std::optional<qint64> version)
    {
        const QString key = group ? group->id : QString();
        const Result<void> written = co_await m_box.put(key, std::move(group), version);
        if (!written)
            co_return written;
        m_reload(m_box.values());
        requestAutoSync();
        co_return {};
    }

    LogicBox<Model> m_box;
    const Reload m_reload;
    const Listed m_listed;
};

} // namespace tavrix
