#pragma once

#include "HttpService.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

#include <optional>

namespace tavrix {

// Account-server calls about the account and its side lists, each one request through
// the process-wide HttpService. Each gives the decoded reply envelope, or nothing when
// the request failed or no service is made.
class UserApi {
public:
    // GET "/user": the envelope with the signed-in account under "data".
    static QCoro::Task<std::optional<QJsonValue>> getUserInfo();
    // Multipart POST "/user/login" of the fields ("name", "pwd"), sent as typed.
    static QCoro::Task<std::optional<QJsonValue>> login(HttpService::FormFields fields);
    // POST "/user/register/vexa" with "name", "pwd", "email", "emailCode", in the order given.
    static QCoro::Task<std::optional<QJsonValue>> registerUser(HttpService::JsonFields fields);
    // GET "/user/email-code" with the map ("email") as query parameters.
    static QCoro::Task<std::optional<QJsonValue>> sendEmailCode(QVariantMap query);
    // POST "/user/update-email" with "email", "code", "newEmail", "newCode", in the order given.
    static QCoro::Task<std::optional<QJsonValue>> updateEmail(HttpService::JsonFields fields);
    // POST "/user/update-pwd" with "password", "email", "code", in the order given.
    static QCoro::Task<std::optional<QJsonValue>> updatePwd(HttpService::JsonFields fields);
    // GET "/synV2": the list of the account's cloud backups, with the bounds of backups;
    // each listed backup comes without its "content" (it is fetched when restored).
    static QCoro::Task<std::optional<QJsonValue>> getClouds();
    // GET "/friends": the partner list.
    static QCoro::Task<std::optional<QJsonValue>> getFriendsLogo();
    // GET "/groups_qrcode": the chat-group QR codes.
    static QCoro::Task<std::optional<QJsonValue>> getGroupQrcode();
};

} // namespace tavrix
