#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tavrix {

// How the latency column shows a ping value: below 1 ms (and no reply, -1) as "-" in the
// ordinary text colour (none), otherwise "N ms" in green up to 60, orange up to 100, red
// above.
struct PingDisplay {
    QString text;
    std::optional<QColor> color;

    static PingDisplay of(int ms);

    static inline const QColor Green{0x4C, 0xAF, 0x50};
    static inline const QColor Orange{0xFF, 0x98, 0x00};
    static inline const QColor Red{0xF4, 0x43, 0x36};
};

inline PingDisplay PingDisplay::of(int ms)
{
    if (ms < 1)
        return {QStringLiteral("-"), std::nullopt};
    const QColor color = ms <= 60 ? Green : ms <= 100 ? Orange
                                                      : Red;
    return {QString::number(ms) + QStringLiteral(" ms"), color};
}

} // namespace tavrix
