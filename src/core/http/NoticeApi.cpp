#include "NoticeApi.h"

#include "HttpService.h"

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> NoticeApi::getNew()
{
    return serverGet(QStringLiteral("/notice/new"));
}

} // namespace tavrix
