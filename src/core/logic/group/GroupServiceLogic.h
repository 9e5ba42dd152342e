#pragma once

#include "core/logic/GroupRecords.h"
#include "core/model/GroupModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class HostServiceLogic;

class GroupState {
public:
    // Every stored group, sorted by the sort key of its name.
    ObservableList<std::shared_ptr<GroupModel>> groups;

    // Loads every group of the box into groups, sorted by getSortKey of the names
    // (code-unit order), and notifies.
    void fetchGroups(const QList<std::shared_ptr<GroupModel>> &stored);

    // The name with each Chinese character replaced by its toneless pinyin reading,
    // syllables joined, other characters kept, lower-cased: "北京" -> "beijing",
    // "Web组" -> "webzu".
    static QString getSortKey(const QString &name);
};

// Reads and writes the host groups (box "groups", key id).
class GroupServiceLogic {
public:
    GroupServiceLogic();

    void onInit();
    QCoro::Task<Result<void>> initBox();

    // Both ask for an automatic upload. updateGroup raises a listed group's version to
    // the listed version plus one; an unlisted group keeps the version it carries.
    QCoro::Task<Result<void>> addGroup(std::shared_ptr<GroupModel> group);
    QCoro::Task<Result<void>> updateGroup(std::shared_ptr<GroupModel> group);
    // Hosts that name the group are left as they are.
    QCoro::Task<Result<void>> deleteGroup(QString id);

    std::shared_ptr<GroupModel> getGroupById(const QString &id) const;

    const std::shared_ptr<GroupState> state;
    // The registered host logic.
    const std::shared_ptr<HostServiceLogic> hostServiceLogic;

private:
    GroupRecords<GroupModel> m_records;
};

} // namespace tavrix
