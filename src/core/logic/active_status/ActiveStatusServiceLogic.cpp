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

QCoro::Task<Result<std::shared_ptr<ActiveStatusModel>>> ActiveStatusServiceLogic::storedRecord()
{
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    co_return box->isEmpty() ? newStatus() : box->firstValue();
}

QCoro::Task<Result<void>> ActiveStatusServiceLogic::writeBack(std::shared_ptr<ActiveStatusModel> record)
{
    const QString key = record->id;
    const Result<void> written = co_await m_box.put(key, record);
    if (!written)
        co_return written;
    if (state->activeStatus.value() == record)
        state->activeStatus.notify();
    else
        state->activeStatus.set(std::move(record));
    co_return {};
}

// The edits are plain statements between the two waits, not callables handed into a
// co_await: GCC 12 destroys such temporaries twice inside coroutines.
QCoro::Task<Result<void>> ActiveStatusServiceLogic::noticeRead(QString noticeId)
{
    auto record = co_await storedRecord();
    if (!record)
        co_return record.error();
    record.value()->noticeRead = noticeId;
    co_return co_await writeBack(record.value());
}

QCoro::Task<Result<void>> ActiveStatusServiceLogic::updateSkipVersion(qint64 version)
{
    auto record = co_await storedRecord();
    if (!record)
        co_return record.error();
    record.value()->skipVersion = version;
    co_return co_await writeBack(record.value());
}

} // namespace tavrix
