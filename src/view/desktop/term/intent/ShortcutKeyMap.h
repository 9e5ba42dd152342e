#pragma once

#include "view/desktop/term/intent/ShortcutIntents.h"
#include "view/desktop/term/widgets/TerminalKeys.h"

#include <QList>

namespace tavrix {

// One entry of the key map: a key with the Ctrl, Shift and Alt states it requires, and
// the intent it raises.
struct ShortcutKeyEntry {
    TerminalKeyCombination keys;
    ShortcutIntent intent;

    friend bool operator==(const ShortcutKeyEntry &, const ShortcutKeyEntry &) = default;
};

// The key map in binding order. Two bindings on the same combination give two entries;
// the first one fires.
using ShortcutKeyMap = QList<ShortcutKeyEntry>;

} // namespace tavrix
