#include "common/ProcessCpu.h"

#include "support/ProcessTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <map>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace tavrix::bench {

namespace {

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

double usageSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
        if (all[pid].zombie)
            return std::nullopt;
        total += all[pid].cpuSeconds;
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
    if (!exceptThreadsNamed)
        return usageSeconds(RUSAGE_SELF);
    // Counted thread by thread, the others left out: what a thread of theirs used would
    // stay in the process's total after it ended. A thread of ours that ends takes its
    // share along; those measured run throughout.
    const double tick = double(sysconf(_SC_CLK_TCK));
    double seconds = 0;
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open || text.mid(open + 1, close - open - 1) == exceptThreadsNamed)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / tick;
    }
    return seconds;
}

} // namespace tavrix::bench
