/*
 * Decides whether a data change leads to an upload: two settings are read in turn, and the first
 * that is unreadable, not stored or different ends the task before the HTTP service is looked up.
 */
#include "AutoSyncCloud.h"

#include "HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/common/CoroutineLog.h"

namespace tavrix {

QCoro::Task<void> autoSyncCloud()
{
    const auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
    auto loadingTime = config->loadConfig(ConfigKeys::syncTime());
    const auto syncTime = co_await std::move(loadingTime);
    if (!syncTime || !syncTime.value() || wholeNumber(syncTime.value()->value) != 2)
        co_return;
    auto loadingSwitch = config->loadConfig(ConfigKeys::openSync());
    const auto openSync = co_await std::move(loadingSwitch);
    if (!openSync || !openSync.value())
        co_return;
    const QVariant &on = openSync.value()->value;
    // The type is tested because toBool() converts other types too: a stored number 1 does not
    // switch the upload on.
    if (on.typeId() != QMetaType::Bool || !on.toBool())
        co_return;
    if (HttpService *http = httpService()) {
        auto uploading = http->autoSync();
        co_await std::move(uploading);
    } else
        coDebug(lcHttp) << "No HTTP service yet; the automatic upload is skipped.";
}

} // namespace tavrix
