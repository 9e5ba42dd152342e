#include "ColorUtil.h"

#include <algorithm>

namespace tavrix {

QColor adjustColorBrightness(const QColor &color, double factor)
{
    const QColor hsl = color.toHsl();
    const double lightness = std::clamp(hsl.lightnessF() * factor, 0.0, 1.0);
    QColor out = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), static_cast<float>(lightness), hsl.alphaF());
    return out.toRgb();
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace tavrix
