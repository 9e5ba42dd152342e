#include "CommandParameter.h"

#include "core/model/JsonFields.h"
#include "core/storage/RecordAdapter.h"

#include <QRegularExpression>

namespace tavrix {

namespace {

const StoreValue *entry(const StoreMap &map, QStringView key)
{
    for (const auto &[k, v] : map) {
        if (k.type() == StoreValue::Type::Text && k.toText() == key)
            return &v;
    }
    return nullptr;
}

qint64 storedInteger(const StoreMap &map, QStringView key)
{
    const StoreValue *v = entry(map, key);
    if (!v || v->isNull())
        return 0;
    if (v->type() != StoreValue::Type::Integer)
        throw StoreDecodeError("a command parameter's " + key.toString().toStdString() + " is not an integer");
    return v->toInteger();
}

QString storedText(const StoreMap &map, QStringView key)
{
    const StoreValue *v = entry(map, key);
    if (!v || v->isNull())
        return QString();
    if (v->type() != StoreValue::Type::Text)
        throw StoreDecodeError("a command parameter's " + key.toString().toStdString() + " is not a text");
    return v->toText();
}

} // namespace

QList<CommandParameter> CommandParameter::parse(const QString &code)
{
    // A name never spans a line: CR, LF and the Unicode line and paragraph separators all
    // end it, not only the LF that "." stops at.
    static const QRegularExpression placeholder(
        QStringLiteral("\\{\\[\\$([^\\n\\r\\x{2028}\\x{2029}]*?)\\]\\}"));
    QList<CommandParameter> out;
    for (auto it = placeholder.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.capturedStart(0), m.capturedEnd(0), m.captured(0), m.captured(1)});
    }
    return out;
}

StoreValue CommandParameter::toStore() const
{
    return StoreValue::map({
        {StoreValue::text(QStringLiteral("index")),
         StoreValue::map({
             {StoreValue::text(QStringLiteral("start")), StoreValue::integer(start)},
             {StoreValue::text(QStringLiteral("end")), StoreValue::integer(end)},
         })},
        {StoreValue::text(QStringLiteral("content")), StoreValue::text(content)},
        {StoreValue::text(QStringLiteral("paramName")), StoreValue::text(paramName)},
    });
}

CommandParameter CommandParameter::fromStore(const StoreValue &value)
{
    if (value.type() != StoreValue::Type::Map)
        throw StoreDecodeError("a command parameter is not a map");
    const StoreMap &map = value.toMap();
    CommandParameter p;
    if (const StoreValue *index = entry(map, u"index"); index && !index->isNull()) {
        if (index->type() != StoreValue::Type::Map)
            throw StoreDecodeError("a command parameter's index is not a map");
        p.start = storedInteger(index->toMap(), u"start");
        p.end = storedInteger(index->toMap(), u"end");
    }
    p.content = storedText(map, u"content");
    p.paramName = storedText(map, u"paramName");
    return p;
}

OrderedJson CommandParameter::toJson() const
{
    return OrderedJson::object({
        {"index", OrderedJson::object({{"start", start}, {"end", end}})},
        {"content", content},
        {"paramName", paramName},
    });
}

CommandParameter CommandParameter::fromJson(const QJsonObject &json)
{
    const JsonFields f(json);
    CommandParameter p;
    const QJsonValue index = json.value(QLatin1String("index"));
    if (!index.isUndefined() && !index.isNull()) {
        if (!index.isObject())
            throw JsonReadError("\"index\" of a parameter must be an object");
        const QJsonObject range = index.toObject();
        const JsonFields r(range);
        p.start = r.integerOr("start", 0);
        p.end = r.integerOr("end", 0);
    }
    p.content = f.textOr("content", QString());
    p.paramName = f.textOr("paramName", QString());
    return p;
}

} // namespace tavrix
