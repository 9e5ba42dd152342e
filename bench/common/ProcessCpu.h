#pragma once

#include <QtGlobal>

namespace tavrix::bench {

// CPU seconds (user and system) that a process and everything below it have used: the
// live ones, the exited ones not yet collected, and those their parents collected. Read
// from /proc, so to the clock tick (10 ms); 0 when the process is gone.
double processTreeCpuSeconds(qint64 root);
// CPU seconds of this process, all threads.
double ownCpuSeconds();

} // namespace tavrix::bench
