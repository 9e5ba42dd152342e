#include "UserApi.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tavrix {

namespace user_api {

// The backup list as the restore dialog reads it: each backup without its content, which
// may be megabytes a backup and is fetched by itself when that backup is restored.
QJsonValue withoutContents(QJsonValue body)
{
    if (!body.isObject())
        return body;
    QJsonObject envelope = body.toObject();
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (!data.isArray())
        return body;
    QJsonArray listed;
    for (const QJsonValue &item : data.toArray()) {
        if (!item.isObject()) {
            listed.append(item);
            continue;
        }
        QJsonObject backup = item.toObject();
        backup.remove(QLatin1String("content"));
        listed.append(backup);
    }
    body = QJsonValue();
    envelope.insert(QLatin1String("data"), listed);
    return envelope;
}

} // namespace user_api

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
    return serverGetBackup(QStringLiteral("/synV2"), &user_api::withoutContents);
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
