#pragma once

#include "platform/common/Result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace tavrix {

// Raised by JsonFields when a member is missing or of another type; readJson turns it into
// an Error. Its text names the member, never its value (values may be secrets).
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed reading of the members of one JSON object, for the records' fromJson. "Required"
// getters refuse a missing or null member; "optional" ones give nothing for missing or
// null; the "...Or" ones give the fallback for missing or null. A member of another type
// is refused by all of them. JSON numbers are integers when they have no fraction.
class JsonFields {
public:
    explicit JsonFields(const QJsonObject &object)
        : m_object(object)
    {
    }

    QString text(const char *key) const;
    std::optional<QString> optionalText(const char *key) const;
    QString textOr(const char *key, const QString &fallback) const;

    qint64 integer(const char *key) const;
    std::optional<qint64> optionalInteger(const char *key) const;
    qint64 integerOr(const char *key, qint64 fallback) const;

    bool boolean(const char *key) const;
    bool booleanOr(const char *key, bool fallback) const;

    // Date-times are ISO-8601 texts.
    QDateTime dateTime(const char *key) const;
    std::optional<QDateTime> optionalDateTime(const char *key) const;

    std::optional<QJsonArray> optionalArray(const char *key) const;

private:
    bool isAbsent(const char *key) const;
    [[noreturn]] void refuse(const char *key, const char *expected) const;

    const QJsonObject &m_object;
};

// Runs one record reader; a JsonReadError becomes an Error (Decode) naming the record.
template<typename F>
auto readJson(const char *record, F &&build) -> Result<decltype(build())>
{
    try {
        return build();
    } catch (const JsonReadError &e) {
        return makeError(Error::Kind::Decode,
                         QStringLiteral("%1: %2").arg(QLatin1String(record), QString::fromUtf8(e.what())));
    }
}

// An integer from a JSON number without fraction; nothing for anything else.
std::optional<qint64> jsonInteger(const QJsonValue &value);

} // namespace tavrix
