#include "ConfigApi.h"

#include "HttpService.h"

// Each call binds its request task to a local before awaiting it, so that no temporary
// lives inside the awaited expression.

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> ConfigApi::getNewVersion(int n)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/versions/") + QString::number(n));
    co_return co_await std::move(sending);
}

} // namespace tavrix
