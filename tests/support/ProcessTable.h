#pragma once

#include <QList>

namespace tavrix::test {

// One process as /proc shows it.
struct ProcessEntry {
    qint64 pid = 0;
    qint64 parent = 0;
    // Exited and not yet collected by its parent.
    bool zombie = false;
    // User and system time of the process and of the children it has collected, to the
    // clock tick.
    double cpuSeconds = 0;
};

// Every process there is now; one that ends while it is read is left out.
QList<ProcessEntry> processTable();

} // namespace tavrix::test
