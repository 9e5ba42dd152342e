#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

// Number, size and time texts shared by the monitoring panels, the transfer lists and the
// records that carry creation times.
namespace tavrix {

namespace SizeFormatter {
// A byte count with its unit: "1023 B", "1.00 KB", "1.50 MB", "2.00 GB" (two decimals from
// a kilobyte up; gigabytes are the largest unit).
QString formatSize(qint64 bytes);
} // namespace SizeFormatter

// A kilobyte count as a whole number directly followed by "K", "M", "G" or "T":
// 512 -> "512K", 1536 -> "2M"; past 1024 T it stays in "T".
QString formatKBRounded(qint64 kilobytes);

// The status colours of a usage figure.
namespace UsageColors {
inline const QColor Green{0x4C, 0xAF, 0x50};
inline const QColor Orange{0xFF, 0x98, 0x00};
inline const QColor Red{0xF4, 0x43, 0x36};
} // namespace UsageColors

struct UsageAndColor {
    QColor color;
    int percent = 0;
};

// The used share of a capacity in whole percent (halves away from zero) and its colour:
// green below 50, orange from 50 to 84, red from 85. A total of 0 or less (a file system
// or memory that reports nothing) is 0 % and green.
UsageAndColor calculateUsageAndColor(qint64 free, qint64 total);

inline const QString DefaultDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The current local time as "yyyy-MM-dd HH:mm:ss", 24-hour clock, every field zero-padded.
QString getCurrentTimeStr();

// The date by the pattern (Qt's date-time pattern letters), or "" when it cannot be
// formatted (an invalid date).
QString formatDate(const QDateTime &date, const QString &format = DefaultDateFormat);

// A name as lists, chips, titles and dialogs show it: safeLine's text (every control and
// directional character a visible stand-in) wrapped in a first-strong isolate (U+2068 ...
// U+2069), so right-to-left letters in it cannot reorder the text around it. An empty
// name stays "". The stored name is never changed; this is for showing only.
QString shownName(const QString &name);

} // namespace tavrix
