#include "UserApi.h"

#include "HttpService.h"

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> UserApi::getUserInfo()
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    co_return co_await http->get(QStringLiteral("/user"));
}

} // namespace tavrix
