#include "support/ProcessTable.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace tavrix::test {

namespace {

// The entries of a folder of /proc whose names are ids, each read from its "stat".
QList<ProcessEntry> readStats(const QString &folder)
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    QList<ProcessEntry> table;
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isId = false;
        const qint64 id = entry.toLongLong(&isId);
        if (!isId)
            continue;
        QFile stat(folder + u'/' + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "id (name) state ppid ... utime stime cutime cstime": the name may hold spaces
        // and parentheses, so the fields are counted from the last ')'.
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 15)
            continue;
        ProcessEntry process;
        process.pid = id;
        process.parent = fields[1].toLongLong();
        process.name = text.mid(open + 1, close - open - 1);
        process.zombie = fields[0] == "Z";
        process.ownSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / tick;
        process.collectedSeconds = double(fields[13].toLongLong() + fields[14].toLongLong()) / tick;
        table.append(process);
    }
    return table;
}

} // namespace

QList<ProcessEntry> processTable()
{
    return readStats(QStringLiteral("/proc"));
}

QList<ProcessEntry> ownThreads()
{
    return readStats(QStringLiteral("/proc/self/task"));
}

} // namespace tavrix::test
