#pragma once

#include <QColor>

namespace tavrix {

// Lightens (factor above 1) or darkens (below 1) a colour by scaling its HSL lightness,
// clamped to 0..1; hue, saturation and alpha stay as they were.
QColor adjustColorBrightness(const QColor &color, double factor);

// The colour with its alpha set to opacity (0..1).
QColor withOpacity(QColor color, double opacity);

} // namespace tavrix
