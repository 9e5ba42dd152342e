#include "AutoSyncCloud.h"

#include "HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/common/CoroutineLog.h"

namespace tavrix {

QCoro::Task<void> autoSyncCloud()
{
    const auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
    const auto syncTime = co_await config->loadConfig(ConfigKeys::syncTime());
    if (!syncTime || !syncTime.value() || wholeNumber(syncTime.value()->value) != 2)
        co_return;
    const auto openSync = co_await config->loadConfig(ConfigKeys::openSync());
    if (!openSync || !openSync.value())
        co_return;
    const QVariant &on = openSync.value()->value;
    if (on.typeId() != QMetaType::Bool || !on.toBool())
        co_return;
    if (HttpService *http = httpService()) {
        auto uploading = http->autoSync();
        co_await std::move(uploading);
    } else
        coDebug(lcHttp) << "No HTTP service yet; the automatic upload is skipped.";
}

} // namespace tavrix
