#pragma once

#include <cmath>

namespace tavrix {

namespace detail {

// The share in percent within 0..100, or 0 when there is nothing to measure against. The
// figures come from a server: a used amount of 9e18, a negative or zero total or a NaN
// would otherwise make the conversion to int undefined.
inline double boundedShare(double part, double whole)
{
    if (!(whole > 0) || !std::isfinite(whole) || std::isnan(part))
        return 0;
    const double share = part / whole * 100.0;
    if (!(share > 0))
        return 0;
    return share >= 100 ? 100 : share;
}

} // namespace detail

// The whole percentage `part` is of `whole`, kept within 0..100.
inline int clampedPercent(double part, double whole)
{
    return int(detail::boundedShare(part, whole));
}

// The same, rounded to the nearest whole number.
inline int roundedPercent(double part, double whole)
{
    return int(std::lround(detail::boundedShare(part, whole)));
}

} // namespace tavrix
