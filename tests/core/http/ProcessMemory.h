#pragma once

#include <QByteArray>
#include <QFile>

// This test process's resident memory from /proc/self/status, in MB: VmRSS now, VmHWM the
// peak since the start or since resetPeak().
namespace process_memory {

inline double statusMb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

inline double residentMb() { return statusMb("VmRSS"); }
inline double peakMb() { return statusMb("VmHWM"); }

// Sets the peak to what is resident now, so that a row measures its own peak; false where
// the kernel does not offer it.
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace process_memory
