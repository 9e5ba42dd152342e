#pragma once

#include <QCoroTask>
#include <QJsonValue>

#include <optional>

namespace tavrix {

// The side menu's notice: one request through the process-wide HttpService.
class NoticeApi {
public:
    // GET "/notice/new": the newest notice ("id", "title", "content", "url").
    static QCoro::Task<std::optional<QJsonValue>> getNew();
};

} // namespace tavrix
