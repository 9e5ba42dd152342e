#pragma once

#include "ShortcutCommand.h"

#include <QList>

namespace tavrix {

// The built-in catalogue of shell commands, options and key sequences, in catalogue
// order. Built from constants on the first call and kept until the program exits; later
// calls return the same list of the same records. The list never changes after it is
// built: callers copy it (the pointers, not the records) to filter or sort suggestions,
// and record uses through the pointers. UI thread only.
const QList<ShortcutCommand *> &defaultShortcutCommands();

namespace detail {
// How many times the catalogue table has been built in this process (0 or 1); lets tests
// see that building waits for the first access and happens once.
int defaultShortcutCommandsBuildCount();
} // namespace detail

} // namespace tavrix
