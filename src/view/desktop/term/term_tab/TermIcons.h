#pragma once

#include <QColor>
#include <QIcon>

class QPainter;

namespace tavrix::term_icons {

// The line icons of the terminal page's tab strips, quick connect and status bar, drawn
// in one colour so they follow the theme.
enum class Glyph {
    Menu,
    ChevronLeft,
    Add,
    Close,
    ArrowForward,
    LightBulb,
    Code,
    Keyboard,
    Reconnect,
    Monitor,
    MemoryChip,
    FolderOpen,
    ArrowUp,
    ArrowDown,
    EditFile, // a page with a pen: a file being edited
    Computer, // a desktop computer: opened with the system's program
    Tunnel,   // two arrows both ways: port forwards
    Delete,   // a bin
};

// Draws the glyph on a 24 x 24 grid with the painter's pen, for icons that share it.
void drawGlyph(QPainter &p, Glyph glyph);

QIcon icon(Glyph glyph, const QColor &color, int size = 16);

} // namespace tavrix::term_icons
