#include "OrderedJson.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace tavrix {

namespace {

void writeString(QByteArray &out, const QString &s)
{
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

} // namespace

OrderedJson OrderedJson::array(Items items)
{
    return OrderedJson(Data(std::in_place_index<5>, std::make_shared<const Items>(std::move(items))));
}

OrderedJson OrderedJson::object(Members members)
{
    return OrderedJson(Data(std::in_place_index<6>, std::make_shared<const Members>(std::move(members))));
}

const OrderedJson *OrderedJson::member(QStringView name) const
{
    if (!isObject())
        return nullptr;
    for (const Member &m : members()) {
        if (m.first == name)
            return &m.second;
    }
    return nullptr;
}

void OrderedJson::write(QByteArray &out) const
{
    switch (type()) {
    case Type::Null:
        out.append("null");
        break;
    case Type::Bool:
        out.append(toBool() ? "true" : "false");
        break;
    case Type::Integer:
        out.append(QByteArray::number(toInteger()));
        break;
    case Type::Real:
        // JSON has no infinities or NaN; QJsonDocument writes them as null as well.
        if (!std::isfinite(toReal()))
            out.append("null");
        else
            out.append(QByteArray::number(toReal(), 'g', QLocale::FloatingPointShortest));
        break;
    case Type::String:
        writeString(out, toString());
        break;
    case Type::Array: {
        out.append('[');
        bool first = true;
        for (const OrderedJson &item : items()) {
            if (!first)
                out.append(',');
            first = false;
            item.write(out);
        }
        out.append(']');
        break;
    }
    case Type::Object: {
        out.append('{');
        bool first = true;
        for (const auto &[name, value] : members()) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, name);
            out.append(':');
            value.write(out);
        }
        out.append('}');
        break;
    }
    }
}

QByteArray OrderedJson::toJsonText() const
{
    QByteArray out;
    write(out);
    return out;
}

QJsonValue OrderedJson::toQJsonValue() const
{
    switch (type()) {
    case Type::Null: return QJsonValue(QJsonValue::Null);
    case Type::Bool: return QJsonValue(toBool());
    case Type::Integer: return QJsonValue(toInteger());
    case Type::Real: return QJsonValue(toReal());
    case Type::String: return QJsonValue(toString());
    case Type::Array: {
        QJsonArray a;
        for (const OrderedJson &item : items())
            a.append(item.toQJsonValue());
        return a;
    }
    case Type::Object: return toQJsonObject();
    }
    return {};
}

QJsonObject OrderedJson::toQJsonObject() const
{
    QJsonObject o;
    if (!isObject())
        return o;
    for (const auto &[name, value] : members())
        o.insert(name, value.toQJsonValue());
    return o;
}

} // namespace tavrix
