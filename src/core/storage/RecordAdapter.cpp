#include "RecordAdapter.h"

#include <string>

namespace tavrix {

namespace {

std::string describe(quint8 n, const char *expected, const StoreValue &v)
{
    return "field " + std::to_string(n) + ": expected " + expected + ", found " + StoreValue::typeName(v.type());
}

} // namespace

void RecordFields::set(quint8 number, StoreValue value)
{
    if (number >= m_fields.size())
        m_fields.resize(std::size_t(number) + 1);
    m_fields[number] = std::move(value);
    m_present.set(number);
}

const StoreValue *RecordFields::find(quint8 n) const
{
    return m_present.test(n) ? &m_fields[n] : nullptr;
}

StoreValue RecordFields::value(quint8 number) const
{
    const StoreValue *held = find(number);
    return held ? *held : StoreValue();
}

const StoreValue &RecordFields::require(quint8 n, StoreValue::Type type) const
{
    const StoreValue *held = find(n);
    if (!held)
        throw StoreDecodeError("field " + std::to_string(n) + " is missing");
    if (held->type() != type)
        throw StoreDecodeError(describe(n, StoreValue::typeName(type), *held));
    return *held;
}

QString RecordFields::text(quint8 n) const { return require(n, StoreValue::Type::Text).toText(); }
qint64 RecordFields::integer(quint8 n) const { return require(n, StoreValue::Type::Integer).toInteger(); }
double RecordFields::real(quint8 n) const { return require(n, StoreValue::Type::Real).toReal(); }
bool RecordFields::boolean(quint8 n) const { return require(n, StoreValue::Type::Bool).toBool(); }
QDateTime RecordFields::dateTime(quint8 n) const { return require(n, StoreValue::Type::DateTime).toDateTime(); }
StoreMap RecordFields::map(quint8 n) const { return require(n, StoreValue::Type::Map).toMap(); }

std::optional<QString> RecordFields::optionalText(quint8 n) const
{
    const StoreValue v = value(n);
    if (v.isNull())
        return std::nullopt;
    return require(n, StoreValue::Type::Text).toText();
}

std::optional<qint64> RecordFields::optionalInteger(quint8 n) const
{
    const StoreValue v = value(n);
    if (v.isNull())
        return std::nullopt;
    return require(n, StoreValue::Type::Integer).toInteger();
}

std::optional<bool> RecordFields::optionalBoolean(quint8 n) const
{
    const StoreValue v = value(n);
    if (v.isNull())
        return std::nullopt;
    return require(n, StoreValue::Type::Bool).toBool();
}

std::optional<QDateTime> RecordFields::optionalDateTime(quint8 n) const
{
    const StoreValue v = value(n);
    if (v.isNull())
        return std::nullopt;
    return require(n, StoreValue::Type::DateTime).toDateTime();
}

StoreList RecordFields::list(quint8 n) const
{
    const StoreValue v = value(n);
    StoreList out;
    switch (v.type()) {
    case StoreValue::Type::List:
        return v.toList();
    case StoreValue::Type::TextList:
        for (const QString &s : v.toTextList())
            out.push_back(StoreValue::text(s));
        return out;
    case StoreValue::Type::IntegerList:
        for (qint64 i : v.toIntegerList())
            out.push_back(StoreValue::integer(i));
        return out;
    case StoreValue::Type::RealList:
        for (double d : v.toRealList())
            out.push_back(StoreValue::real(d));
        return out;
    case StoreValue::Type::BoolList:
        for (bool b : v.toBoolList())
            out.push_back(StoreValue::boolean(b));
        return out;
    case StoreValue::Type::Bytes:
        for (char c : v.toBytes())
            out.push_back(StoreValue::integer(static_cast<quint8>(c)));
        return out;
    default:
        throw StoreDecodeError(describe(n, "list", v));
    }
}

std::optional<StoreList> RecordFields::optionalList(quint8 n) const
{
    if (value(n).isNull())
        return std::nullopt;
    return list(n);
}

QStringList RecordFields::textList(quint8 n) const
{
    QStringList out;
    for (const StoreValue &item : list(n)) {
        if (item.type() != StoreValue::Type::Text)
            throw StoreDecodeError(describe(n, "text list item", item));
        out.push_back(item.toText());
    }
    return out;
}

} // namespace tavrix
