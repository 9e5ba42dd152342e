#include "GroupModel.h"

#include "JsonFields.h"

namespace tavrix {

OrderedJson GroupModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"color", color},
        {"syncStatus", syncStatus},
        {"version", version},
        {"hostNum", hostNum},
    });
}

Result<std::shared_ptr<GroupModel>> GroupModel::fromJson(const QJsonObject &json)
{
    return readJson("GroupModel", [&] {
        const JsonFields f(json);
        auto group = std::make_shared<GroupModel>();
        group->id = f.text("id");
        group->name = f.text("name");
        group->color = f.text("color");
        group->syncStatus = f.integer("syncStatus");
        group->version = f.integer("version");
        group->hostNum = f.optionalInteger("hostNum");
        return group;
    });
}

} // namespace tavrix
