#pragma once

#include <QCoroTask>
#include <QJsonValue>

#include <optional>

namespace tavrix {

// Account-server calls about the account, each one request through the process-wide
// HttpService; nothing when the request failed or no service is made.
class UserApi {
public:
    // GET "/user": the envelope with the signed-in account under "data".
    static QCoro::Task<std::optional<QJsonValue>> getUserInfo();
};

} // namespace tavrix
