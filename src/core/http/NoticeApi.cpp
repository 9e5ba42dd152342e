#include "NoticeApi.h"

#include "HttpService.h"

// Each call binds its request task to a local before awaiting it, so that no temporary
// lives inside the awaited expression.

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> NoticeApi::getNew()
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/notice/new"));
    co_return co_await std::move(sending);
}

} // namespace tavrix
