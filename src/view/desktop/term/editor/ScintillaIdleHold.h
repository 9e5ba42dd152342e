#pragma once

namespace tavrix {

// Holds back the work QScintilla editors do between events (wrapping the lines out of
// view, line by line) for as long as a holder lives, and lets it go on where it stood
// once the last holder is gone.
//
// After a paste of megabytes the editor rewraps every line in slices of about 10 ms for
// seconds, which on a machine with two cores leaves the threads that render the preview
// one core to share. The lines in view are wrapped as they are painted whatever is held,
// so the editor shows and takes keys as ever; only its scroll bar learns the text's full
// height later. QScintilla keeps that work on a zero-interval timer of its own editor
// object; a build of it that does otherwise is simply not held.
class ScintillaIdleHold {
public:
    ScintillaIdleHold();
    ~ScintillaIdleHold();
    ScintillaIdleHold(const ScintillaIdleHold &) = delete;
    ScintillaIdleHold &operator=(const ScintillaIdleHold &) = delete;

    // Whether any editor's work is being held back now.
    static bool holding();
};

} // namespace tavrix
