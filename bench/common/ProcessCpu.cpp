#include "common/ProcessCpu.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace tavrix::bench {

namespace {

struct ProcessTimes {
    qint64 parent = 0;
    double seconds = 0;
};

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

} // namespace

double processTreeCpuSeconds(qint64 root)
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::map<qint64, ProcessTimes> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ... utime stime cutime cstime": the name may hold spaces.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        double ticks = 0;
        for (int field = 11; field <= 14; ++field)
            ticks += double(fields[field].toLongLong());
        all[pid] = {fields[1].toLongLong(), ticks / tick};
    }
    if (!all.contains(root))
        return 0;
    std::map<qint64, std::vector<qint64>> children;
    for (const auto &[pid, times] : all)
        children[times.parent].push_back(pid);
    double total = 0;
    std::vector<qint64> pending{root};
    while (!pending.empty()) {
        const qint64 pid = pending.back();
        pending.pop_back();
        total += all[pid].seconds;
        for (const qint64 child : children[pid])
            pending.push_back(child);
    }
    return total;
}

double ownCpuSeconds()
{
    return usageSeconds(RUSAGE_SELF);
}

} // namespace tavrix::bench
