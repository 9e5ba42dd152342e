#pragma once

#include <QList>

namespace tavrix::bench {

// CPU seconds (user and system) that a process and everything below it have used: the
// live ones and those their parents collected (after waiting, up to 2 s, for exited ones
// to be collected). Read from /proc, so to the clock tick (10 ms); 0 when the process
// is gone.
double processTreeCpuSeconds(qint64 root);
// The processes whose parent is the given one.
QList<qint64> childProcesses(qint64 parent);
// CPU seconds of this process's threads but those of that name.
double ownCpuSeconds(const char *exceptThreadsNamed);

} // namespace tavrix::bench
