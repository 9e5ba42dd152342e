#include "SynV2.h"

#include "DateTimeText.h"
#include "JsonFields.h"

namespace tavrix {

OrderedJson SynV2::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"userId", userId},
        {"content", content},
        {"createAt", dateTimeToText(createAt)},
        {"numberContent", numberContent},
    });
}

Result<SynV2> SynV2::fromJson(const QJsonObject &json)
{
    return readJson("SynV2", [&] {
        const JsonFields f(json);
        SynV2 s;
        s.id = f.text("id");
        s.userId = f.integer("userId");
        s.content = f.textOr("content", QString());
        s.createAt = f.dateTime("createAt");
        s.numberContent = f.text("numberContent");
        return s;
    });
}

QString SynV2::toString() const
{
    return QStringLiteral("SynV2{id: ") + id + QStringLiteral(", userId: ") + QString::number(userId)
         + QStringLiteral(", content: ") + content + QStringLiteral(", createAt: ")
         + createAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(", numberContent: ")
         + numberContent + QLatin1Char('}');
}

} // namespace tavrix
