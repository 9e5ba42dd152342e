#include "GroupServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/logic/SyncRequests.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/pinyin/Pinyin.h"

#include <algorithm>

namespace tavrix {

void GroupState::fetchGroups(const QList<std::shared_ptr<GroupModel>> &stored)
{
    // Keys are computed once per group, not once per comparison.
    QList<std::pair<QString, std::shared_ptr<GroupModel>>> keyed;
    keyed.reserve(stored.size());
    for (const auto &group : stored)
        keyed.append({getSortKey(group->name), group});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<std::shared_ptr<GroupModel>> sorted;
    sorted.reserve(keyed.size());
    for (auto &entry : keyed)
        sorted.append(std::move(entry.second));
    groups.set(std::move(sorted));
}

QString GroupState::getSortKey(const QString &name)
{
    return Pinyin::toPinyin(name).toLower();
}

GroupServiceLogic::GroupServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<GroupState>()))
    , hostServiceLogic(ServiceContainer::instance().put(std::make_shared<HostServiceLogic>()))
{
}

void GroupServiceLogic::onInit()
{
    loadBoxWhenAllowed<GroupServiceLogic>("Loading the host groups");
}

QCoro::Task<Result<void>> GroupServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    state->fetchGroups(m_box.values());
    co_return {};
}

QCoro::Task<Result<void>> GroupServiceLogic::write(std::shared_ptr<GroupModel> group, std::optional<qint64> version)
{
    const QString key = group ? group->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(group), version);
    if (!written)
        co_return written;
    state->fetchGroups(m_box.values());
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> GroupServiceLogic::addGroup(std::shared_ptr<GroupModel> group)
{
    co_return co_await write(std::move(group), std::nullopt);
}

QCoro::Task<Result<void>> GroupServiceLogic::updateGroup(std::shared_ptr<GroupModel> group)
{
    std::optional<qint64> version;
    if (group) {
        if (const auto listed = getGroupById(group->id))
            version = listed->version + 1;
    }
    co_return co_await write(std::move(group), version);
}

QCoro::Task<Result<void>> GroupServiceLogic::deleteGroup(QString id)
{
    const Result<void> removed = co_await m_box.remove(std::move(id));
    if (!removed)
        co_return removed;
    state->fetchGroups(m_box.values());
    co_return {};
}

std::shared_ptr<GroupModel> GroupServiceLogic::getGroupById(const QString &id) const
{
    return findById(state->groups.value(), id, &GroupModel::id);
}

} // namespace tavrix
