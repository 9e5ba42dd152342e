#include "NoteModel.h"

#include "core/model/DateTimeText.h"
#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson NoteModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"title", title},
        {"content", content},
        {"createdAt", dateTimeToText(createdAt)},
        {"updatedAt", dateTimeToText(updatedAt)},
        {"groupId", groupId},
        {"plainText", plainText},
        {"version", version},
        {"syncStatus", syncStatus},
        {"type", type},
    });
}

Result<std::shared_ptr<NoteModel>> NoteModel::fromJson(const QJsonObject &json)
{
    return readJson("NoteModel", [&] {
        const JsonFields f(json);
        auto note = std::make_shared<NoteModel>();
        note->id = f.text("id");
        note->title = f.textOr("title", QString());
        note->content = f.textOr("content", QString());
        note->createdAt = f.dateTime("createdAt");
        note->updatedAt = f.dateTime("updatedAt");
        note->groupId = f.textOr("groupId", QString());
        note->plainText = f.textOr("plainText", QString());
        note->version = f.integerOr("version", 0);
        note->syncStatus = f.integerOr("syncStatus", 0);
        note->type = f.integerOr("type", RichText);
        return note;
    });
}

} // namespace tavrix
