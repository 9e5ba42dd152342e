#include "QRCodeModel.h"

#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson QRCodeModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"url", url},
        {"type", type},
        {"state", state},
    });
}

Result<QRCodeModel> QRCodeModel::fromJson(const QJsonObject &json)
{
    return readJson("QRCodeModel", [&] {
        const JsonFields f(json);
        QRCodeModel r;
        r.id = f.integer("id");
        r.name = f.text("name");
        r.url = f.text("url");
        r.type = f.integer("type");
        r.state = f.integer("state");
        return r;
    });
}

} // namespace tavrix
