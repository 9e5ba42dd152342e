#pragma once

#include <cmath>

namespace tavrix {

// The whole percentage `part` is of `whole`, kept within 0..100. The figures come from a
// server: a used amount of 9e18, a negative or zero total or a NaN would otherwise make
// the conversion to int undefined. Nothing to measure against reads as 0.
inline int clampedPercent(double part, double whole)
{
    if (!(whole > 0) || !std::isfinite(whole) || std::isnan(part))
        return 0;
    const double share = part / whole * 100.0;
    if (!(share > 0))
        return 0;
    if (share >= 100)
        return 100;
    return int(share);
}

// The same, rounded to the nearest whole number.
inline int roundedPercent(double part, double whole)
{
    if (!(whole > 0) || !std::isfinite(whole) || std::isnan(part))
        return 0;
    const double share = part / whole * 100.0;
    if (!(share > 0))
        return 0;
    if (share >= 100)
        return 100;
    return int(std::lround(share));
}

} // namespace tavrix
