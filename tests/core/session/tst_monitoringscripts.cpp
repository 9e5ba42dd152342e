// The sampling scripts against a real sshd, on fixed copies of the /proc and /sys files
// they read: the shell's builtin form prints byte for byte what the awk form prints on the
// same input, through the connection's plain shell (dash) and through an exec channel
// (the account's bash), for ordinary and hostile names; the top processes read from /proc
// as the ps form lists the same processes, and the ps form taken whenever /proc is not as
// expected; every collector under dash, bash and BusyBox ash with mawk, GNU awk and
// BusyBox awk; and the CPU figures a tab computes from two readings, against what the
// two-reading awk script printed.
//
// The scripts are the program's own texts. A run chooses its variant through the scripts'
// parameters (TAVRIX_MONITOR_ROOT, TAVRIX_MONITOR_FORM, the first argument) and through
// the tools first on its path: an awk that notes each call and runs the awk the test
// names, a ps that notes each call. Each test checks from those notes that the variant it
// asked for is the one that ran.

#include "core/session/MonitoringRecords.h"
#include "core/session/TermMonitor.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/SshTestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>

using namespace tavrix;
using namespace tavrix::test;
using Collector = TermMonitor::Collector;

namespace {

constexpr int ScriptTimeoutMs = 60000;

// The CPU script of before, two readings three seconds apart and awk doing the
// arithmetic: the reference for the figures the tab now computes itself.
const char TwoReadingCpuScript[] =
    "LC_ALL=C; export LC_ALL\n"
    "tavrix_cpu_first=\n"
    "while read -r tavrix_cpu_line; do\n"
    "  case $tavrix_cpu_line in\n"
    "  'cpu '*|cpu[0-9]*) tavrix_cpu_first=\"$tavrix_cpu_first$tavrix_cpu_line\n\" ;;\n"
    "  *) break ;;\n"
    "  esac\n"
    "done <\"$TAVRIX_MONITOR_ROOT/proc/stat\"\n"
    "sleep 3\n"
    "exec mawk -v tavrix_cpu_first=\"$tavrix_cpu_first\" '\n"
    "BEGIN {\n"
    "  lines = 0\n"
    "  split(\"user nice system idle iowait irq softirq steal guest guest_nice\", names, \" \")\n"
    "  count = split(tavrix_cpu_first, first, \"\\n\")\n"
    "  for (r = 1; r <= count; r++) {\n"
    "    if (first[r] !~ /^cpu[0-9]* /) continue\n"
    "    split(first[r], field, \" \")\n"
    "    lines++; name[lines] = field[1]\n"
    "    for (k = 1; k <= 10; k++) before[lines, k] = field[k + 1] + 0\n"
    "  }\n"
    "}\n"
    "/^cpu[0-9]* / { row++; if (row > lines) next; for (k = 1; k <= 10; k++) after[row, k] = $(k + 1) + 0; seen[row] = 1; next }\n"
    "{ exit }\n"
    "END {\n"
    "  printf \"{\\\"cpu\\\":[\"\n"
    "  n = 0\n"
    "  for (r = 1; r <= lines; r++) {\n"
    "    if (!(r in seen)) continue\n"
    "    total = 0\n"
    "    for (k = 1; k <= 10; k++) { d[k] = after[r, k] - before[r, k]; total += d[k] }\n"
    "    if (total == 0) continue\n"
    "    active = total - d[4] - d[5]\n"
    "    if (n++) printf \",\"\n"
    "    printf \"{\\\"name\\\":\\\"%s\\\",\\\"total\\\":%d\", name[r], int(100 * active / total)\n"
    "    for (k = 1; k <= 10; k++) printf \",\\\"%s\\\":%d\", names[k], int(100 * d[k] / total)\n"
    "    printf \"}\"\n"
    "  }\n"
    "  print \"]}\"\n"
    "}' \"$TAVRIX_MONITOR_ROOT/proc/stat\"\n";

bool writeFixture(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The script with its parameters set, in the shell that runs it, and unset after it.
QString withParameters(const QString &script, const QList<std::pair<QString, QString>> &parameters)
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
QString rooted(const QString &script, const QString &root)
{
    return withParameters(script, {{QStringLiteral("TAVRIX_MONITOR_ROOT"), root}});
}

// The script with its builtin form turned off: every sample takes the awk form.
QString awkForm(const QString &script)
{
    return withParameters(script, {{QStringLiteral("TAVRIX_MONITOR_FORM"), QStringLiteral("awk")}});
}

TermMonitor::CpuReading cpuReading(const QByteArray &text)
{
    const Result<TermMonitor::CpuReading> reading = TermMonitor::readCpu(text);
    return reading ? reading.value() : TermMonitor::CpuReading{};
}

CpuData cpuRow(const char *name, std::array<int, 10> figures)
{
    CpuData row;
    row.name = QLatin1String(name);
    row.total = figures[0];
    row.user = figures[1];
    row.system = figures[2];
    row.idle = figures[3];
    row.iowait = figures[4];
    row.irq = figures[5];
    row.softirq = figures[6];
    row.steal = figures[7];
    row.guest = figures[8];
    row.guestNice = figures[9];
    return row;
}


// The top processes script with its /proc form turned off: every sample takes the ps form.
QString psForm(const QString &script)
{
    return withParameters(script, {{QStringLiteral("TAVRIX_MONITOR_FORM"), QStringLiteral("ps")}});
}

// The script listing at most count processes: a function's parameters, so that the shell's
// own stay as they are.
QString listing(const QString &script, int count)
{
    return QStringLiteral("tavrix_test_top() {\n") + script + QStringLiteral("}\ntavrix_test_top %1\nunset -f tavrix_test_top\n").arg(count);
}

// The script run with root/bin first on the path: the noting awk and ps of writeTools.
QString withTools(const QString &script, const QString &root)
{
    return QStringLiteral("tavrix_test_path=$PATH; PATH='") + root + QStringLiteral("/bin':$PATH\n") + script
           + QStringLiteral("PATH=$tavrix_test_path; unset tavrix_test_path\n");
}

// The awks a test names: Debian's default awk is whichever of them is installed last.
const QStringList &awks()
{
    static const QStringList names{QStringLiteral("mawk"), QStringLiteral("gawk"), QStringLiteral("busybox")};
    return names;
}

// The command that runs that awk, empty when it is not installed.
QString awkCommand(const QString &awk)
{
    if (awk == QLatin1String("busybox"))
        return QFile::exists(QStringLiteral("/usr/bin/busybox")) ? QStringLiteral("/usr/bin/busybox awk") : QString();
    const QString path = QStringLiteral("/usr/bin/") + awk;
    return QFile::exists(path) ? path : QString();
}

bool makeWritableByAll(const QString &file)
{
    return writeFixture(file, QByteArray())
           && QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
}

bool writeProgram(const QString &path, const QByteArray &text)
{
    return writeFixture(path, text)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther);
}

// No calls noted yet; the account that logs in writes them.
bool clearPsCalls(const QString &root)
{
    return makeWritableByAll(root + QStringLiteral("/ps-calls"));
}

// Nothing noted of the awks yet.
bool clearAwkEnding(const QString &root)
{
    return makeWritableByAll(root + QStringLiteral("/awk-status")) && makeWritableByAll(root + QStringLiteral("/awk-errors"));
}

// root/bin: an awk that runs the named one (mawk, gawk, busybox) and notes how each call
// ended in root/awk-status (a line each) and what it said in root/awk-errors; a ps that
// notes each call in root/ps-calls and runs procps's ps, or BusyBox's with busyboxTools,
// which also puts BusyBox's readlink on the path.
bool writeTools(const QString &root, const QString &awk = QStringLiteral("mawk"), bool busyboxTools = false)
{
    const QString command = awkCommand(awk);
    if (command.isEmpty())
        return false;
    const QByteArray at = root.toUtf8();
    const QByteArray awkWrapper = "#!/bin/sh\n" + command.toUtf8() + " \"$@\" 2>>'" + at + "/awk-errors'\n"
                                  "tavrix_status=$?\necho \"$tavrix_status\" >>'" + at + "/awk-status'\n"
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
int awkCalls(const QString &root)
{
    QFile status(root + QStringLiteral("/awk-status"));
    return status.open(QIODevice::ReadOnly) ? int(status.readAll().count('\n')) : -1;
}

// How the first noted awk ended: "status N" and what the awks said.
QString awkEnding(const QString &root)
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
bool listedWithPs(const QString &root)
{
    QFile calls(root + QStringLiteral("/ps-calls"));
    if (!calls.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &call : calls.readAll().split('\n'))
        if (call.contains("--sort"))
            return true;
    return false;
}

// The rows of the listed processes by pid, and the order in which those of pids come.
struct ListedRows {
    QMap<qint64, QJsonObject> rows;
    QList<qint64> order;
    friend bool operator==(const ListedRows &, const ListedRows &) = default;
};

ListedRows listedRows(const QByteArray &output, const QList<qint64> &pids)
{
    ListedRows listed;
    for (const QJsonValue &value : QJsonDocument::fromJson(output).object().value(QStringLiteral("top_processes")).toArray()) {
        const QJsonObject row = value.toObject();
        const qint64 pid = row.value(QStringLiteral("pid")).toInteger();
        if (!pids.contains(pid))
            continue;
        listed.rows.insert(pid, row);
        listed.order.append(pid);
    }
    return listed;
}

// utime + stime of a local process, from its stat after the last ")".
qint64 cpuTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// A /proc/PID/stat line: the figures the script reads where they stand, the rest plausible.
QByteArray statLine(qint64 pid, const QByteArray &name, qint64 ppid, qint64 utime, qint64 stime, qint64 start, qint64 rss,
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
bool writeProcFixture(const QString &root, const QList<FixtureProcess> &processes)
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
QList<FixtureProcess> busyProcesses()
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
QList<QByteArray> busyRows()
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

} // namespace

class TestMonitoringScripts : public QObject {
    Q_OBJECT

    SshdPeer peer;
    std::unique_ptr<SshConnection> connection;
    std::unique_ptr<SshCommandRunner> runner;
    int fixtures = 0;

    // A new folder for one case's files, with the tools of writeTools (mawk unless told).
    QString fixtureRoot(const QString &awk = QStringLiteral("mawk"), bool busyboxTools = false)
    {
        const QString root = peer.scratchDir() + QStringLiteral("/monitor-%1").arg(++fixtures);
        QDir(root).removeRecursively();
        return QDir().mkpath(root) && writeTools(root, awk, busyboxTools) ? root : QString();
    }

    // The output of the command in the runner's plain shell itself, as the tab runs the
    // scripts; empty when it failed or left the shell otherwise than it found it: another
    // shell (it ended the shell), other parameters, options or IFS.
    std::optional<QByteArray> once(const QString &command)
    {
        const auto inShell = [this](const QString &text) {
            return await(runner->run(text, SshCommandRunner::Lane::InTurn, {}, SshCommandRunner::Scope::Shell),
                         ScriptTimeoutMs);
        };
        const QString probe = QStringLiteral("printf '%s|%s|%s|%s' \"$$\" \"$#:$*\" \"$-\" \"${IFS-unset}\"");
        const auto before = inShell(probe);
        const auto shell = inShell(command);
        const auto after = inShell(probe);
        if (!before || !before->ok() || !shell || !shell->ok() || !after || !after->ok()) {
            qWarning() << "a run failed";
            return std::nullopt;
        }
        if (before->value().output != after->value().output) {
            qWarning() << "the shell changed:" << before->value().output << after->value().output;
            return std::nullopt;
        }
        return shell->value().output;
    }

    // The output of the command in the runner's plain shell and through a channel of its
    // own (the account's login shell); empty when the two differ or a run failed.
    std::optional<QByteArray> output(const QString &command)
    {
        const std::optional<QByteArray> shell = once(command);
        const auto channel = await(connection->exec(command, SshStderr::Drop), ScriptTimeoutMs);
        if (!shell || !channel || !channel->ok()) {
            qWarning() << "a run failed";
            return std::nullopt;
        }
        if (*shell != channel->value().output) {
            qWarning() << "sh and the login shell differ:" << *shell << channel->value().output;
            return std::nullopt;
        }
        return shell;
    }

    // The builtin form's output, checked to be the awk form's output on the same input,
    // with the tools of root; empty also when the awk form ran no awk.
    std::optional<QByteArray> sameAsAwk(const QString &script, const QString &root)
    {
        const std::optional<QByteArray> builtin = output(withTools(script, root));
        if (!clearAwkEnding(root))
            return std::nullopt;
        const std::optional<QByteArray> awk = output(withTools(awkForm(script), root));
        if (!builtin || !awk)
            return std::nullopt;
        if (awkCalls(root) < 2) {
            qWarning() << "the awk form ran no awk, through the runner's shell and the login shell:" << awkCalls(root);
            return std::nullopt;
        }
        if (*builtin != *awk) {
            qWarning().noquote() << "builtin:" << *builtin << "\nawk:" << *awk;
            return std::nullopt;
        }
        return builtin;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        connection = connectTo(passwordOptions(peer));
        QVERIFY(connection);
        runner = std::make_unique<SshCommandRunner>(*connection);
    }
    void cleanupTestCase()
    {
        runner.reset();
        connection.reset();
        peer.stop();
    }

    void network_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("plain") << QStringList{QStringLiteral("eth0"), QStringLiteral("lo"), QStringLiteral("veth"),
                                              QStringLiteral("vethab12"), QStringLiteral("docker0"),
                                              QStringLiteral("br-1.2:x@y+z_")}
                               << QStringList{QStringLiteral("br-1.2:x@y+z_"), QStringLiteral("eth0"),
                                              QStringLiteral("vethab12")};
        QTest::newRow("none") << QStringList{QStringLiteral("lo")} << QStringList{};
        QTest::newRow("quote and backslash")
            << QStringList{QStringLiteral("eth0"), QStringLiteral("we\"ird"), QStringLiteral("back\\slash")}
            << QStringList{QStringLiteral("back\\slash"), QStringLiteral("eth0"), QStringLiteral("we\"ird")};
        QTest::newRow("shell characters")
            << QStringList{QStringLiteral("a$b"), QStringLiteral("c`d`"), QStringLiteral("e*f"), QStringLiteral("g'h")}
            << QStringList{QStringLiteral("a$b"), QStringLiteral("c`d`"), QStringLiteral("e*f"), QStringLiteral("g'h")};
        QTest::newRow("blank, tab, newline, UTF-8")
            << QStringList{QStringLiteral("s p"), QStringLiteral("t\tb"), QStringLiteral("n\nl"), QStringLiteral("wé")}
            << QStringList{QStringLiteral("n\nl"), QStringLiteral("s p"), QStringLiteral("t\tb"), QStringLiteral("wé")};
    }

    // Every interface but the three left out, in the shell's order, with its counters; a
    // counter that is missing or not a number is 0.
    void network()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, reported);
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sys/class/net")));
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString dir = root + QStringLiteral("/sys/class/net/") + names[i] + QStringLiteral("/statistics/");
            QVERIFY(writeFixture(dir + QStringLiteral("rx_bytes"), i == 0 ? QByteArray("junk\n") : QByteArray::number(100 + i) + '\n'));
            if (i != 1)
                QVERIFY(writeFixture(dir + QStringLiteral("tx_bytes"), QByteArray("9223372036854775807\n")));
        }
        const std::optional<QByteArray> printed = sameAsAwk(rooted(TermMonitor::script(Collector::Network), root), root);
        QVERIFY(printed);
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(*printed, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, printed->constData());
        const NetworkStatModel model = NetworkStatModel::fromJson(json.object());
        QStringList interfaces;
        for (const NetworkStat &stat : model.networkStat) {
            interfaces.append(stat.interface.value_or(QString()));
            const qsizetype i = names.indexOf(interfaces.last());
            QCOMPARE(stat.rxBytes.value_or(-1), i == 0 ? 0 : 100 + i);
            QCOMPARE(stat.txBytes.value_or(-1), i == 1 ? 0 : Q_INT64_C(9223372036854775807));
        }
        QCOMPARE(interfaces, reported);
    }

    void memory_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray full = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    9000000 kB\n"
                                "Buffers:          200000 kB\nCached:          3000000 kB\nSwapCached:            0 kB\n"
                                "Active:          5000000 kB\nSwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n"
                                "Zswap:                 0 kB\n";
        QTest::newRow("all lines") << full
                                   << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1000000,\"used\":11800000,"
                                                 "\"buffcache\":3200000,\"swapTotal\":2000000,\"swapUsed\":500000,"
                                                 "\"swapFree\":1500000}}\n");
        QTest::newRow("no Buffers line")
            << QByteArray(full).replace("Buffers:          200000 kB\n", "")
            << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1000000,\"used\":12000000,\"buffcache\":3000000,"
                          "\"swapTotal\":2000000,\"swapUsed\":500000,\"swapFree\":1500000}}\n");
        QTest::newRow("no swap lines")
            << QByteArray("MemTotal: 100 kB\nMemFree: 200 kB\nBuffers: 0 kB\nCached: 1 kB\n")
            << QByteArray("{\"memory\":{\"total\":100,\"free\":200,\"used\":-101,\"buffcache\":1,\"swapTotal\":0,"
                          "\"swapUsed\":0,\"swapFree\":0}}\n");
        // Forms the builtin arithmetic would read otherwise than awk: the awk form answers.
        QTest::newRow("leading zero") << QByteArray(full).replace("Cached:          3000000", "Cached:          0003000")
                                      << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1000000,\"used\":14797000,"
                                                    "\"buffcache\":203000,\"swapTotal\":2000000,\"swapUsed\":500000,"
                                                    "\"swapFree\":1500000}}\n");
        QTest::newRow("not a number") << QByteArray(full).replace("MemFree:         1000000", "MemFree:         1x")
                                      << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1,\"used\":12799999,"
                                                    "\"buffcache\":3200000,\"swapTotal\":2000000,\"swapUsed\":500000,"
                                                    "\"swapFree\":1500000}}\n");
        QTest::newRow("twice") << QByteArray("MemTotal: 5 kB\nMemTotal: 7 kB\n")
                               << QByteArray("{\"memory\":{\"total\":7,\"free\":0,\"used\":7,\"buffcache\":0,"
                                             "\"swapTotal\":0,\"swapUsed\":0,\"swapFree\":0}}\n");
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("{\"memory\":{\"total\":0,\"free\":0,\"used\":0,\"buffcache\":0,"
                                             "\"swapTotal\":0,\"swapUsed\":0,\"swapFree\":0}}\n");
    }

    void memory()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(QByteArray, expected);
        const QString root = fixtureRoot();
        QVERIFY(writeFixture(root + QStringLiteral("/proc/meminfo"), meminfo));
        const std::optional<QByteArray> printed = sameAsAwk(rooted(TermMonitor::script(Collector::Memory), root), root);
        QVERIFY(printed);
        QCOMPARE(*printed, expected);
    }

    // The live files give the same through both forms too (the figures move meanwhile).
    void liveFiles()
    {
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        // The counters move between two runs: the interfaces are compared.
        const auto interfaces = [this, &root](const QString &script) {
            QStringList names;
            const std::optional<QByteArray> printed = once(withTools(script, root));
            for (const NetworkStat &stat :
                 NetworkStatModel::fromJson(QJsonDocument::fromJson(printed.value_or(QByteArray())).object()).networkStat)
                names.append(stat.interface.value_or(QString()));
            return names;
        };
        const QStringList builtin = interfaces(TermMonitor::script(Collector::Network));
        QVERIFY(!builtin.isEmpty());
        QVERIFY(clearAwkEnding(root));
        QCOMPARE(builtin, interfaces(awkForm(TermMonitor::script(Collector::Network))));
        QCOMPARE(awkCalls(root), 1);
        const std::optional<QByteArray> uptime = once(withTools(TermMonitor::script(Collector::RunTime), root));
        const std::optional<QByteArray> awkUptime = once(QStringLiteral("mawk '{print int($1)}' /proc/uptime"));
        QVERIFY(uptime && awkUptime);
        // A second may pass between the two.
        QVERIFY2(qAbs(uptime->trimmed().toLongLong() - awkUptime->trimmed().toLongLong()) <= 1, uptime->constData());
        QVERIFY(uptime->endsWith('\n') && uptime->trimmed().toLongLong() > 0);
    }

    void uptime_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fraction") << QByteArray("350735.92 2790123.45\n") << QByteArray("350735\n");
        QTest::newRow("whole") << QByteArray("59\n") << QByteArray("59\n");
        QTest::newRow("zero") << QByteArray("0.99 1.00\n") << QByteArray("0\n");
        QTest::newRow("leading zero") << QByteArray("007.5 1\n") << QByteArray("7\n");
        QTest::newRow("not a number") << QByteArray("x 1\n") << QByteArray("0\n");
    }

    // The whole seconds, as awk's int() gave them.
    void uptime()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        const QString root = fixtureRoot();
        QVERIFY(writeFixture(root + QStringLiteral("/proc/uptime"), file));
        const std::optional<QByteArray> printed = sameAsAwk(rooted(TermMonitor::script(Collector::RunTime), root), root);
        QVERIFY(printed);
        QCOMPARE(*printed, expected);
    }

    void disk_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("mounts");
        const QByteArray header = "Filesystem     Type  1K-blocks  Avail Use% Mounted on\n";
        QTest::newRow("plain") << header + "/dev/vda1      ext4   264212084 80850192  20% /\n"
                                           "devtmpfs       devtmpfs 12332120 12332120   0% /dev\n"
                               << QStringList{QStringLiteral("/"), QStringLiteral("/dev")};
        QTest::newRow("blanks in the mount point")
            << header + "/dev/sdb1      ext4       1000    505  50% /media/u/My Disk\n"
                        "/dev/sdb2      ext4       1000    505  50% /media/u/two  blanks and one after \n"
            << QStringList{QStringLiteral("/media/u/My Disk"), QStringLiteral("/media/u/two  blanks and one after ")};
        QTest::newRow("shell characters")
            << header + "/dev/sdb3      ext4       1000    505  50% /m*nt/[x]\n"
                        "/dev/sdb4      ext4       1000    505  50% /a$b`c`'d\n"
            << QStringList{QStringLiteral("/m*nt/[x]"), QStringLiteral("/a$b`c`'d")};
        QTest::newRow("short and empty lines")
            << header + "short line\n\n/dev/sdb5 ext4 1 2 3% /x\n"
            << QStringList{QStringLiteral("/x")};
        QTest::newRow("quote and backslash")
            << header + "/dev/sdb1      ext4       1000    505  50% /media/u/My Disk\n"
                        "/dev/sdc1      vfat       2048   1024  50% /mnt/q\"x\\y\n"
            << QStringList{QStringLiteral("/media/u/My Disk"), QStringLiteral("/mnt/q\"x\\y")};
        QTest::newRow("tab and UTF-8")
            << header + "/dev/sdc2      vfat       2048   1024  50% /mnt/t\tb\n/dev/sdc3 vfat 1 1 1% /mnt/wé\n"
            << QStringList{QStringLiteral("/mnt/t\tb"), QStringLiteral("/mnt/wé")};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
    }

    // The six fields of every df line after the header; the mount point is the rest of
    // the line, blanks and all.
    void disk()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, mounts);
        const QString root = fixtureRoot();
        QVERIFY(writeFixture(root + QStringLiteral("/lines"), lines));
        // The stand-in df comes first on the path, with the tools.
        QVERIFY(writeProgram(root + QStringLiteral("/bin/df"), "#!/bin/sh\ncat '" + root.toUtf8() + "/lines'\n"));
        const std::optional<QByteArray> printed = sameAsAwk(TermMonitor::script(Collector::Disk), root);
        QVERIFY(printed);
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(*printed, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, printed->constData());
        const FileSystemData disks = FileSystemData::fromJson(json.object());
        QStringList seen;
        for (const FileSystemInfo &disk : disks.fsSize)
            seen.append(disk.mount);
        QCOMPARE(seen, mounts);
    }

    // Every process listed has the name ps's "comm" column gave: the first 15 characters
    // of what ps shows, also for names ps shows otherwise than they are.
    void processNamesAsPsShowsThem()
    {
        const QStringList names{QStringLiteral("q\001b \u00e9"), QStringLiteral("n\nl"), QStringLiteral("t\tx "),
                                QStringLiteral("a \"b\\c"), QStringLiteral("plain-name")};
        std::vector<std::unique_ptr<QProcess>> running;
        for (const QString &name : names) {
            const QString program = peer.scratchDir() + u'/' + name;
            QFile::remove(program);
            QVERIFY(QFile::copy(QStringLiteral("/usr/bin/sleep"), program));
            auto process = std::make_unique<QProcess>();
            process->start(program, {QStringLiteral("60")});
            QVERIFY(process->waitForStarted());
            running.push_back(std::move(process));
        }
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        // Every process, not the eight busiest.
        const auto listed = await(connection->exec(QStringLiteral("set -- 100000\n")
                                                       + withTools(TermMonitor::script(Collector::TopProcesses), root),
                                                   SshStderr::Drop),
                                  ScriptTimeoutMs);
        QVERIFY(listed && listed->ok());
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(listed->value().output).object());
        QVERIFY2(top, listed->value().output.left(200).constData());
        for (const auto &process : running) {
            const qint64 pid = process->processId();
            const auto shown = await(connection->exec(QStringLiteral("LC_ALL=C ps -p %1 -o comm=").arg(pid), SshStderr::Drop),
                                     ScriptTimeoutMs);
            QVERIFY(shown && shown->ok());
            const QString expected = QString::fromUtf8(shown->value().output).chopped(1).left(15).trimmed();
            bool found = false;
            for (const TopProcess &row : top->topProcesses) {
                if (row.pid == pid) {
                    found = true;
                    QCOMPARE(row.name, expected);
                }
            }
            QVERIFY2(found, qPrintable(QString::number(pid)));
            process->kill();
            process->waitForFinished();
        }
    }

    // The /proc form's rows are the ps form's for the same processes: a name with ")",
    // blanks and a line break (and its program), two idle processes whose figures tie, one
    // with CPU time (stopped, so that its figure only falls), a kernel thread. The figures
    // move with time: the /proc form runs between two ps form runs that agree.
    void topProcessesAsPs()
    {
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        // Every process this test starts ends with it, however it ends.
        struct Started {
            QList<qint64> pids;
            ~Started()
            {
                for (const qint64 pid : pids)
                    ::kill(pid_t(pid), SIGKILL);
            }
        } started;
        std::vector<std::unique_ptr<QProcess>> running;
        const auto start = [&](const QString &program, const QStringList &arguments) {
            auto process = std::make_unique<QProcess>();
            process->start(program, arguments);
            const qint64 pid = process->waitForStarted() ? process->processId() : -1;
            running.push_back(std::move(process));
            started.pids.append(pid);
            return pid;
        };
        // The account's own process, so that its program can be read; this test's are not.
        const QString odd = peer.scratchDir() + QStringLiteral("/a) b\nc");
        QFile::remove(odd);
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/sleep"), odd));
        const auto launched = await(connection->exec(QStringLiteral("'%1' 60 </dev/null >/dev/null 2>&1 & echo $!").arg(odd),
                                                     SshStderr::Drop),
                                    ScriptTimeoutMs);
        QVERIFY(launched && launched->ok());
        const qint64 own = launched->value().output.trimmed().toLongLong();
        QVERIFY(own > 0);
        started.pids.append(own);
        QList<qint64> pids{own, start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("60")}),
                           start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("60")})};
        const qint64 busy = start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        pids.append(busy);
        QVERIFY(!pids.contains(-1));
        QTRY_VERIFY_WITH_TIMEOUT(cpuTicks(busy) >= 20, 60000);
        QCOMPARE(::kill(pid_t(busy), SIGSTOP), 0);
        // The first kernel thread there is, if this machine shows any.
        qint64 kernelThread = -1;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            bool number = false;
            entry.toLongLong(&number);
            if (!number || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 6 && (fields[6].toULongLong() & 0x00200000)) {
                kernelThread = entry.toLongLong();
                pids.append(kernelThread);
                break;
            }
        }
        if (kernelThread < 0)
            qInfo("no kernel thread is shown here");

        // A process of the machine's own that ends between awk's opening its file and
        // reading it fails that one sample over to ps, rightly: mawk ends on the read
        // error with status 2, and the sample is taken again. Every other reason (one of
        // the script's own checks, or awk's own limits) is one a sound machine never
        // meets, once or always.
        const QString top = listing(TermMonitor::script(Collector::TopProcesses), 100000);
        std::optional<QByteArray> fresh;
        std::optional<ListedRows> before;
        bool stable = false;
        QStringList fallbacks;
        for (int attempt = 0; attempt < 40 && !stable; ++attempt) {
            QVERIFY(clearPsCalls(root));
            const std::optional<QByteArray> first = once(withTools(psForm(top), root));
            QVERIFY2(listedWithPs(root), "the ps form did not list with ps");
            QVERIFY(clearPsCalls(root));
            QVERIFY(clearAwkEnding(root));
            fresh = once(withTools(top, root));
            QVERIFY(first && fresh);
            QVERIFY2(awkCalls(root) > 0, "the sample ran no awk of the test's path");
            if (listedWithPs(root)) {
                const QString ending = awkEnding(root);
                QVERIFY2(ending.startsWith(QStringLiteral("status 2:")) && ending.contains(QStringLiteral("read error")),
                         qPrintable(QStringLiteral("the /proc form fell back to ps: ") + ending));
                fallbacks.append(ending);
                continue;
            }
            const std::optional<QByteArray> last = once(withTools(psForm(top), root));
            QVERIFY(last);
            before = listedRows(*first, pids);
            stable = *before == listedRows(*last, pids);
        }
        if (!fallbacks.isEmpty())
            qInfo() << "the /proc form fell back to ps in" << fallbacks.size() << "samples:" << fallbacks;
        QVERIFY2(stable, qPrintable(QStringLiteral("the ps form never gave the same rows twice in a row around a "
                                                   "/proc form sample (%1 samples fell back to ps)")
                                        .arg(fallbacks.size())));
        QCOMPARE(before->rows.size(), pids.size());
        const ListedRows listed = listedRows(*fresh, pids);
        QCOMPARE(listed.order, before->order);
        for (const qint64 pid : pids)
            QCOMPARE(listed.rows.value(pid), before->rows.value(pid));
        QCOMPARE(listed.rows.value(pids[0]).value(QStringLiteral("name")).toString(), QStringLiteral("a) b.c"));
        QVERIFY(listed.rows.value(pids[0]).value(QStringLiteral("exe")).toString().endsWith(QStringLiteral("/a) b.c")));
        QVERIFY(listed.rows.value(busy).value(QStringLiteral("cpu")).toDouble() > 0);
        QCOMPARE(listed.rows.value(pids[1]).value(QStringLiteral("exe")).toString(), QStringLiteral("null"));
        if (kernelThread >= 0)
            QCOMPARE(listed.rows.value(kernelThread).value(QStringLiteral("exe")).toString(), QStringLiteral("null"));
        for (const auto &process : running)
            process->kill();
        for (const auto &process : running)
            process->waitForFinished();
    }

    // Processes that come and go while the list is read never cut it: every sample is a
    // whole list, whichever form gave it.
    void topProcessesWhileProcessesComeAndGo()
    {
        QProcess churn;
        churn.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do /bin/true; done")});
        QVERIFY(churn.waitForStarted());
        for (int run = 0; run < 10; ++run) {
            const std::optional<QByteArray> printed = once(listing(TermMonitor::script(Collector::TopProcesses), 100000));
            QVERIFY(printed);
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(*printed, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, printed->left(200).constData());
            const QJsonArray rows = json.object().value(QStringLiteral("top_processes")).toArray();
            QVERIFY(rows.size() > 3);
            QSet<qint64> seen;
            for (const QJsonValue &row : rows)
                seen.insert(row.toObject().value(QStringLiteral("pid")).toInteger());
            QCOMPARE(seen.size(), rows.size());
        }
        churn.kill();
        churn.waitForFinished();
    }

    // The figures as ps works them out, on a fixed /proc: %cpu in tenths from the whole
    // ticks since the start (only the whole part above 99.9), %mem at most 99.9, equal
    // figures by pid (not in the shell's order of the folders, where "100" comes before
    // "20"), names with ")" and blanks, programs as ps shows them, a kernel thread, a
    // process of the reading shell left out, one that went before its stat was read.
    void topProcessesFromProc()
    {
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, busyProcesses()));
        const QList<QByteArray> rows = busyRows();
        const QString script = rooted(TermMonitor::script(Collector::TopProcesses), root);
        const std::optional<QByteArray> all = output(withTools(script, root));
        QVERIFY(all);
        QVERIFY(!listedWithPs(root));
        QByteArray expected = "{\"top_processes\":[";
        for (const QByteArray &row : rows)
            expected += (expected.endsWith('[') ? "" : ",") + row;
        QCOMPARE(*all, expected + "]}\n");
        // The busiest three only.
        const std::optional<QByteArray> three = output(withTools(listing(script, 3), root));
        QVERIFY(three);
        QCOMPARE(*three, "{\"top_processes\":[" + rows[0] + ',' + rows[1] + ',' + rows[2] + "]}\n");
    }

    void topProcessesFallBackToPs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        const QByteArray plain = statLine(10, "p10", 1, 150, 50, 50000, 2500);
        QTest::newRow("no closing parenthesis") << QStringLiteral("10/stat") << QByteArray(plain).replace(')', ' ');
        QTest::newRow("a figure not a number") << QStringLiteral("10/stat") << QByteArray(plain).replace(" 150 ", " 15x ");
        QTest::newRow("a negative figure") << QStringLiteral("10/stat") << QByteArray(plain).replace(" 50000 ", " -50000 ");
        QTest::newRow("too few fields") << QStringLiteral("10/stat") << QByteArray("10 (p10) S 1 1 1 0 -1\n");
        QTest::newRow("another pid than its folder") << QStringLiteral("10/stat") << statLine(11, "p10", 1, 150, 50, 50000, 2500);
        QTest::newRow("moments after boot") << QStringLiteral("uptime") << QByteArray("10.00 5.00\n");
        QTest::newRow("uptime not a number") << QStringLiteral("uptime") << QByteArray("1e3 5.00\n");
        QTest::newRow("an unknown clock rate") << QStringLiteral("self/stat") << statLine(777, "sh", 1, 0, 0, 50000, 100);
        QTest::newRow("no page size") << QStringLiteral("self/smaps") << QByteArray("Size:                160 kB\n");
        QTest::newRow("no memory total") << QStringLiteral("meminfo") << QByteArray("MemFree:          500000 kB\n");
        QTest::newRow("the shell's pid unknown") << QStringLiteral("self/stat") << QByteArray();
        QTest::newRow("links not read") << QStringLiteral("self/fd/0") << QByteArray();
    }

    // Anything unusual in what the /proc form reads makes the sample the ps form's.
    void topProcessesFallBackToPs()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, {{10, statLine(10, "p10", 1, 150, 50, 50000, 2500), QByteArray("p10\0", 4), "/usr/bin/p10"},
                                        {12, statLine(12, "p12", 1, 1, 0, 99900, 0), QByteArray("p12\0", 4), "/usr/bin/p12"}}));
        const QString path = root + QStringLiteral("/proc/") + file;
        QVERIFY(QFile::remove(path));
        if (!content.isEmpty())
            QVERIFY(writeFixture(path, content));
        const std::optional<QByteArray> printed =
            once(withTools(rooted(TermMonitor::script(Collector::TopProcesses), root), root));
        QVERIFY(printed);
        QVERIFY2(listedWithPs(root), printed->left(200).constData());
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(*printed).object());
        QVERIFY2(top && !top->topProcesses.isEmpty(), printed->constData());
    }

    // A command line far past the 8 KiB of mawk's sprintf buffer, with characters to
    // escape spread through it, comes out whole from the /proc form.
    void topProcessesWithALongCommandLine()
    {
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        const QByteArray first(9000, 'a');
        const QByteArray second = QByteArray(5000, 'b') + "\"q\\\t" + QByteArray(20000, 'c') + '"';
        QVERIFY(writeProcFixture(root, {{10, statLine(10, "java", 1, 150, 50, 50000, 2500), first + '\0' + second + '\0',
                                         "/usr/bin/java"},
                                        {12, statLine(12, "p12", 1, 1, 0, 99900, 0), QByteArray("p12\0", 4), "/usr/bin/p12"}}));
        QVERIFY(clearAwkEnding(root));
        const std::optional<QByteArray> printed =
            once(withTools(rooted(TermMonitor::script(Collector::TopProcesses), root), root));
        QVERIFY(printed);
        QCOMPARE(awkEnding(root), QStringLiteral("status 0"));
        QVERIFY(!listedWithPs(root));
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(*printed).object());
        QVERIFY2(top && top->topProcesses.size() == 2, printed->left(200).constData());
        QCOMPARE(top->topProcesses[0].cmd.value_or(QString()), QStringLiteral("p12"));
        QCOMPARE(top->topProcesses[1].pid, 10);
        QCOMPARE(top->topProcesses[1].cmd.value_or(QString()), QString::fromLatin1(first + ' ' + second));
    }

    // A stat that opens but does not read (as a process reaped between the two gives):
    // mawk ends on the read error and the sample is the ps form's; an awk that reads on
    // leaves that process out. Either way the list is whole.
    void topProcessesWhenAStatDoesNotRead()
    {
        const QString root = fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, {{10, QByteArray(), QByteArray("p10\0", 4), "/usr/bin/p10"},
                                        {12, statLine(12, "p12", 1, 1, 0, 99900, 0), QByteArray("p12\0", 4), "/usr/bin/p12"}}));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/proc/10/stat")));
        const std::optional<QByteArray> printed =
            once(withTools(rooted(TermMonitor::script(Collector::TopProcesses), root), root));
        QVERIFY(printed);
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(*printed).object());
        QVERIFY2(top && !top->topProcesses.isEmpty(), printed->constData());
        if (!listedWithPs(root)) {
            QCOMPARE(top->topProcesses.size(), 1);
            QCOMPARE(top->topProcesses[0].pid, 12);
        }
    }

    void collectorsOnSmallSystems_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("awk");
        QTest::addColumn<bool>("busyboxTools"); // BusyBox's readlink and ps
        const std::pair<const char *, const char *> shells[] = {
            {"dash", "/bin/dash"}, {"bash", "/bin/bash"}, {"BusyBox ash", "/usr/bin/busybox ash"}};
        for (const auto &shell : shells) {
            for (const QString &awk : awks())
                QTest::addRow("%s, %s", shell.first, qPrintable(awk)) << QString::fromLatin1(shell.second) << awk
                                                                      << (awk == QLatin1String("busybox"));
            QTest::addRow("%s, busybox with procps", shell.first)
                << QString::fromLatin1(shell.second) << QStringLiteral("busybox") << false;
        }
    }

    // Every collector in each of its forms, run by that shell with that awk (and BusyBox's
    // readlink and ps, as a BusyBox system has them, or the GNU ones), prints what the fixed
    // files give: the same bytes under every shell and awk, or the ps form's empty list
    // where ps is BusyBox's. The builtin forms run no awk and the awk forms do, the /proc
    // form of the top processes lists without ps and the ps form with it.
    void collectorsOnSmallSystems()
    {
        QFETCH(QString, shell);
        QFETCH(QString, awk);
        QFETCH(bool, busyboxTools);
        if (awkCommand(awk).isEmpty())
            QSKIP("that awk is not installed");
        if (shell.startsWith(QLatin1String("/usr/bin/busybox")) && !QFile::exists(QStringLiteral("/usr/bin/busybox")))
            QSKIP("BusyBox is not installed");
        const QString root = fixtureRoot(awk, busyboxTools);
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, busyProcesses()));
        QVERIFY(writeFixture(root + QStringLiteral("/proc/stat"), "cpu  10 0 5 100 1 0 0 0 0 0\ncpu0 10 0 5 100 1 0 0 0 0 0\nintr 1 2\n"));
        QVERIFY(writeFixture(root + QStringLiteral("/sys/devices/system/cpu/online"), "0\n"));
        for (const char *name : {"eth0", "lo", "vethab12"}) {
            const QString dir = root + QStringLiteral("/sys/class/net/") + QLatin1String(name) + QStringLiteral("/statistics/");
            QVERIFY(writeFixture(dir + QStringLiteral("rx_bytes"), "100\n") && writeFixture(dir + QStringLiteral("tx_bytes"), "200\n"));
        }
        QVERIFY(writeProgram(root + QStringLiteral("/bin/df"), "#!/bin/sh\ncat '" + root.toUtf8() + "/lines'\n"));
        const QByteArray dfHeader = "Filesystem     Type  1K-blocks  Avail Use% Mounted on\n";
        const QByteArray plainDisks = dfHeader + "/dev/vda1      ext4   264212084 80850192  20% /media/u/My Disk\n";
        const QByteArray oddDisks = dfHeader + "/dev/sdc1      vfat       2048   1024  50% /mnt/q\"x\\y\n"
                                               "/dev/sdc2      vfat       2048   1024  50% /mnt/t\tb w\303\251\n";

        int run = 0;
        // The script's output through that shell, and how many awks ran for it.
        const auto ran = [&](const QString &script, const QString &arguments = QString()) -> std::optional<std::pair<QByteArray, int>> {
            const QString file = root + QStringLiteral("/script-%1.sh").arg(++run);
            if (!writeFixture(file, script.toUtf8()) || !QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)
                || !clearAwkEnding(root) || !clearPsCalls(root))
                return std::nullopt;
            const QString command = QStringLiteral("PATH='%1/bin':$PATH exec %2 '%3' %4").arg(root, shell, file, arguments);
            const auto result = await(connection->exec(command, SshStderr::Drop), ScriptTimeoutMs);
            if (!result || !result->ok())
                return std::nullopt;
            return std::pair{result->value().output, awkCalls(root)};
        };
        const auto both = [&](Collector which) {
            const QString script = rooted(TermMonitor::script(which), root);
            return std::pair{ran(script), ran(awkForm(script))};
        };

        const QByteArray network = "{\"networkStat\":[\n{\"interface\":\"eth0\",\"rxBytes\":100,\"txBytes\":200}\n,\n"
                                   "{\"interface\":\"vethab12\",\"rxBytes\":100,\"txBytes\":200}\n]}\n";
        const QByteArray memory = "{\"memory\":{\"total\":1000000,\"free\":500000,\"used\":500000,\"buffcache\":0,"
                                  "\"swapTotal\":0,\"swapUsed\":0,\"swapFree\":0}}\n";
        const QByteArray plainDisk = "{\"fsSize\":[{\"fs\":\"/dev/vda1\",\"type\":\"ext4\",\"size\":\"264212084\","
                                     "\"available\":\"80850192\",\"percent\":\"20%\",\"mount\":\"/media/u/My Disk\"}]}\n";
        const QByteArray oddDisk = "{\"fsSize\":[{\"fs\":\"/dev/sdc1\",\"type\":\"vfat\",\"size\":\"2048\",\"available\":\"1024\","
                                   "\"percent\":\"50%\",\"mount\":\"/mnt/q\\\"x\\\\y\"},{\"fs\":\"/dev/sdc2\",\"type\":\"vfat\","
                                   "\"size\":\"2048\",\"available\":\"1024\",\"percent\":\"50%\",\"mount\":\"/mnt/t\\u0009b w\303\251\"}]}\n";
        const struct {
            const char *what;
            Collector which;
            QByteArray lines; // the stand-in df's
            QByteArray expected;
            bool builtin; // whether the builtin form answers without awk
        } cases[] = {{"network", Collector::Network, {}, network, true},
                     {"memory", Collector::Memory, {}, memory, true},
                     {"uptime", Collector::RunTime, {}, "1000\n", true},
                     {"plain disks", Collector::Disk, plainDisks, plainDisk, true},
                     {"odd disks", Collector::Disk, oddDisks, oddDisk, false}};
        for (const auto &c : cases) {
            QVERIFY(writeFixture(root + QStringLiteral("/lines"), c.lines));
            const auto [builtin, awkRun] = both(c.which);
            QVERIFY2(builtin && awkRun, c.what);
            QCOMPARE(builtin->first, c.expected);
            QCOMPARE(awkRun->first, c.expected);
            QVERIFY2(c.builtin ? builtin->second == 0 : builtin->second > 0, c.what);
            QVERIFY2(awkRun->second > 0, c.what);
        }

        const auto cpu = ran(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(cpu);
        QCOMPARE(cpu->first, QByteArray("cpu  10 0 5 100 1 0 0 0 0 0\ncpu0 10 0 5 100 1 0 0 0 0 0\n"));

        // The /proc form: every field as the GNU tools give it, BusyBox's awk and readlink too.
        const auto fromProc = ran(rooted(TermMonitor::script(Collector::TopProcesses), root));
        QVERIFY(fromProc);
        QVERIFY2(!listedWithPs(root), qPrintable(awkEnding(root)));
        QCOMPARE(fromProc->first, "{\"top_processes\":[" + busyRows().join(',') + "]}\n");
        const auto three = ran(rooted(TermMonitor::script(Collector::TopProcesses), root), QStringLiteral("3"));
        QVERIFY(three);
        QCOMPARE(three->first, "{\"top_processes\":[" + busyRows().mid(0, 3).join(',') + "]}\n");

        // The ps form lists the machine's processes through ps, among them one of this
        // test's, its command line read from /proc; BusyBox's ps knows none of its
        // options, and the answer is the empty list.
        QProcess sleeper;
        sleeper.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 61; :"), QStringLiteral("a  b\tc")});
        QVERIFY(sleeper.waitForStarted());
        const auto fromPs = ran(psForm(TermMonitor::script(Collector::TopProcesses)), QStringLiteral("100000"));
        QVERIFY(fromPs);
        QVERIFY(listedWithPs(root));
        if (busyboxTools) {
            QCOMPARE(fromPs->first, QByteArray("{\"top_processes\":[]}\n"));
        } else {
            const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(fromPs->first).object());
            QVERIFY2(top && !top->topProcesses.isEmpty(), fromPs->first.left(200).constData());
            bool found = false;
            for (const TopProcess &row : top->topProcesses) {
                if (row.pid != sleeper.processId())
                    continue;
                found = true;
                QCOMPARE(row.cmd.value_or(QString()), QStringLiteral("/bin/sh -c sleep 61; : a b\tc"));
                QCOMPARE(row.name, QStringLiteral("sh"));
            }
            QVERIFY2(found, qPrintable(QStringLiteral("%1 rows, no pid %2").arg(top->topProcesses.size()).arg(sleeper.processId())));
        }
        sleeper.kill();
        sleeper.waitForFinished();
    }

    void cpuBetween_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<CpuData>>("expected");
        QTest::newRow("two readings")
            << QByteArray("cpu  100 5 50 800 10 1 2 3 0 0\ncpu0 50 0 25 400 5 1 1 1 0 0\nintr 1 2 3\n")
            << QByteArray("cpu  400 10 150 1400 50 4 6 9 3 1\ncpu0 140 3 55 700 25 4 3 1 0 0\nintr 9 9 9\n")
            // cpu: deltas 300 5 100 600 40 3 4 6 3 1, total 1062, active 422
            // cpu0: deltas 90 3 30 300 20 3 2 0 0 0, total 448, active 128
            << QList<CpuData>{cpuRow("cpu", {39, 28, 9, 56, 3, 0, 0, 0, 0, 0}),
                              cpuRow("cpu0", {28, 20, 6, 66, 4, 0, 0, 0, 0, 0})};
        QTest::newRow("a line that did not move")
            << QByteArray("cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0 0 0\n")
            << QByteArray("cpu  20 0 10 170 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0 0 0\n")
            << QList<CpuData>{cpuRow("cpu", {10, 10, 0, 90, 0, 0, 0, 0, 0, 0})};
        QTest::newRow("missing fields count 0")
            << QByteArray("cpu 10 0 10 80\n") << QByteArray("cpu 13 0 11 86 7\n")
            << QList<CpuData>{cpuRow("cpu", {23, 17, 5, 35, 41, 0, 0, 0, 0, 0})};
        QTest::newRow("a processor went, another came")
            << QByteArray("cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0 0 0\n")
            << QByteArray("cpu  30 0 0 70 0 0 0 0 0 0\ncpu0 10 0 0 90 0 0 0 0 0 0\ncpu2 50 0 0 50 0 0 0 0 0 0\n"
                          "cpu3 50 0 0 50 0 0 0 0 0 0\n")
            << QList<CpuData>{cpuRow("cpu", {30, 30, 0, 70, 0, 0, 0, 0, 0, 0}),
                              cpuRow("cpu0", {10, 10, 0, 90, 0, 0, 0, 0, 0, 0})};
        QTest::newRow("counters reset")
            << QByteArray("cpu  5000 0 5000 90000 100 0 0 0 0 0\ncpu0 2500 0 2500 45000 50 0 0 0 0 0\n")
            << QByteArray("cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 2520 0 2500 45080 40 0 0 0 0 0\n")
            // cpu: every counter back: nothing moved. cpu0: iowait back counts 0.
            << QList<CpuData>{cpuRow("cpu0", {20, 20, 0, 80, 0, 0, 0, 0, 0, 0})};
        QTest::newRow("64-bit counters")
            << QByteArray("cpu  18446744073709551000 0 0 9223372036854775000 0 0 0 0 0 0\n")
            << QByteArray("cpu  18446744073709551300 0 0 9223372036854775700 0 0 0 0 0 0\n")
            << QList<CpuData>{cpuRow("cpu", {30, 30, 0, 70, 0, 0, 0, 0, 0, 0})};
    }

    void cpuBetween()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QList<CpuData>, expected);
        QCOMPARE(TermMonitor::cpuBetween(cpuReading(before), cpuReading(after)).cpu, expected);
    }

    void cpuReadingNeedsProcessorLines()
    {
        QVERIFY(!TermMonitor::readCpu(QByteArray("intr 1 2 3\ncpufreq 1 2\n")).ok());
        QVERIFY(!TermMonitor::readCpu(QByteArray()).ok());
        const Result<TermMonitor::CpuReading> reading = TermMonitor::readCpu("cpu  1 2\ncpu12 3 x 4\ncpux 5\n");
        QVERIFY(reading);
        QCOMPARE(reading->lines.size(), 2);
        QCOMPARE(reading->lines[1].name, QStringLiteral("cpu12"));
        QCOMPARE(reading->lines[1].counters[0], quint64(3));
        QCOMPARE(reading->lines[1].counters[1], quint64(0));
        QCOMPARE(reading->lines[1].counters[2], quint64(4));
    }

    void cpuReadingStopsAfterTheProcessors_data()
    {
        QTest::addColumn<QByteArray>("online");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray all = "cpu  1 2 3\ncpu0 1\ncpu2 2\ncpu3 3\ncpu5 4\n";
        QTest::newRow("ranges") << QByteArray("0,2-3,5\n") << all;
        QTest::newRow("fewer than listed") << QByteArray("0-1\n") << QByteArray("cpu  1 2 3\ncpu0 1\ncpu2 2\n");
        QTest::newRow("more than listed") << QByteArray("0-9\n") << all;
        QTest::newRow("no file") << QByteArray() << all;
        QTest::newRow("empty") << QByteArray("\n") << all;
        QTest::newRow("backwards") << QByteArray("3-1\n") << all;
        QTest::newRow("leading zero") << QByteArray("0-08\n") << all;
        QTest::newRow("not a number") << QByteArray("0-x,,2\n") << all;
    }

    // The reading stops after as many processor lines as there are processors online; a
    // count it cannot make reads up to the first other line. Only the processor lines are
    // printed, whatever the count.
    void cpuReadingStopsAfterTheProcessors()
    {
        QFETCH(QByteArray, online);
        QFETCH(QByteArray, expected);
        const QString root = fixtureRoot();
        QVERIFY(writeFixture(root + QStringLiteral("/proc/stat"),
                             "cpu  1 2 3\ncpu0 1\ncpu2 2\ncpu3 3\ncpu5 4\nintr 1 2 3\nctxt 4\ncpu9 5\n"));
        if (!online.isEmpty())
            QVERIFY(writeFixture(root + QStringLiteral("/sys/devices/system/cpu/online"), online));
        const std::optional<QByteArray> printed = output(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(printed);
        QCOMPARE(*printed, expected);
    }

    // Two readings of the script give the figures the two-reading awk script printed for
    // the same two states of the file.
    void cpuAsTheTwoReadingScript()
    {
        const QString root = fixtureRoot();
        const QByteArray first = "cpu  394108 17 100042 138694 272 0 1015 0 0 0\ncpu0 53912 3 11563 13870 7 0 158 0 0 0\n"
                                 "cpu1 53949 0 10868 14628 9 0 58 0 0 0\ncpu2 7 0 7 7 7 0 0 0 0 0\nintr 1 2 3 4\nctxt 5\n";
        const QByteArray second = "cpu  395311 19 100398 139555 290 1 1040 2 0 0\ncpu0 54113 4 11611 13999 9 0 161 1 0 0\n"
                                  "cpu1 54170 0 10911 14730 13 1 63 0 0 0\ncpu2 7 0 7 7 7 0 0 0 0 0\nintr 9 9 9 9\nctxt 6\n";
        const QString stat = root + QStringLiteral("/proc/stat");
        QVERIFY(writeFixture(stat, first));
        QVERIFY(writeFixture(root + QStringLiteral("/second"), second));
        const std::optional<QByteArray> readFirst = output(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(writeFixture(stat, second));
        const std::optional<QByteArray> readSecond = output(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(readFirst && readSecond);
        QVERIFY(writeFixture(stat, first));
        // The account that logs in rewrites it.
        QVERIFY(QFile::setPermissions(stat, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        // The reference changes the file where it waited three seconds.
        QString reference = QString::fromLatin1(TwoReadingCpuScript);
        QCOMPARE(reference.count(QStringLiteral("sleep 3")), 1);
        reference = rooted(reference.replace(QStringLiteral("sleep 3"), QStringLiteral("cat '%1/second' >'%2'").arg(root, stat)), root);
        const auto awk = await(connection->exec(reference, SshStderr::Drop), ScriptTimeoutMs);
        QVERIFY(awk && awk->ok());
        const Result<CpuReport> expected = CpuReport::fromJson(QJsonDocument::fromJson(awk->value().output).object());
        QVERIFY2(expected && expected->cpu.size() == 3, awk->value().output.constData());
        QCOMPARE(TermMonitor::cpuBetween(cpuReading(*readFirst), cpuReading(*readSecond)), expected.value());
    }
};

QTEST_MAIN(TestMonitoringScripts)
#include "tst_monitoringscripts.moc"
