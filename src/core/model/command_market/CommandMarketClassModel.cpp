#include "CommandMarketClassModel.h"

#include "core/model/JsonFields.h"

namespace tavrix {

Result<CommandMarketClassModel> CommandMarketClassModel::fromJson(const QJsonObject &json)
{
    return readJson("CommandMarketClassModel", [&] {
        const JsonFields f(json);
        CommandMarketClassModel c;
        c.id = f.integer("id");
        c.name = f.text("name");
        f.integerOr("userId", 0);
        f.integer("sort");
        f.text("createTime");
        f.text("updateTime");
        return c;
    });
}

Result<QList<CommandMarketClassModel>> CommandMarketClassModel::listFromJson(const QJsonArray &list)
{
    QList<CommandMarketClassModel> categories;
    categories.reserve(list.size());
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("CommandMarketClassModel: not an object"));
        auto category = fromJson(element.toObject());
        if (!category)
            return category.error();
        categories.append(std::move(category).value());
    }
    return categories;
}

} // namespace tavrix
