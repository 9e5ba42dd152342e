#include "UserApi.h"

namespace tavrix {

QCoro::Task<std::optional<QJsonValue>> UserApi::getUserInfo()
{
    return serverGet(QStringLiteral("/user"));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::login(HttpService::FormFields fields)
{
    return serverPostForm(std::move(fields));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::registerUser(HttpService::JsonFields fields)
{
    return serverPostJsonFields(QStringLiteral("/user/register/vexa"), std::move(fields));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::sendEmailCode(QVariantMap query)
{
    return serverGet(QStringLiteral("/user/email-code"), std::move(query));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::updateEmail(HttpService::JsonFields fields)
{
    return serverPostJsonFields(QStringLiteral("/user/update-email"), std::move(fields));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::updatePwd(HttpService::JsonFields fields)
{
    return serverPostJsonFields(QStringLiteral("/user/update-pwd"), std::move(fields));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::getClouds()
{
    return serverGet(QStringLiteral("/synV2"));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::getFriendsLogo()
{
    return serverGet(QStringLiteral("/friends"));
}

QCoro::Task<std::optional<QJsonValue>> UserApi::getGroupQrcode()
{
    return serverGet(QStringLiteral("/groups_qrcode"));
}

} // namespace tavrix
