#include "GroupServiceLogic.h"

#include "core/logic/DeferredLoads.h"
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
    , m_records(
          QStringLiteral("groups"),
          [state = state](const QList<std::shared_ptr<GroupModel>> &stored) { state->fetchGroups(stored); },
          [this](const QString &id) { return getGroupById(id); })
{
}

void GroupServiceLogic::onInit()
{
    loadBoxWhenAllowed<GroupServiceLogic>("Loading the host groups");
}

QCoro::Task<Result<void>> GroupServiceLogic::initBox()
{
    return m_records.initBox();
}

QCoro::Task<Result<void>> GroupServiceLogic::addGroup(std::shared_ptr<GroupModel> group)
{
    return m_records.add(std::move(group));
}

QCoro::Task<Result<void>> GroupServiceLogic::updateGroup(std::shared_ptr<GroupModel> group)
{
    return m_records.update(std::move(group));
}

QCoro::Task<Result<void>> GroupServiceLogic::deleteGroup(QString id)
{
    return m_records.remove(std::move(id));
}

std::shared_ptr<GroupModel> GroupServiceLogic::getGroupById(const QString &id) const
{
    return findById(state->groups.value(), id, &GroupModel::id);
}

} // namespace tavrix
