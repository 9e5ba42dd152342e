#include "ConfigItemAdapter.h"

#include "ConfigKeys.h"

#include "core/model/ProtectedField.h"

#include <string>

namespace tavrix {

namespace {

StoreValue valueToStore(const QVariant &v)
{
    if (v.isNull())
        return StoreValue::null();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return StoreValue::boolean(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return StoreValue::integer(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return StoreValue::real(v.toDouble());
    case QMetaType::QString:
        return StoreValue::text(v.toString());
    case QMetaType::QDateTime:
        return StoreValue::dateTime(v.toDateTime());
    default:
        throw StoreEncodeError(std::string("a setting cannot hold a value of the kind ") + v.typeName());
    }
}

QVariant valueFromStore(const StoreValue &v)
{
    using T = StoreValue::Type;
    switch (v.type()) {
    case T::Null: return QVariant();
    case T::Integer: return QVariant(v.toInteger());
    case T::Real: return QVariant(v.toReal());
    case T::Bool: return QVariant(v.toBool());
    case T::Text: return QVariant(v.toText());
    case T::DateTime: return QVariant(v.toDateTime());
    default:
        throw StoreDecodeError(std::string("field 3: a setting cannot hold a ") + StoreValue::typeName(v.type()));
    }
}

// The setting that holds the cloud-sync password: its text value is a secret at rest.
bool holdsSecret(const QString &name)
{
    return name == ConfigKeys::synPwd();
}

} // namespace

StoreFields ConfigItemAdapter::fields(const ConfigItem &c) const
{
    StoreValue options;
    if (c.options) {
        StoreList list;
        list.reserve(c.options->size());
        for (const ConfigOption &o : *c.options)
            list.push_back(StoreValue::record(std::make_shared<ConfigOption>(o)));
        options = StoreValue::list(std::move(list));
    }
    return {
        {0, StoreValue::text(c.name)},
        {1, StoreValue::text(c.tips)},
        {2, StoreValue::text(c.type)},
        {3, holdsSecret(c.name) && c.value.typeId() == QMetaType::QString ? protectedText(c, 3, c.value.toString())
                                                                          : valueToStore(c.value)},
        {4, options},
        {5, StoreValue::text(c.group)},
    };
}

std::shared_ptr<ConfigItem> ConfigItemAdapter::build(const RecordFields &f) const
{
    auto c = std::make_shared<ConfigItem>();
    c->name = f.text(0);
    c->tips = f.text(1);
    c->type = f.text(2);
    c->value = valueFromStore(f.value(3));
    if (holdsSecret(c->name) && c->value.typeId() == QMetaType::QString)
        c->value = openProtected(*c, 3, c->value.toString());
    if (const auto list = f.optionalList(4)) {
        QList<ConfigOption> options;
        options.reserve(qsizetype(list->size()));
        for (const StoreValue &item : *list) {
            const auto option = item.type() == StoreValue::Type::Record
                                  ? std::dynamic_pointer_cast<ConfigOption>(item.toRecord())
                                  : nullptr;
            if (!option)
                throw StoreDecodeError("field 4: a choice is not a ConfigOption record");
            options.append(*option);
        }
        c->options = std::move(options);
    }
    c->group = f.text(5);
    return c;
}

} // namespace tavrix
