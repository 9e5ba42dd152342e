#include "NoteGroupsServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/reactive/ServiceContainer.h"

namespace tavrix {

NoteGroupsServiceLogic::NoteGroupsServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<NoteGroupsState>()))
    , m_records(
          QStringLiteral("note_groups"),
          [state = state](const QList<std::shared_ptr<NoteGroupModel>> &stored) { state->fetchGroups(stored); },
          [this](const QString &id) { return getGroupById(id); })
{
}

void NoteGroupsServiceLogic::onInit()
{
    loadBoxWhenAllowed<NoteGroupsServiceLogic>("Loading the note groups");
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::initBox()
{
    return m_records.initBox();
}

std::shared_ptr<NoteGroupModel> NoteGroupsServiceLogic::getGroupById(const QString &id) const
{
    return findById(state->noteGroups.value(), id, &NoteGroupModel::id);
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::addGroup(std::shared_ptr<NoteGroupModel> group)
{
    return m_records.add(std::move(group));
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::updateGroup(std::shared_ptr<NoteGroupModel> group)
{
    return m_records.update(std::move(group));
}

QCoro::Task<Result<void>> NoteGroupsServiceLogic::deleteGroup(QString id)
{
    return m_records.remove(std::move(id));
}

} // namespace tavrix
