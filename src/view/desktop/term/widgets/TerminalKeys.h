#pragma once

#include <QKeyEvent>
#include <QString>

#include <functional>

namespace tavrix {

class TerminalModel;

// One key with the Ctrl, Shift and Alt states it requires: a modifier that is off must
// not be held, and Meta never is.
struct TerminalKeyCombination {
    Qt::Key key = Qt::Key_unknown;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    bool matches(const QKeyEvent &event) const;
    friend bool operator==(const TerminalKeyCombination &, const TerminalKeyCombination &) = default;
};

// An entry of the view's shortcut table; the first entry that matches fires.
struct TerminalShortcut {
    TerminalKeyCombination keys;
    std::function<void()> action;
};

// Turns key events into terminal input.
class TerminalKeys {
public:
    // The text a key press types, or empty when the key is a terminal key or a Ctrl or
    // Alt combination (Ctrl and Alt together type text: that is AltGr).
    static QString typedText(const QKeyEvent &event);
    // Sends a key press with a terminal meaning (Enter, arrows, function keys, Ctrl and
    // Alt combinations); false when the key has none.
    static bool send(const QKeyEvent &event, TerminalModel &model);
};

} // namespace tavrix
