#include "CommandGroupModel.h"

#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson CommandGroupModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"createTime", createTime},
        {"version", version},
        {"syncStatus", syncStatus},
    });
}

Result<std::shared_ptr<CommandGroupModel>> CommandGroupModel::fromJson(const QJsonObject &json)
{
    return readJson("CommandGroupModel", [&] {
        const JsonFields f(json);
        auto group = std::make_shared<CommandGroupModel>();
        group->id = f.text("id");
        group->name = f.text("name");
        group->createTime = f.text("createTime");
        group->version = f.integer("version");
        group->syncStatus = f.integer("syncStatus");
        return group;
    });
}

} // namespace tavrix
