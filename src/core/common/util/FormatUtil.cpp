#include "core/common/util/FormatUtil.h"
#include "core/common/util/Percent.h"
#include "core/common/util/SafeText.h"
#include "platform/common/Clock.h"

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
    // In doubles: a negative free amount from the server would overflow the subtraction.
    const int percent = roundedPercent(double(total) - double(free), double(total));
    const QColor color = percent < 50 ? UsageColors::Green
                       : percent < 85 ? UsageColors::Orange
                                      : UsageColors::Red;
    return {color, percent};
}

QString getCurrentTimeStr()
{
    return Clock::now().toString(DefaultDateFormat);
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
    if (name.isEmpty())
        return {};
    // Inside, safeLine has made every directional control visible: the wrapper alone
    // decides the direction, and right-to-left letters of the name stay inside it.
    return QChar(char16_t(0x2068)) + safeLine(name) + QChar(char16_t(0x2069));
}

} // namespace tavrix
