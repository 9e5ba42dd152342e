#pragma once

#include "OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// The signed-in account as the account server returns it, with its login token. Stored in
// the box "user" under the server's user id by UserModelAdapter (type id 3, field numbers
// 1 to 11); the password (pwd) and the token are secrets, sealed at rest.
class UserModel : public StoredObject {
public:
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> pwd;
    std::optional<QString> email;
    std::optional<QString> createAt;
    std::optional<QString> regIp;
    std::optional<QString> source;
    std::optional<QString> personId;
    std::optional<QString> shareToken;
    std::optional<QString> token;
    qint64 status = 0;

    // Whether the record has an id to be stored under. The server may send an account
    // without one; such a record cannot be keyed, so it is refused rather than stored.
    bool hasKey() const { return id && !id->isEmpty(); }

    OrderedJson toJson() const;
    // Every text may be null or missing; "status" must be an integer.
    static Result<std::shared_ptr<UserModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
