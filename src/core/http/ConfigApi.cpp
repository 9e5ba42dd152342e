/*
 * Fetches release information by appending a number to a server path.
 */
#include "ConfigApi.h"

#include "HttpService.h"

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> ConfigApi::getNewVersion(int n)
{
    return serverGet(QStringLiteral("/versions/") + QString::number(n));
}

} // namespace tavrix
