#pragma once

#include <QColor>
#include <QIcon>
#include <QList>

#include <functional>

class QPainter;

namespace tavrix {

// An icon painted in code, size × size, with one picture for each pixel ratio given: each
// on a transparent ground, painted with antialiasing by draw in the icon's own
// size × size coordinates.
QIcon paintedIcon(int size, const std::function<void(QPainter &)> &draw, const QList<qreal> &ratios = {1.0, 2.0});

// A line icon in one colour whose glyph is drawn on a 24 × 24 grid, scaled to size, with
// a round-capped, round-joined pen of the given width (in grid units) and no brush.
QIcon gridLineIcon(int size, const QColor &color, qreal penWidth, const std::function<void(QPainter &)> &drawGlyph);

} // namespace tavrix
