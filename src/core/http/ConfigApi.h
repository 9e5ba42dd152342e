#pragma once

#include <QCoroTask>
#include <QJsonValue>

#include <optional>

namespace tavrix {

// Account-server calls of the settings: one request through the process-wide HttpService.
class ConfigApi {
public:
    // GET "/versions/<n>": the newest release ("versNum", "downUrl", "note", "createAt").
    static QCoro::Task<std::optional<QJsonValue>> getNewVersion(int n);
};

} // namespace tavrix
