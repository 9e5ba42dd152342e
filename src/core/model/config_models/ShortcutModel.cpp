#include "ShortcutModel.h"

#include "core/model/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tavrix {

OrderedJson ShortcutModel::toJson() const
{
    return OrderedJson::object({
        {"name", name},
        {"description", description},
        {"isCtrlEnabled", isCtrlEnabled},
        {"isShiftEnabled", isShiftEnabled},
        {"isAltEnabled", isAltEnabled},
        {"targetKey", targetKey},
    });
}

Result<ShortcutModel> ShortcutModel::fromJson(const QJsonObject &json)
{
    return readJson("ShortcutModel", [&] {
        const JsonFields f(json);
        ShortcutModel s;
        s.name = f.text("name");
        s.description = f.text("description");
        s.isCtrlEnabled = f.booleanOr("isCtrlEnabled", false);
        s.isShiftEnabled = f.booleanOr("isShiftEnabled", false);
        s.isAltEnabled = f.booleanOr("isAltEnabled", false);
        s.targetKey = f.textOr("targetKey", QString());
        return s;
    });
}

QString ShortcutModel::listToJson(const QList<ShortcutModel> &bindings)
{
    OrderedJson::Items items;
    items.reserve(size_t(bindings.size()));
    for (const ShortcutModel &b : bindings)
        items.push_back(b.toJson());
    return QString::fromUtf8(OrderedJson::array(std::move(items)).toJsonText());
}

Result<QList<ShortcutModel>> ShortcutModel::listFromJson(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(Error::Kind::Decode,
                         QStringLiteral("The key bindings are not JSON: %1").arg(parseError.errorString()));
    if (!doc.isArray())
        return makeError(Error::Kind::Decode, QStringLiteral("The key bindings are not a JSON array."));
    QList<ShortcutModel> bindings;
    const QJsonArray array = doc.array();
    bindings.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (!item.isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("A key binding is not a JSON object."));
        Result<ShortcutModel> binding = fromJson(item.toObject());
        if (!binding)
            return binding.error();
        bindings.append(std::move(binding).value());
    }
    return bindings;
}

} // namespace tavrix
