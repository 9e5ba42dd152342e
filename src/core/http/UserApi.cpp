#include "UserApi.h"

// Each call binds its request task to a local before awaiting it, so that no temporary
// lives inside the awaited expression.

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> UserApi::getUserInfo()
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/user"));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::login(HttpService::FormFields fields)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postForm(std::move(fields));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::registerUser(QJsonObject fields)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postJson(QStringLiteral("/user/register/vexa"), std::move(fields));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::sendEmailCode(QVariantMap query)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/user/email-code"), std::move(query));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::updateEmail(QJsonObject fields)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postJson(QStringLiteral("/user/update-email"), std::move(fields));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::updatePwd(QJsonObject fields)
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->postJson(QStringLiteral("/user/update-pwd"), std::move(fields));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::getClouds()
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/synV2"));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::getFriendsLogo()
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/friends"));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QJsonValue>> UserApi::getGroupQrcode()
{
    HttpService *http = httpService();
    if (!http)
        co_return std::nullopt;
    auto sending = http->get(QStringLiteral("/groups_qrcode"));
    co_return co_await std::move(sending);
}

} // namespace tavrix
