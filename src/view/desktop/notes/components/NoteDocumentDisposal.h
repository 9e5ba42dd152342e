#pragma once

class QTextDocument;

namespace tavrix {

// Takes a document apart on a thread of its own: for a long note that is tens of
// milliseconds to a good part of a second the window would otherwise stand still. The
// document must have no parent, and nothing on the window's thread may use it any more.
// Its timers, and those of the objects it owns, move with it and stop there; the fonts it
// was laid out with are let go on the window's thread, where they were made.
void disposeOnAnotherThread(QTextDocument *document);

} // namespace tavrix
