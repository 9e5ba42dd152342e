#pragma once

#include "platform/terminal/TerminalHistory.h"
#include "platform/terminal/TerminalTypes.h"

#include <vterm.h>

namespace tavrix::vtermconvert {

// Colours painted over cells; set marks a cell that carries one.
struct OverlayCell {
    TerminalColor foreground;
    TerminalColor background;
    bool set = false;
};

TerminalColor toColor(const VTermColor &color, bool foreground);
VTermColor toVTermColor(TerminalColor color, const VTermColor &defaultColor);
TerminalStyle toStyle(const VTermScreenCell &cell);
void toCell(const VTermScreenCell &in, TerminalCell &out);

// Stores one scrolled-off row; overlay (may be null) holds the row's painted colours.
void encodeLine(const VTermScreenCell *cells, int cols, const OverlayCell *overlay, HistoryLine &line);
// Gives a history line back to libvterm, cols cells wide.
void decodeLine(const HistoryLine &line, int cols, const VTermColor &defaultFg, const VTermColor &defaultBg,
                VTermScreenCell *cells);

} // namespace tavrix::vtermconvert
