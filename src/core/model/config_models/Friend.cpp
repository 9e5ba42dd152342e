#include "Friend.h"

#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson Friend::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"description", description},
        {"svgBlack", svgBlack},
        {"svgWhite", svgWhite},
        {"url", url},
        {"state", state},
        {"sort", sort},
    });
}

Result<Friend> Friend::fromJson(const QJsonObject &json)
{
    return readJson("Friend", [&] {
        const JsonFields f(json);
        Friend r;
        r.id = f.integer("id");
        r.name = f.text("name");
        r.description = f.text("description");
        r.svgBlack = f.text("svgBlack");
        r.svgWhite = f.text("svgWhite");
        r.url = f.text("url");
        r.state = f.integer("state");
        r.sort = f.integerOr("sort", 0);
        return r;
    });
}

} // namespace tavrix
