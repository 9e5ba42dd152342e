#include "JsonFields.h"

#include "DateTimeText.h"

#include <cmath>
#include <string>

namespace tavrix {

std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<qint64>(d);
}

bool JsonFields::isAbsent(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    return v.isUndefined() || v.isNull();
}

void JsonFields::refuse(const char *key, const char *expected) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        throw JsonReadError(std::string("\"") + key + "\" is missing");
    throw JsonReadError(std::string("\"") + key + "\" must be " + expected);
}

QString JsonFields::text(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (!v.isString())
        refuse(key, "a text");
    return v.toString();
}

std::optional<QString> JsonFields::optionalText(const char *key) const
{
    if (isAbsent(key))
        return std::nullopt;
    return text(key);
}

QString JsonFields::textOr(const char *key, const QString &fallback) const
{
    return optionalText(key).value_or(fallback);
}

qint64 JsonFields::integer(const char *key) const
{
    const auto i = jsonInteger(m_object.value(QLatin1String(key)));
    if (!i)
        refuse(key, "an integer");
    return *i;
}

std::optional<qint64> JsonFields::optionalInteger(const char *key) const
{
    if (isAbsent(key))
        return std::nullopt;
    return integer(key);
}

qint64 JsonFields::integerOr(const char *key, qint64 fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

bool JsonFields::boolean(const char *key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (!v.isBool())
        refuse(key, "a boolean");
    return v.toBool();
}

bool JsonFields::booleanOr(const char *key, bool fallback) const
{
    if (isAbsent(key))
        return fallback;
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (!v.isBool())
        refuse(key, "a boolean");
    return v.toBool();
}

QDateTime JsonFields::dateTime(const char *key) const
{
    const auto time = dateTimeFromText(text(key));
    if (!time)
        refuse(key, "an ISO-8601 date-time");
    return *time;
}

std::optional<QDateTime> JsonFields::optionalDateTime(const char *key) const
{
    if (isAbsent(key))
        return std::nullopt;
    return dateTime(key);
}

std::optional<QJsonArray> JsonFields::optionalArray(const char *key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (!v.isArray())
        refuse(key, "an array");
    return v.toArray();
}

} // namespace tavrix
