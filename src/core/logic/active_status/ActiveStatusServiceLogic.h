#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/ActiveStatusModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class ActiveStatusState {
public:
    // The single status record; null until its box is open.
    Observable<std::shared_ptr<ActiveStatusModel>> activeStatus;
};

// The single status record (box "activeStatus", key "1"): the last notice read and the
// update version the user chose to skip.
class ActiveStatusServiceLogic {
public:
    ActiveStatusServiceLogic();

    void onInit();
    // Opens the box; writes a new record under "1" when it is empty.
    QCoro::Task<Result<void>> initBox();

    QCoro::Task<Result<void>> noticeRead(QString noticeId);
    QCoro::Task<Result<void>> updateSkipVersion(qint64 version);

    // A new status record: id "1", nothing read, nothing skipped.
    static std::shared_ptr<ActiveStatusModel> newStatus();

    const std::shared_ptr<ActiveStatusState> state;

private:
    // The stored record to change; a new one while the box is still empty.
    QCoro::Task<Result<std::shared_ptr<ActiveStatusModel>>> storedRecord();
    // Writes the changed record under its key and announces it.
    QCoro::Task<Result<void>> writeBack(std::shared_ptr<ActiveStatusModel> record);

    LogicBox<ActiveStatusModel> m_box{QStringLiteral("activeStatus")};
};

} // namespace tavrix
