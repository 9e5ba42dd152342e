#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tavrix {

// The colour a highlight rule's colour text stands for, as 0xAARRGGBB: an optional "#"
// and exactly 3, 6 or 8 hexadecimal digits in either case. Three digits are RGB with each
// digit doubled, six RRGGBB, both opaque; eight are AARRGGBB. Any other text is none.
// The rules page draws its circles with the alpha; the terminal ignores it.
std::optional<quint32> parseHighlightColor(QStringView text);

} // namespace tavrix
