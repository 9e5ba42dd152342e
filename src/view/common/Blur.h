#pragma once

#include <QPixmap>

namespace tavrix {

// A Gaussian blur of a picture with the given sigma in logical pixels, through the scene
// graph's blur effect: the backdrop behind the blurred dialog and panels. The result has
// the source's size and pixel ratio; a null picture stays null.
QPixmap gaussianBlurred(const QPixmap &source, qreal sigma);

} // namespace tavrix
