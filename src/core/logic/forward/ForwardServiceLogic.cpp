#include "ForwardServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/reactive/ServiceContainer.h"

namespace tavrix {

ForwardServiceLogic::ForwardServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<ForwardState>()))
{
}

void ForwardServiceLogic::onInit()
{
    loadBoxWhenAllowed<ForwardServiceLogic>("Loading the port forwards");
}

QCoro::Task<Result<void>> ForwardServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    reload();
    co_return {};
}

QCoro::Task<Result<void>> ForwardServiceLogic::addForward(std::shared_ptr<ForwardModel> forward)
{
    const QString key = forward ? forward->uuid : QString();
    const Result<void> written = co_await m_box.put(key, std::move(forward));
    if (!written)
        co_return written;
    reload();
    co_return {};
}

QCoro::Task<Result<void>> ForwardServiceLogic::deleteForward(QString uuid)
{
    const Result<void> removed = co_await m_box.remove(std::move(uuid));
    if (!removed)
        co_return removed;
    reload();
    co_return {};
}

QList<std::shared_ptr<ForwardModel>> ForwardServiceLogic::getForwardsByHostUUID(const QString &hostUUID) const
{
    QList<std::shared_ptr<ForwardModel>> found;
    for (const auto &forward : state->forwards) {
        if (forward->hostUUID == hostUUID)
            found.append(forward);
    }
    return found;
}

std::shared_ptr<ForwardModel> ForwardServiceLogic::getForwardById(const QString &uuid) const
{
    return findById(state->forwards.value(), uuid, &ForwardModel::uuid);
}

} // namespace tavrix
