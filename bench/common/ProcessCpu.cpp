#include "common/ProcessCpu.h"

#include "support/ProcessTable.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <map>
#include <optional>
#include <vector>

namespace tavrix::bench {

namespace {

// The tree's sum, or nothing while a process in it has exited and is not collected yet:
// the kernel shows such a process's use nowhere until its parent has collected it.
std::optional<double> settledTreeSeconds(qint64 root)
{
    std::map<qint64, test::ProcessEntry> all;
    std::map<qint64, std::vector<qint64>> children;
    for (const test::ProcessEntry &process : test::processTable()) {
        all[process.pid] = process;
        children[process.parent].push_back(process.pid);
    }
    if (!all.contains(root))
        return 0.0;
    double total = 0;
    std::vector<qint64> pending{root};
    while (!pending.empty()) {
        const qint64 pid = pending.back();
        pending.pop_back();
        const test::ProcessEntry &process = all[pid];
        if (process.zombie)
            return std::nullopt;
        total += process.ownSeconds + process.collectedSeconds;
        for (const qint64 child : children[pid])
            pending.push_back(child);
    }
    return total;
}

} // namespace

double processTreeCpuSeconds(qint64 root)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (const std::optional<double> seconds = settledTreeSeconds(root))
            return *seconds;
        if (waited.elapsed() > 2000)
            return 0;
        QThread::usleep(500);
    }
}

QList<qint64> childProcesses(qint64 parent)
{
    QList<qint64> found;
    for (const test::ProcessEntry &process : test::processTable()) {
        if (process.parent == parent)
            found.push_back(process.pid);
    }
    return found;
}

double ownCpuSeconds(const char *exceptThreadsNamed)
{
    // Counted thread by thread, the others left out: what a thread of theirs used would
    // stay in the process's total after it ended. A thread of ours that ends takes its
    // share along; those measured run throughout.
    double seconds = 0;
    for (const test::ProcessEntry &thread : test::ownThreads()) {
        if (thread.name != exceptThreadsNamed)
            seconds += thread.ownSeconds;
    }
    return seconds;
}

} // namespace tavrix::bench
