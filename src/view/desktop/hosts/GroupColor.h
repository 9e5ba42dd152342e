#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tavrix {

// Group colours are stored as eight hexadecimal digits AARRGGBB without "#".
// The colour the text stands for, alpha included; none when it is not hexadecimal.
inline std::optional<QColor> groupColorFromHex(const QString &text)
{
    bool ok = false;
    const uint argb = text.toUInt(&ok, 16);
    if (!ok || text.isEmpty() || text.size() > 8)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

inline QString groupColorToHex(const QColor &color)
{
    return QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace tavrix
