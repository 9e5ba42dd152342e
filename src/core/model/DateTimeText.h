#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrix {

// The date-time text form of the records' JSON forms: "yyyy-MM-ddTHH:mm:ss.zzz", with a
// trailing "Z" for a time in UTC. Local times, which is what this program makes, carry no
// zone. A time with another offset is written as the same instant in UTC.
QString dateTimeToText(const QDateTime &time);

// Parses ISO-8601 date-time text; text without a zone gives a local time. Nothing for text
// that is not such a date-time.
std::optional<QDateTime> dateTimeFromText(const QString &text);

} // namespace tavrix
