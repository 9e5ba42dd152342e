#include "support/ProcessTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace tavrix::test {

QList<ProcessEntry> processTable()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    QList<ProcessEntry> table;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ... utime stime cutime cstime": the name may hold spaces,
        // so the fields are counted from the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        double ticks = 0;
        for (int field = 11; field <= 14; ++field)
            ticks += double(fields[field].toLongLong());
        table.append({pid, fields[1].toLongLong(), fields[0] == "Z", ticks / tick});
    }
    return table;
}

} // namespace tavrix::test
