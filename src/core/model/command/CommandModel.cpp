#include "CommandModel.h"

#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson CommandModel::toJson() const
{
    OrderedJson params;
    if (codeParams) {
        OrderedJson::Items items;
        for (const CommandParameter &p : *codeParams)
            items.push_back(p.toJson());
        params = OrderedJson::array(std::move(items));
    }
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"code", code},
        {"codeParams", params},
        {"groupId", groupId},
        {"createTime", createTime},
        {"version", version},
        {"syncStatus", syncStatus},
        {"share", share},
    });
}

Result<std::shared_ptr<CommandModel>> CommandModel::fromJson(const QJsonObject &json)
{
    return readJson("CommandModel", [&] {
        const JsonFields f(json);
        auto command = std::make_shared<CommandModel>();
        command->id = f.text("id");
        command->name = f.text("name");
        command->code = f.text("code");
        if (const auto array = f.optionalArray("codeParams")) {
            QList<CommandParameter> params;
            for (const QJsonValue &item : *array) {
                if (!item.isObject())
                    throw JsonReadError("an item of \"codeParams\" is not an object");
                params.append(CommandParameter::fromJson(item.toObject()));
            }
            command->codeParams = std::move(params);
        }
        command->groupId = f.textOr("groupId", QString::fromLatin1(RootGroupId));
        command->createTime = f.text("createTime");
        command->version = f.integer("version");
        command->syncStatus = f.integer("syncStatus");
        command->share = f.integer("share");
        return command;
    });
}

} // namespace tavrix
