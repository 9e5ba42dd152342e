#pragma once

#include <QString>

class QPainter;

namespace tavrix {

// The side menu's line glyphs, drawn on a 24 × 24 grid with the painter's pen: one per
// item key ("hosts", "term", "ai", "note", "command_market", "setting"), plus "search"
// and "close". An unknown name draws nothing.
void drawMenuGlyph(QPainter &painter, const QString &name);

} // namespace tavrix
