#pragma once

#include <QTextEdit>

#include <memory>

namespace tavrix::bench {

// What one operation on a rich-text editor cost, as the opening and pasting benchmarks
// time it.
struct EditorFigures {
    double call = 0;   // the call and the repaint after it, ms
    double stall = 0;  // the longest wait between two event loop turns afterwards, ms
    double settle = 0; // until the document was complete and its size still, ms
};

// Turns the event loop until the document holds at least `characters` and its size has
// not changed for 300 ms (at most 60 s); the longest turn and that time go into `out`.
void watchUntilStill(QTextEdit *edit, int characters, EditorFigures &out);

// The note editor, or as the reference a QTextEdit with Qt's own layout that draws the
// note's embedded items the same way; shown at 1000 × 800. `bench` names the caller in a
// message when the window was not shown.
std::unique_ptr<QTextEdit> makeRichTextEditor(bool ours, const char *bench);

} // namespace tavrix::bench
