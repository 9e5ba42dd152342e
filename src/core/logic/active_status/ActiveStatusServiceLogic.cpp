#include "ActiveStatusServiceLogic.h"

#include "core/reactive/ServiceContainer.h"

namespace tavrix {

ActiveStatusServiceLogic::ActiveStatusServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<ActiveStatusState>()))
{
}

void ActiveStatusServiceLogic::onInit()
{
    finishInBackground("Loading the status record", initBox());
}

std::shared_ptr<ActiveStatusModel> ActiveStatusServiceLogic::newStatus()
{
    auto status = std::make_shared<ActiveStatusModel>();
    status->id = QString::fromLatin1(ActiveStatusModel::Key);
    status->noticeRead = QString();
    return status;
}

QCoro::Task<Result<void>> ActiveStatusServiceLogic::initBox()
{
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    std::shared_ptr<ActiveStatusModel> record;
    if (box->isEmpty()) {
        record = newStatus();
        const Result<void> written = co_await box->put(record->id, record);
        if (!written)
            co_return written;
    } else {
        record = box->firstValue();
    }
    if (!state->activeStatus.value())
        state->activeStatus.set(record);
    else
        state->activeStatus.notify();
    co_return {};
}

QCoro::Task<Result<void>> ActiveStatusServiceLogic::change(std::function<void(ActiveStatusModel &)> edit)
{
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    std::shared_ptr<ActiveStatusModel> record = box->isEmpty() ? newStatus() : box->firstValue();
    edit(*record);
    const Result<void> written = co_await box->put(record->id, record);
    if (!written)
        co_return written;
    if (state->activeStatus.value() == record)
        state->activeStatus.notify();
    else
        state->activeStatus.set(record);
    co_return {};
}

QCoro::Task<Result<void>> ActiveStatusServiceLogic::noticeRead(QString noticeId)
{
    co_return co_await change([noticeId](ActiveStatusModel &status) { status.noticeRead = noticeId; });
}

QCoro::Task<Result<void>> ActiveStatusServiceLogic::updateSkipVersion(qint64 version)
{
    co_return co_await change([version](ActiveStatusModel &status) { status.skipVersion = version; });
}

} // namespace tavrix
