#pragma once

#include <QByteArray>
#include <QList>

namespace tavrix::test {

// One process (or thread) as /proc shows it.
struct ProcessEntry {
    qint64 pid = 0;
    qint64 parent = 0;
    QByteArray name;
    // Exited and not yet collected by its parent.
    bool zombie = false;
    // User and system time, to the clock tick: its own, and that of the children it has
    // collected (for a thread: of its whole process).
    double ownSeconds = 0;
    double collectedSeconds = 0;
};

// Every process there is now; one that ends while it is read is left out.
QList<ProcessEntry> processTable();
// Every thread of this process, the same way.
QList<ProcessEntry> ownThreads();

} // namespace tavrix::test
