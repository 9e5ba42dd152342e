#pragma once

#include <QString>

namespace tavrix {

// Text from outside the program (a host's name, a server's file name, a server's
// disconnect message) made safe to show on one line. Every character that could move,
// hide or reorder what is shown becomes a visible stand-in, "<U+XXXX>" with its code:
// the C0 and C1 controls, DEL, the bidirectional embeddings and overrides (U+202A–202E),
// isolates (U+2066–2069) and marks (U+200E, U+200F, U+061C).
// Everything else, right-to-left letters included, is kept as it is. The text is only
// for showing: nothing is ever addressed or stored by it.
QString safeLine(const QString &text);

// Whether safeLine replaces this character.
bool isUnsafeForLine(char16_t c);

} // namespace tavrix
