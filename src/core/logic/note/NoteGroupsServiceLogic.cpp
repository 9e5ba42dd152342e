#include "NoteGroupsServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/logic/SyncRequests.h"
#include "core/reactive/ServiceContainer.h"

namespace tavrix {

NoteGroupsServiceLogic::NoteGroupsServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<NoteGroupsState>()))
{
}

void NoteGroupsServiceLogic::onInit()
{
    loadBoxWhenAllowed<NoteGroupsServiceLogic>("Loading the note groups");
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    state->fetchGroups(m_box.values());
    co_return {};
}

std::shared_ptr<NoteGroupModel> NoteGroupsServiceLogic::getGroupById(const QString &id) const
{
    return findById(state->noteGroups.value(), id, &NoteGroupModel::id);
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::write(std::shared_ptr<NoteGroupModel> group,
                                                        std::optional<qint64> version)
{
    const QString key = group ? group->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(group), version);
    if (!written)
        co_return written;
    state->fetchGroups(m_box.values());
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::addGroup(std::shared_ptr<NoteGroupModel> group)
{
    co_return co_await write(std::move(group), std::nullopt);
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::updateGroup(std::shared_ptr<NoteGroupModel> group)
{
    std::optional<qint64> version;
    if (group) {
        if (const auto listed = getGroupById(group->id))
            version = listed->version + 1;
    }
    co_return co_await write(std::move(group), version);
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::deleteGroup(QString id)
{
    const Result<void> removed = co_await m_box.remove(std::move(id));
    if (!removed)
        co_return removed;
    state->fetchGroups(m_box.values());
    co_return {};
}

} // namespace tavrix
