#pragma once

#include "core/logic/GroupRecords.h"
#include "core/model/note/NoteGroupModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class NoteGroupsState {
public:
    // Every stored note group in key order.
    ObservableList<std::shared_ptr<NoteGroupModel>> noteGroups;

    void fetchGroups(const QList<std::shared_ptr<NoteGroupModel>> &stored) { noteGroups.set(stored); }
};

// Reads and writes the note groups (box "note_groups", key id).
class NoteGroupsServiceLogic {
public:
    NoteGroupsServiceLogic();

    void onInit();
    QCoro::Task<Result<void>> initBox();

    std::shared_ptr<NoteGroupModel> getGroupById(const QString &id) const;
    // Both ask for an automatic upload; updateGroup raises a listed group's version to
    // the listed one plus one.
    QCoro::Task<Result<void>> addGroup(std::shared_ptr<NoteGroupModel> group);
    QCoro::Task<Result<void>> updateGroup(std::shared_ptr<NoteGroupModel> group);
    // The notes of the group are left as they are.
    QCoro::Task<Result<void>> deleteGroup(QString id);

    const std::shared_ptr<NoteGroupsState> state;

private:
    GroupRecords<NoteGroupModel> m_records;
};

} // namespace tavrix
