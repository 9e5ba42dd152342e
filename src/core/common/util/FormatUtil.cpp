#include "core/common/util/FormatUtil.h"

#include <QDebug>

#include <array>
#include <cmath>

namespace tavrix {

namespace SizeFormatter {

QString formatSize(qint64 bytes)
{
    constexpr qint64 Kilo = 1024;
    constexpr qint64 Mega = Kilo * 1024;
    constexpr qint64 Giga = Mega * 1024;
    if (bytes < Kilo)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < Mega)
        return QString::number(double(bytes) / Kilo, 'f', 2) + QStringLiteral(" KB");
    if (bytes < Giga)
        return QString::number(double(bytes) / Mega, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / Giga, 'f', 2) + QStringLiteral(" GB");
}

} // namespace SizeFormatter

QString formatKBRounded(qint64 kilobytes)
{
    static constexpr std::array<char, 4> Units = {'K', 'M', 'G', 'T'};
    double value = double(kilobytes);
    std::size_t divisions = 0;
    while (value >= 1024 && divisions + 1 < Units.size()) {
        value /= 1024;
        ++divisions;
    }
    // std::llround rounds halves away from zero: 1.5 M reads "2M".
    return QString::number(std::llround(value)) + QLatin1Char(Units[divisions]);
}

UsageAndColor calculateUsageAndColor(qint64 free, qint64 total)
{
    // Nothing to measure against: reading it as empty keeps the ring sane and avoids
    // dividing by zero.
    if (total <= 0)
        return {UsageColors::Green, 0};
    const double used = double(total - free) * 100.0 / double(total);
    const int percent = int(std::lround(used));
    const QColor color = percent < 50   ? UsageColors::Green
                         : percent < 85 ? UsageColors::Orange
                                        : UsageColors::Red;
    return {color, percent};
}

QString getCurrentTimeStr()
{
    return QDateTime::currentDateTime().toString(DefaultDateFormat);
}

QString formatDate(const QDateTime &date, const QString &format)
{
    if (!date.isValid()) {
        qWarning().noquote() << QStringLiteral("日期格式化出错: ") + QStringLiteral("invalid date");
        return {};
    }
    return date.toString(format);
}

QString shownName(const QString &name)
{
    constexpr char16_t FirstStrongIsolate = 0x2068;
    constexpr char16_t PopDirectionalIsolate = 0x2069;
    QString shown;
    shown.reserve(name.size() + 2);
    shown.append(QChar(FirstStrongIsolate));
    int openIsolates = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            continue;
        if (u >= 0x2066 && u <= 0x2068) {
            ++openIsolates;
        } else if (u == PopDirectionalIsolate) {
            // It would close the wrapper itself and let what follows escape.
            if (openIsolates == 0)
                continue;
            --openIsolates;
        }
        shown.append(c);
    }
    // Nothing left to show stays empty, so "no name" still reads as no name.
    if (shown.size() == 1)
        return {};
    for (; openIsolates > 0; --openIsolates)
        shown.append(QChar(PopDirectionalIsolate));
    shown.append(QChar(PopDirectionalIsolate));
    return shown;
}

} // namespace tavrix
