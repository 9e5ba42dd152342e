#include "ConfigItem.h"

#include "core/model/DateTimeText.h"

namespace tavrix {

namespace {

OrderedJson valueToJson(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QDateTime:
        return dateTimeToText(v.toDateTime());
    default:
        return v.isNull() ? OrderedJson() : OrderedJson(v.toString());
    }
}

} // namespace

OrderedJson ConfigItem::toJson() const
{
    OrderedJson choices;
    if (options) {
        OrderedJson::Items items;
        for (const ConfigOption &o : *options)
            items.push_back(o.toJson());
        choices = OrderedJson::array(std::move(items));
    }
    return OrderedJson::object({
        {"name", name},
        {"tips", tips},
        {"type", type},
        {"value", valueToJson(value)},
        {"options", choices},
        {"group", group},
    });
}

} // namespace tavrix
