#pragma once

// What the collector tests share: files written for a case, the collectors' parameters
// set around a script, and a folder of tools first on the path that note what ran (an
// awk that runs the awk a test names, a ps).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace tavrix::test::collectors {

inline bool writeFixture(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The script with its parameters set, in the shell that runs it, and unset after it.
inline QString withParameters(const QString &script, const QList<std::pair<QString, QString>> &parameters)
{
    QString before;
    QString after;
    for (const auto &parameter : parameters) {
        before += parameter.first + QStringLiteral("='") + parameter.second + QStringLiteral("'\n");
        after += QStringLiteral("unset ") + parameter.first + u'\n';
    }
    return before + script + after;
}

// The script reading its files below root instead of / .
inline QString rooted(const QString &script, const QString &root)
{
    return withParameters(script, {{QStringLiteral("TAVRIX_MONITOR_ROOT"), root}});
}

// The script with its builtin form turned off: every sample takes the awk form.
inline QString awkForm(const QString &script)
{
    return withParameters(script, {{QStringLiteral("TAVRIX_MONITOR_FORM"), QStringLiteral("awk")}});
}

// The top processes script with its /proc form turned off: every sample takes the ps form.
inline QString psForm(const QString &script)
{
    return withParameters(script, {{QStringLiteral("TAVRIX_MONITOR_FORM"), QStringLiteral("ps")}});
}

// The script listing at most count processes: a function's parameters, so that the shell's
// own stay as they are.
inline QString listing(const QString &script, int count)
{
    return QStringLiteral("tavrix_test_top() {\n") + script + QStringLiteral("}\ntavrix_test_top %1\nunset -f tavrix_test_top\n").arg(count);
}

// The script run with root/bin first on the path: the noting awk and ps of writeTools.
inline QString withTools(const QString &script, const QString &root)
{
    return QStringLiteral("tavrix_test_path=$PATH; PATH='") + root + QStringLiteral("/bin':$PATH\n") + script
         + QStringLiteral("PATH=$tavrix_test_path; unset tavrix_test_path\n");
}

// The awks a test names: Debian's default awk is whichever of them is installed last.
inline const QStringList &awks()
{
    static const QStringList names{QStringLiteral("mawk"), QStringLiteral("gawk"), QStringLiteral("busybox")};
    return names;
}

// The command that runs that awk, empty when it is not installed.
inline QString awkCommand(const QString &awk)
{
    if (awk == QLatin1String("busybox"))
        return QFile::exists(QStringLiteral("/usr/bin/busybox")) ? QStringLiteral("/usr/bin/busybox awk") : QString();
    const QString path = QStringLiteral("/usr/bin/") + awk;
    return QFile::exists(path) ? path : QString();
}

inline bool makeWritableByAll(const QString &file)
{
    return writeFixture(file, QByteArray())
        && QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
}

inline bool writeProgram(const QString &path, const QByteArray &text)
{
    return writeFixture(path, text)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                           | QFile::ExeOther);
}

// No calls noted yet; the account that logs in writes them.
inline bool clearPsCalls(const QString &root)
{
    return makeWritableByAll(root + QStringLiteral("/ps-calls"));
}

// Nothing noted of the awks yet.
inline bool clearAwkEnding(const QString &root)
{
    return makeWritableByAll(root + QStringLiteral("/awk-status")) && makeWritableByAll(root + QStringLiteral("/awk-errors"));
}

// root/bin: an awk that runs the named one (mawk, gawk, busybox) and notes how each call
// ended in root/awk-status (a line each) and what it said in root/awk-errors; a ps that
// notes each call in root/ps-calls and runs procps's ps, or BusyBox's with busyboxTools,
// which also puts BusyBox's readlink on the path.
inline bool writeTools(const QString &root, const QString &awk = QStringLiteral("mawk"), bool busyboxTools = false)
{
    const QString command = awkCommand(awk);
    if (command.isEmpty())
        return false;
    const QByteArray at = root.toUtf8();
    const QByteArray awkWrapper = "#!/bin/sh\n" + command.toUtf8() + " \"$@\" 2>>'" + at + "/awk-errors'\n"
                                                                                           "tavrix_status=$?\necho \"$tavrix_status\" >>'"
                                + at + "/awk-status'\n"
                                       "exit \"$tavrix_status\"\n";
    const QByteArray ps = "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + at + "/ps-calls'\nexec "
                        + (busyboxTools ? QByteArray("/usr/bin/busybox ps") : QByteArray("/usr/bin/ps")) + " \"$@\"\n";
    const QString bin = root + QStringLiteral("/bin/");
    bool ok = writeProgram(bin + QStringLiteral("awk"), awkWrapper) && writeProgram(bin + QStringLiteral("ps"), ps)
           && clearPsCalls(root) && clearAwkEnding(root);
    if (busyboxTools)
        ok = ok && QFile::link(QStringLiteral("/usr/bin/busybox"), bin + QStringLiteral("readlink"));
    return ok;
}

// How many awks ran since the notes were cleared.
inline int awkCalls(const QString &root)
{
    QFile status(root + QStringLiteral("/awk-status"));
    return status.open(QIODevice::ReadOnly) ? int(status.readAll().count('\n')) : -1;
}

// How the first noted awk ended: "status N" and what the awks said.
inline QString awkEnding(const QString &root)
{
    QFile status(root + QStringLiteral("/awk-status"));
    QFile errors(root + QStringLiteral("/awk-errors"));
    QString code = status.open(QIODevice::ReadOnly) ? QString::fromUtf8(status.readLine().trimmed()) : QString();
    if (code.isEmpty())
        code = QStringLiteral("none (awk did not run)");
    const QString said = errors.open(QIODevice::ReadOnly) ? QString::fromUtf8(errors.readAll().trimmed()) : QString();
    return QStringLiteral("status ") + code + (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
}

// Whether the script listed the processes with ps (the ps form), not only asked it a name.
inline bool listedWithPs(const QString &root)
{
    QFile calls(root + QStringLiteral("/ps-calls"));
    if (!calls.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &call : calls.readAll().split('\n'))
        if (call.contains("--sort"))
            return true;
    return false;
}

// A /proc/PID/stat line: the figures the script reads where they stand, the rest plausible.
inline QByteArray statLine(qint64 pid, const QByteArray &name, qint64 ppid, qint64 utime, qint64 stime, qint64 start, qint64 rss,
                           qint64 flags = 4194304)
{
    return QByteArray::number(pid) + " (" + name + ") S " + QByteArray::number(ppid) + " 1 1 0 -1 " + QByteArray::number(flags)
         + " 10 0 0 0 " + QByteArray::number(utime) + ' ' + QByteArray::number(stime) + " 0 0 20 0 1 0 "
         + QByteArray::number(start) + " 1000000 " + QByteArray::number(rss)
         + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

// One fixture process: its stat (none: it went before it was read), command line and program.
// Its statm holds the resident pages of its stat.
struct FixtureProcess {
    qint64 pid;
    QByteArray stat;
    QByteArray cmdline;
    QByteArray exe; // empty: no link (a kernel thread)
};

// A /proc of the given processes: 1000 s since boot at 100 ticks a second, 4 kB pages,
// 1,000,000 kB of memory; the reading shell is 777, started at tick 99990.
inline bool writeProcFixture(const QString &root, const QList<FixtureProcess> &processes)
{
    const QString proc = root + QStringLiteral("/proc/");
    bool ok = writeFixture(proc + QStringLiteral("uptime"), "1000.00 3000.00\n")
           && writeFixture(proc + QStringLiteral("meminfo"), "MemTotal:        1000000 kB\nMemFree:          500000 kB\n")
           && writeFixture(proc + QStringLiteral("self/stat"), statLine(777, "sh", 1, 0, 0, 99990, 100))
           && writeFixture(proc + QStringLiteral("self/smaps"),
                           "55d0c0a00000-55d0c0a28000 r--p 00000000 08:01 1234 /usr/bin/mawk\nSize:                160 kB\n"
                           "KernelPageSize:        4 kB\nMMUPageSize:           4 kB\n")
           && QDir().mkpath(proc + QStringLiteral("self/fd"))
           && QFile::link(QStringLiteral("/dev/null"), proc + QStringLiteral("self/fd/0"));
    for (const FixtureProcess &process : processes) {
        const QString dir = proc + QString::number(process.pid) + u'/';
        // statm's resident pages are stat's.
        const QList<QByteArray> fields = process.stat.mid(process.stat.lastIndexOf(')') + 2).split(' ');
        ok = ok && QDir().mkpath(dir)
          && (process.stat.isEmpty()
              || (writeFixture(dir + QStringLiteral("stat"), process.stat) && fields.size() > 21
                  && writeFixture(dir + QStringLiteral("statm"), "1000 " + fields[21] + " 0 0 0 0 0\n")))
          && writeFixture(dir + QStringLiteral("cmdline"), process.cmdline)
          && (process.exe.isEmpty() || QFile::link(QString::fromUtf8(process.exe), dir + QStringLiteral("exe")));
    }
    return ok;
}

// A /proc of processes that ps would list in an order of their figures, not of their
// folders: names with ")" and blanks, programs as ps shows them, a kernel thread, a process
// of the reading shell (777) left out, one that went before its stat was read.
inline QList<FixtureProcess> busyProcesses()
{
    return {{10, statLine(10, "p10  ", 1, 150, 50, 50000, 2500), QByteArray("/bin/p10\0-x\0", 12), "/usr/bin/p10"},
            {11, statLine(11, "a-rather-long-name", 1, 20000, 10000, 99000, 300000),
             QByteArray("busy\0one\0\0two  spaces\0", 22), "/opt/x y/busy\001\303\251"},
            {12, statLine(12, "x) y (z", 1, 1, 0, 99900, 0), QByteArray("x) y (z\0", 8), "/usr/bin/x) y (z"},
            {14, statLine(14, "kthreadd", 0, 0, 2, 19, 0, 0x00208040), QByteArray(), QByteArray()},
            {15, statLine(15, "awk", 777, 90000, 0, 99990, 10), QByteArray("awk\0", 4), "/usr/bin/mawk"},
            {16, QByteArray(), QByteArray(), QByteArray()},
            {20, statLine(20, "tie-b", 1, 0, 0, 70000, 1), QByteArray("tie-b\0", 6), "/usr/bin/sleep"},
            {100, statLine(100, "tie-a", 1, 0, 0, 60000, 1), QByteArray("tie-a\0", 6), "/usr/bin/sleep"}};
}

// The rows the top processes script prints for busyProcesses, the busiest first.
inline QList<QByteArray> busyRows()
{
    return {
        "{\"pid\":11,\"name\":\"a-rather-long-n\",\"cpu\":3000.0,\"mem\":99.9,\"mem_usage\":1200000,"
        "\"cmd\":\"busy one two spaces\",\"exe\":\"/opt/x y/busy.??\"}",
        "{\"pid\":12,\"name\":\"x) y (z\",\"cpu\":1.0,\"mem\":0.0,\"mem_usage\":0,\"cmd\":\"x) y (z\","
        "\"exe\":\"/usr/bin/x) y (z\"}",
        "{\"pid\":10,\"name\":\"p10\",\"cpu\":0.4,\"mem\":1.0,\"mem_usage\":10000,\"cmd\":\"/bin/p10 -x\","
        "\"exe\":\"/usr/bin/p10\"}",
        "{\"pid\":14,\"name\":\"kthreadd\",\"cpu\":0.0,\"mem\":0.0,\"mem_usage\":0,\"cmd\":\"null\",\"exe\":\"null\"}",
        "{\"pid\":20,\"name\":\"tie-b\",\"cpu\":0.0,\"mem\":0.0,\"mem_usage\":4,\"cmd\":\"tie-b\",\"exe\":\"/usr/bin/sleep\"}",
        "{\"pid\":100,\"name\":\"tie-a\",\"cpu\":0.0,\"mem\":0.0,\"mem_usage\":4,\"cmd\":\"tie-a\",\"exe\":\"/usr/bin/sleep\"}"};
}

} // namespace tavrix::test::collectors
