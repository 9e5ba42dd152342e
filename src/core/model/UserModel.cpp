#include "UserModel.h"

#include "JsonFields.h"

namespace tavrix {

OrderedJson UserModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"pwd", pwd},
        {"token", token},
        {"email", email},
        {"createAt", createAt},
        {"regIp", regIp},
        {"source", source},
        {"personId", personId},
        {"shareToken", shareToken},
        {"status", status},
    });
}

Result<std::shared_ptr<UserModel>> UserModel::fromJson(const QJsonObject &json)
{
    return readJson("UserModel", [&] {
        const JsonFields f(json);
        auto user = std::make_shared<UserModel>();
        user->id = f.optionalText("id");
        user->name = f.optionalText("name");
        user->pwd = f.optionalText("pwd");
        user->token = f.optionalText("token");
        user->email = f.optionalText("email");
        user->createAt = f.optionalText("createAt");
        user->regIp = f.optionalText("regIp");
        user->source = f.optionalText("source");
        user->personId = f.optionalText("personId");
        user->shareToken = f.optionalText("shareToken");
        user->status = f.integer("status");
        return user;
    });
}

} // namespace tavrix
