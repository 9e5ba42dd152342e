#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/tunnel/ForwardModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class ForwardState {
public:
    // Every saved port forward in key order.
    ObservableList<std::shared_ptr<ForwardModel>> forwards;
};

// Reads and writes the saved port forwards (box "forwards", key uuid). No versions, no
// uploads.
class ForwardServiceLogic {
public:
    ForwardServiceLogic();

    void onInit();
    QCoro::Task<Result<void>> initBox();

    // Writes the forward under its uuid, replacing one stored there: it is also the update.
    QCoro::Task<Result<void>> addForward(std::shared_ptr<ForwardModel> forward);
    QCoro::Task<Result<void>> deleteForward(QString uuid);

    // The forwards of one host, in list order.
    QList<std::shared_ptr<ForwardModel>> getForwardsByHostUUID(const QString &hostUUID) const;
    std::shared_ptr<ForwardModel> getForwardById(const QString &uuid) const;

    const std::shared_ptr<ForwardState> state;

private:
    void reload() { state->forwards.set(m_box.values()); }

    LogicBox<ForwardModel> m_box{QStringLiteral("forwards")};
};

} // namespace tavrix
