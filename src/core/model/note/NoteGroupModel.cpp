#include "NoteGroupModel.h"

#include "core/model/DateTimeText.h"
#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson NoteGroupModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"createdAt", dateTimeToText(createdAt)},
        {"updatedAt", dateTimeToText(updatedAt)},
        {"syncStatus", syncStatus},
        {"version", version},
    });
}

Result<std::shared_ptr<NoteGroupModel>> NoteGroupModel::fromJson(const QJsonObject &json)
{
    return readJson("NoteGroupModel", [&] {
        const JsonFields f(json);
        auto group = std::make_shared<NoteGroupModel>();
        group->id = f.text("id");
        group->name = f.textOr("name", QString());
        group->createdAt = f.dateTime("createdAt");
        group->updatedAt = f.dateTime("updatedAt");
        group->syncStatus = f.integerOr("syncStatus", 0);
        group->version = f.integerOr("version", 0);
        return group;
    });
}

} // namespace tavrix
