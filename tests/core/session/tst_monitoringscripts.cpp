// The sampling scripts against a real sshd, on fixed copies of the /proc and /sys files
// they read: the shell's builtin form prints byte for byte what the awk form prints on the
// same input, through the connection's plain shell (dash) and through an exec channel
// (the account's bash), for ordinary and hostile names; and the CPU figures a tab
// computes from two readings, against what the two-reading awk script printed. The top
// processes have tst_monitoringtopprocesses, each collector under dash, bash and BusyBox
// ash with mawk, GNU awk and BusyBox awk tst_monitoringsmallsystems.
//
// The scripts are the program's own texts. A run chooses its variant through the scripts'
// parameters (TAVRIX_MONITOR_ROOT, TAVRIX_MONITOR_FORM, the first argument) and through
// the tools first on its path: an awk that notes each call and runs the awk the test
// names, a ps that notes each call. Each test checks from those notes that the variant it
// asked for is the one that ran.

#include "CollectorRuns.h"
#include "CollectorShell.h"
#include "core/model/monitoring/MonitoringRecords.h"
#include "core/session/TermMonitor.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/SshTestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace tavrix;
using namespace tavrix::test;
using namespace tavrix::test::collectors;
using Collector = TermMonitor::Collector;

namespace {

// Limits the wait for the reference script in milliseconds. When it is passed, await() returns
// nothing and the test fails instead of hanging.
constexpr int ScriptTimeoutMs = 60000;

// The CPU script of before, two readings three seconds apart and awk doing the
// arithmetic: the reference for the figures the tab now computes itself.
const char TwoReadingCpuScript[] = "LC_ALL=C; export LC_ALL\n"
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

// A reading that failed becomes an empty one, so value() is never asked of a failure and the tests
// can pass the outcome straight on to cpuBetween().
TermMonitor::CpuReading cpuReading(const QByteArray &text)
{
    const Result<TermMonitor::CpuReading> reading = TermMonitor::readCpu(text);
    return reading ? reading.value() : TermMonitor::CpuReading{};
}

// The figures are assigned by position: total, user, system, idle, iowait, irq, softirq, steal,
// guest, guest_nice. This is not the order of /proc/stat, where nice follows user: nice has no
// field in a row and shows only through its share in the total.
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

} // namespace

// All tests share one sshd peer and one connection. A test that runs a script asks the shell for a
// fixture root, fills in the files the script is to find and compares what comes back. The tests
// of readCpu() and cpuBetween() work on texts alone and leave the connection unused.
class TestMonitoringScripts : public QObject {
    Q_OBJECT

    CollectorShell shell{QStringLiteral("monitor")};

private Q_SLOTS:
    // When this fails, Qt Test runs none of the test functions, so they need not check the
    // connection themselves.
    void initTestCase() { QVERIFY2(shell.start(), "the sshd peer or the connection to it did not start"); }
    void cleanupTestCase() { shell.stop(); }

    void network_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("reported");
        // lo, veth and docker0 are left out by their full names: vethab12 begins with veth and is
        // still reported. The last name checks that dots, colons, @, + and a trailing underscore
        // survive.
        QTest::newRow("plain") << QStringList{QStringLiteral("eth0"), QStringLiteral("lo"), QStringLiteral("veth"),
                                              QStringLiteral("vethab12"), QStringLiteral("docker0"),
                                              QStringLiteral("br-1.2:x@y+z_")}
                               << QStringList{QStringLiteral("br-1.2:x@y+z_"), QStringLiteral("eth0"),
                                              QStringLiteral("vethab12")};
        // With nothing to report, the script still has to print a document that parses, with an
        // empty list.
        QTest::newRow("none") << QStringList{QStringLiteral("lo")} << QStringList{};
        // Both characters must be escaped in the JSON. Unescaped, the quote would end the string
        // early and the backslash would swallow or change the character after it.
        QTest::newRow("quote and backslash")
            << QStringList{QStringLiteral("eth0"), QStringLiteral("we\"ird"), QStringLiteral("back\\slash")}
            << QStringList{QStringLiteral("back\\slash"), QStringLiteral("eth0"), QStringLiteral("we\"ird")};
        // Each name holds something a shell would expand or pair up if it stood unquoted or passed
        // through eval: a variable, a command substitution, a pattern and a single quote.
        QTest::newRow("shell characters")
            << QStringList{QStringLiteral("a$b"), QStringLiteral("c`d`"), QStringLiteral("e*f"), QStringLiteral("g'h")}
            << QStringList{QStringLiteral("a$b"), QStringLiteral("c`d`"), QStringLiteral("e*f"), QStringLiteral("g'h")};
        // A newline or a tab may not stand raw inside a JSON string, and a blank would split an
        // unquoted name in two.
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
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sys/class/net")));
        // The position in the list decides which fault an interface gets: the first has text in
        // place of its received count, the second has no file for its sent count. The others are
        // whole, with 100 plus their position as received count, so mixed-up interfaces are
        // noticed.
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString dir = root + QStringLiteral("/sys/class/net/") + names[i] + QStringLiteral("/statistics/");
            QVERIFY(writeFixture(dir + QStringLiteral("rx_bytes"), i == 0 ? QByteArray("junk\n") : QByteArray::number(100 + i) + '\n'));
            // The sent count is the largest signed 64-bit value. Passing through a double anywhere
            // would round it to the next power of two.
            if (i != 1)
                QVERIFY(writeFixture(dir + QStringLiteral("tx_bytes"), QByteArray("9223372036854775807\n")));
        }
        // rooted() directs the script to the fixture tree. No value here fails the test before any
        // content is looked at.
        const std::optional<QByteArray> printed = shell.sameAsAwk(rooted(TermMonitor::script(Collector::Network), root), root);
        QVERIFY(printed);
        QJsonParseError error;
        // Parsing comes first, so a name that broke the quoting is reported as a syntax error
        // together with the printed text.
        const QJsonDocument json = QJsonDocument::fromJson(*printed, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, printed->constData());
        const NetworkStatModel model = NetworkStatModel::fromJson(json.object());
        QStringList interfaces;
        for (const NetworkStat &stat : model.networkStat) {
            interfaces.append(stat.interface.value_or(QString()));
            // The output is in the shell's order, so the position is looked up by name to find the
            // counters written for it. In the plain row br-1.2:x@y+z_ is printed first but was
            // written sixth, and its received count is 105. A name that was never written gives
            // position -1 and fails the comparison with 99.
            const qsizetype i = names.indexOf(interfaces.last());
            // The fallback of -1 keeps an absent counter apart from one that was printed as 0.
            QCOMPARE(stat.rxBytes.value_or(-1), i == 0 ? 0 : 100 + i);
            QCOMPARE(stat.txBytes.value_or(-1), i == 1 ? 0 : Q_INT64_C(9223372036854775807));
        }
        QCOMPARE(interfaces, reported);
    }

    void memory_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<QByteArray>("expected");
        // Shared by several rows, which replace single lines in it. SwapCached comes after Cached
        // and holds 0, so a script matching the end of the key would lose the 3000000.
        // MemAvailable, Active and Zswap must have no effect either.
        const QByteArray full = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    9000000 kB\n"
                                "Buffers:          200000 kB\nCached:          3000000 kB\nSwapCached:            0 kB\n"
                                "Active:          5000000 kB\nSwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n"
                                "Zswap:                 0 kB\n";
        // Used is the total less free, buffers and cached: 16000000 - 1000000 - 200000 - 3000000 =
        // 11800000. Buffcache is the sum of the last two, and used swap is 2000000 - 1500000.
        QTest::newRow("all lines") << full
                                   << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1000000,\"used\":11800000,"
                                                 "\"buffcache\":3200000,\"swapTotal\":2000000,\"swapUsed\":500000,"
                                                 "\"swapFree\":1500000}}\n");
        // A missing line counts as 0, so the 200000 moves from buffcache into used.
        QTest::newRow("no Buffers line")
            << QByteArray(full).replace("Buffers:          200000 kB\n", "")
            << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1000000,\"used\":12000000,\"buffcache\":3000000,"
                          "\"swapTotal\":2000000,\"swapUsed\":500000,\"swapFree\":1500000}}\n");
        // More free than total gives a negative figure, 100 - 200 - 0 - 1 = -101, which is printed
        // as it is and not raised to 0. Without swap lines all three swap figures are 0.
        QTest::newRow("no swap lines")
            << QByteArray("MemTotal: 100 kB\nMemFree: 200 kB\nBuffers: 0 kB\nCached: 1 kB\n")
            << QByteArray("{\"memory\":{\"total\":100,\"free\":200,\"used\":-101,\"buffcache\":1,\"swapTotal\":0,"
                          "\"swapUsed\":0,\"swapFree\":0}}\n");
        // Forms the builtin arithmetic would read otherwise than awk: the awk form answers.
        QTest::newRow("leading zero") << QByteArray(full).replace("Cached:          3000000", "Cached:          0003000")
                                      << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1000000,\"used\":14797000,"
                                                    "\"buffcache\":203000,\"swapTotal\":2000000,\"swapUsed\":500000,"
                                                    "\"swapFree\":1500000}}\n");
        // awk takes the leading digits of a text as its number, so 1x counts as 1, and used
        // becomes 16000000 - 1 - 200000 - 3000000 = 12799999. Shell arithmetic would reject such a
        // text.
        QTest::newRow("not a number") << QByteArray(full).replace("MemFree:         1000000", "MemFree:         1x")
                                      << QByteArray("{\"memory\":{\"total\":16000000,\"free\":1,\"used\":12799999,"
                                                    "\"buffcache\":3200000,\"swapTotal\":2000000,\"swapUsed\":500000,"
                                                    "\"swapFree\":1500000}}\n");
        // The later of two lines with the same key wins.
        QTest::newRow("twice") << QByteArray("MemTotal: 5 kB\nMemTotal: 7 kB\n")
                               << QByteArray("{\"memory\":{\"total\":7,\"free\":0,\"used\":7,\"buffcache\":0,"
                                             "\"swapTotal\":0,\"swapUsed\":0,\"swapFree\":0}}\n");
        // An empty file still yields the complete object, with zeros.
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("{\"memory\":{\"total\":0,\"free\":0,\"used\":0,\"buffcache\":0,"
                                             "\"swapTotal\":0,\"swapUsed\":0,\"swapFree\":0}}\n");
    }

    void memory()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(QByteArray, expected);
        const QString root = shell.fixtureRoot();
        QVERIFY(writeFixture(root + QStringLiteral("/proc/meminfo"), meminfo));
        const std::optional<QByteArray> printed = shell.sameAsAwk(rooted(TermMonitor::script(Collector::Memory), root), root);
        QVERIFY(printed);
        // Compares bytes, so the order of the keys and the closing newline are fixed as well,
        // which a comparison of parsed JSON would let pass.
        QCOMPARE(*printed, expected);
    }

    // The live files give the same through both forms too (the figures move meanwhile).
    void liveFiles()
    {
        // The scripts are not rooted here and so read the machine's own files. The root only
        // serves the tools placed first on the path and their notes.
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        // The counters move between two runs: the interfaces are compared.
        const auto interfaces = [this, &root](const QString &script) {
            QStringList names;
            // A run that fails leaves the list empty here; the check after the first call turns
            // that into a failure.
            const std::optional<QByteArray> printed = shell.once(withTools(script, root));
            for (const NetworkStat &stat :
                 NetworkStatModel::fromJson(QJsonDocument::fromJson(printed.value_or(QByteArray())).object()).networkStat)
                names.append(stat.interface.value_or(QString()));
            return names;
        };
        const QStringList builtin = interfaces(TermMonitor::script(Collector::Network));
        // Two failed runs would agree on an empty list. The machine therefore has to have at least
        // one interface besides the names the script leaves out.
        QVERIFY(!builtin.isEmpty());
        QVERIFY(clearAwkEnding(root));
        QCOMPARE(builtin, interfaces(awkForm(TermMonitor::script(Collector::Network))));
        // The note of one awk call shows that the second list came from the awk form. Without it,
        // two runs of the builtin form would agree and prove nothing.
        QCOMPARE(awkCalls(root), 1);
        const std::optional<QByteArray> uptime = shell.once(withTools(TermMonitor::script(Collector::RunTime), root));
        // Reads /proc/uptime independently of the program's script, with int() cutting off the
        // fraction.
        const std::optional<QByteArray> awkUptime = shell.once(QStringLiteral("mawk '{print int($1)}' /proc/uptime"));
        QVERIFY(uptime && awkUptime);
        // A second may pass between the two.
        QVERIFY2(qAbs(uptime->trimmed().toLongLong() - awkUptime->trimmed().toLongLong()) <= 1, uptime->constData());
        // toLongLong() gives 0 for text that is no number, so two useless outputs would pass the
        // difference check. Requiring a positive value excludes that.
        QVERIFY(uptime->endsWith('\n') && uptime->trimmed().toLongLong() > 0);
    }

    void uptime_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        // Only the first of the two numbers counts, and its fraction is cut off: 350735.92 gives
        // 350735, where rounding would give 350736.
        QTest::newRow("fraction") << QByteArray("350735.92 2790123.45\n") << QByteArray("350735\n");
        QTest::newRow("whole") << QByteArray("59\n") << QByteArray("59\n");
        // Less than a second is printed as 0, not as an empty line.
        QTest::newRow("zero") << QByteArray("0.99 1.00\n") << QByteArray("0\n");
        // The leading zeros have to go, since the output is compared as bytes.
        QTest::newRow("leading zero") << QByteArray("007.5 1\n") << QByteArray("7\n");
        // A text that does not begin with a number counts as 0, as it does in awk.
        QTest::newRow("not a number") << QByteArray("x 1\n") << QByteArray("0\n");
    }

    // The whole seconds, as awk's int() gave them.
    void uptime()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        const QString root = shell.fixtureRoot();
        QVERIFY(writeFixture(root + QStringLiteral("/proc/uptime"), file));
        const std::optional<QByteArray> printed = shell.sameAsAwk(rooted(TermMonitor::script(Collector::RunTime), root), root);
        QVERIFY(printed);
        QCOMPARE(*printed, expected);
    }

    void disk_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("mounts");
        // Each row that has any lines begins with this header, and it must never appear among the
        // reported file systems.
        const QByteArray header = "Filesystem     Type  1K-blocks  Avail Use% Mounted on\n";
        QTest::newRow("plain") << header + "/dev/vda1      ext4   264212084 80850192  20% /\n"
                                           "devtmpfs       devtmpfs 12332120 12332120   0% /dev\n"
                               << QStringList{QStringLiteral("/"), QStringLiteral("/dev")};
        // The second mount point has two blanks in the middle and one at the end. Splitting the
        // line into words and joining them again would lose both.
        QTest::newRow("blanks in the mount point")
            << header + "/dev/sdb1      ext4       1000    505  50% /media/u/My Disk\n"
                        "/dev/sdb2      ext4       1000    505  50% /media/u/two  blanks and one after \n"
            << QStringList{QStringLiteral("/media/u/My Disk"), QStringLiteral("/media/u/two  blanks and one after ")};
        // Unquoted, the pattern characters could be replaced by matching file names, and $b or the
        // backticks would be expanded.
        QTest::newRow("shell characters")
            << header + "/dev/sdb3      ext4       1000    505  50% /m*nt/[x]\n"
                        "/dev/sdb4      ext4       1000    505  50% /a$b`c`'d\n"
            << QStringList{QStringLiteral("/m*nt/[x]"), QStringLiteral("/a$b`c`'d")};
        // A line with fewer than six fields is passed over, as is an empty one, and the reading
        // goes on to the good line after them.
        QTest::newRow("short and empty lines")
            << header + "short line\n\n/dev/sdb5 ext4 1 2 3% /x\n"
            << QStringList{QStringLiteral("/x")};
        QTest::newRow("quote and backslash")
            << header + "/dev/sdb1      ext4       1000    505  50% /media/u/My Disk\n"
                        "/dev/sdc1      vfat       2048   1024  50% /mnt/q\"x\\y\n"
            << QStringList{QStringLiteral("/media/u/My Disk"), QStringLiteral("/mnt/q\"x\\y")};
        // A tab separates fields just as a blank does, yet inside the mount point it belongs to
        // the name and must come out as a JSON escape.
        QTest::newRow("tab and UTF-8")
            << header + "/dev/sdc2      vfat       2048   1024  50% /mnt/t\tb\n/dev/sdc3 vfat 1 1 1% /mnt/wé\n"
            << QStringList{QStringLiteral("/mnt/t\tb"), QStringLiteral("/mnt/wé")};
        // Here even the header is missing; the result is still a document that parses, with no
        // entries.
        QTest::newRow("nothing") << QByteArray() << QStringList{};
    }

    // The six fields of every df line after the header; the mount point is the rest of
    // the line, blanks and all.
    void disk()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, mounts);
        const QString root = shell.fixtureRoot();
        // The lines go into a file that the replacement df prints, so their quotes, dollars and
        // backticks never become part of a shell command.
        QVERIFY(writeFixture(root + QStringLiteral("/lines"), lines));
        // The stand-in df comes first on the path, with the tools.
        QVERIFY(writeProgram(root + QStringLiteral("/bin/df"), "#!/bin/sh\ncat '" + root.toUtf8() + "/lines'\n"));
        // The script is not rooted, because its input comes from the df found on the path and not
        // from a file below the root.
        const std::optional<QByteArray> printed = shell.sameAsAwk(TermMonitor::script(Collector::Disk), root);
        QVERIFY(printed);
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(*printed, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, printed->constData());
        // The reader gives an empty list when an element is malformed, so a damaged entry shows up
        // as missing mount points.
        const FileSystemData disks = FileSystemData::fromJson(json.object());
        QStringList seen;
        for (const FileSystemInfo &disk : disks.fsSize)
            seen.append(disk.mount);
        QCOMPARE(seen, mounts);
    }

    void cpuBetween_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<CpuData>>("expected");
        // Each figure is 100 times the difference over the total, cut to a whole number. For cpu,
        // active time is 1062 less 600 idle and 40 iowait, so the total figure is 42200 / 1062 =
        // 39, and user is 30000 / 1062 = 28. The nice difference of 5 counts in the sum but has no
        // figure of its own.
        QTest::newRow("two readings")
            << QByteArray("cpu  100 5 50 800 10 1 2 3 0 0\ncpu0 50 0 25 400 5 1 1 1 0 0\nintr 1 2 3\n")
            << QByteArray("cpu  400 10 150 1400 50 4 6 9 3 1\ncpu0 140 3 55 700 25 4 3 1 0 0\nintr 9 9 9\n")
            // cpu: deltas 300 5 100 600 40 3 4 6 3 1, total 1062, active 422
            // cpu0: deltas 90 3 30 300 20 3 2 0 0 0, total 448, active 128
            << QList<CpuData>{cpuRow("cpu", {39, 28, 9, 56, 3, 0, 0, 0, 0, 0}),
                              cpuRow("cpu0", {28, 20, 6, 66, 4, 0, 0, 0, 0, 0})};
        // cpu0 has a total difference of 0, by which nothing can be divided, so it gets no row at
        // all instead of a row of zeros.
        QTest::newRow("a line that did not move")
            << QByteArray("cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0 0 0\n")
            << QByteArray("cpu  20 0 10 170 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0 0 0\n")
            << QList<CpuData>{cpuRow("cpu", {10, 10, 0, 90, 0, 0, 0, 0, 0, 0})};
        // The earlier line ends before iowait, so the later 7 counts in full. The differences 3,
        // 0, 1, 6 and 7 add up to 17; active is 17 - 6 - 7 = 4, giving 23, and iowait is 700 / 17
        // = 41.
        QTest::newRow("missing fields count 0")
            << QByteArray("cpu 10 0 10 80\n") << QByteArray("cpu 13 0 11 86 7\n")
            << QList<CpuData>{cpuRow("cpu", {23, 17, 5, 35, 41, 0, 0, 0, 0, 0})};
        // Only processors found in both readings get a row, and they are matched by name. cpu1 and
        // cpu2 stand at the same place in the two texts, so matching by position would take one
        // for the other.
        QTest::newRow("a processor went, another came")
            << QByteArray("cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0 0 0\n")
            << QByteArray("cpu  30 0 0 70 0 0 0 0 0 0\ncpu0 10 0 0 90 0 0 0 0 0 0\ncpu2 50 0 0 50 0 0 0 0 0 0\n"
                          "cpu3 50 0 0 50 0 0 0 0 0 0\n")
            << QList<CpuData>{cpuRow("cpu", {30, 30, 0, 70, 0, 0, 0, 0, 0, 0}),
                              cpuRow("cpu0", {10, 10, 0, 90, 0, 0, 0, 0, 0, 0})};
        // In cpu0 user moves by 20 and idle by 80, while iowait falls by 10. Counted as 0, that
        // leaves a total of 100 and a figure of 20; counted as -10, the total would be 90 and the
        // figure 22.
        QTest::newRow("counters reset")
            << QByteArray("cpu  5000 0 5000 90000 100 0 0 0 0 0\ncpu0 2500 0 2500 45000 50 0 0 0 0 0\n")
            << QByteArray("cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 2520 0 2500 45080 40 0 0 0 0 0\n")
            // cpu: every counter back: nothing moved. cpu0: iowait back counts 0.
            << QList<CpuData>{cpuRow("cpu0", {20, 20, 0, 80, 0, 0, 0, 0, 0, 0})};
        // The first counter lies beyond the signed 64-bit range, and doubles of that size are 2048
        // apart, so a difference of 300 survives only in unsigned integer arithmetic. The
        // differences 300 and 700 give 30 and 70.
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
        // The earlier reading comes first. Both texts pass through readCpu(), so these rows also
        // cover the way lines are split into counters.
        QCOMPARE(TermMonitor::cpuBetween(cpuReading(before), cpuReading(after)).cpu, expected);
    }

    void cpuReadingNeedsProcessorLines()
    {
        // cpufreq begins with cpu but is no processor line. A text with no processor line is a
        // failure, not an empty reading.
        QVERIFY(!TermMonitor::readCpu(QByteArray("intr 1 2 3\ncpufreq 1 2\n")).ok());
        QVERIFY(!TermMonitor::readCpu(QByteArray()).ok());
        // cpux has no digits after cpu and is not taken, which leaves two lines. In cpu12 the x
        // counts as 0 but keeps its place, so the 4 stays the third counter and does not move up
        // to second.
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
        // The processor numbers have gaps, so the count of processors online and the highest
        // number differ, and the rows can tell which of them the script goes by.
        const QByteArray all = "cpu  1 2 3\ncpu0 1\ncpu2 2\ncpu3 3\ncpu5 4\n";
        // The list means 1 + 2 + 1 = 4 processors, which together with the summary line makes all
        // five lines.
        QTest::newRow("ranges") << QByteArray("0,2-3,5\n") << all;
        // Two processors are counted, so the reading ends after cpu2, though that number is not in
        // the range 0-1. The list gives a count and does not select by number.
        QTest::newRow("fewer than listed") << QByteArray("0-1\n") << QByteArray("cpu  1 2 3\ncpu0 1\ncpu2 2\n");
        // Ten are expected but four are there, and the first line of another kind ends the
        // reading.
        QTest::newRow("more than listed") << QByteArray("0-9\n") << all;
        QTest::newRow("no file") << QByteArray() << all;
        QTest::newRow("empty") << QByteArray("\n") << all;
        // Taken as arithmetic this range would give a count of -1, so it must be treated as no
        // count at all.
        QTest::newRow("backwards") << QByteArray("3-1\n") << all;
        // In shell arithmetic a leading zero marks an octal number, and 08 is not a valid one.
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
        const QString root = shell.fixtureRoot();
        // cpu9 stands after other lines and is expected in no row: the script stops at the first
        // line that is no processor line and does not search the rest of the file.
        QVERIFY(writeFixture(root + QStringLiteral("/proc/stat"),
                             "cpu  1 2 3\ncpu0 1\ncpu2 2\ncpu3 3\ncpu5 4\nintr 1 2 3\nctxt 4\ncpu9 5\n"));
        // Only an empty value means that the file is missing. The row named empty holds a newline
        // and does create it.
        if (!online.isEmpty())
            QVERIFY(writeFixture(root + QStringLiteral("/sys/devices/system/cpu/online"), online));
        const std::optional<QByteArray> printed = shell.output(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(printed);
        QCOMPARE(*printed, expected);
    }

    // Two readings of the script give the figures the two-reading awk script printed for
    // the same two states of the file.
    void cpuAsTheTwoReadingScript()
    {
        const QString root = shell.fixtureRoot();
        // cpu2 is the same in both states, so neither method may report it. In the summary line
        // the differences add up to 2468, of which 861 are idle and 18 iowait, so its total figure
        // is 158900 / 2468 = 64.
        const QByteArray first = "cpu  394108 17 100042 138694 272 0 1015 0 0 0\ncpu0 53912 3 11563 13870 7 0 158 0 0 0\n"
                                 "cpu1 53949 0 10868 14628 9 0 58 0 0 0\ncpu2 7 0 7 7 7 0 0 0 0 0\nintr 1 2 3 4\nctxt 5\n";
        const QByteArray second = "cpu  395311 19 100398 139555 290 1 1040 2 0 0\ncpu0 54113 4 11611 13999 9 0 161 1 0 0\n"
                                  "cpu1 54170 0 10911 14730 13 1 63 0 0 0\ncpu2 7 0 7 7 7 0 0 0 0 0\nintr 9 9 9 9\nctxt 6\n";
        const QString stat = root + QStringLiteral("/proc/stat");
        QVERIFY(writeFixture(stat, first));
        QVERIFY(writeFixture(root + QStringLiteral("/second"), second));
        // The file holds one state at a time, so each reading must be finished before the next
        // state is written.
        const std::optional<QByteArray> readFirst = shell.output(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(writeFixture(stat, second));
        const std::optional<QByteArray> readSecond = shell.output(rooted(TermMonitor::script(Collector::Cpu), root));
        QVERIFY(readFirst && readSecond);
        // The reference takes its own first reading, so the file has to be back in the first state
        // before it starts.
        QVERIFY(writeFixture(stat, first));
        // The account that logs in rewrites it.
        QVERIFY(QFile::setPermissions(stat, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        // The reference changes the file where it waited three seconds.
        QString reference = QString::fromLatin1(TwoReadingCpuScript);
        // Should the text to be replaced be absent, the reference would read the same state twice
        // and find no movement in any processor.
        QCOMPARE(reference.count(QStringLiteral("sleep 3")), 1);
        // The copy puts the second state into the existing file at the point between the two
        // readings, so the reference sees the same change without the wait.
        reference = rooted(reference.replace(QStringLiteral("sleep 3"), QStringLiteral("cat '%1/second' >'%2'").arg(root, stat)), root);
        const auto awk = await(shell.connection->exec(reference, SshStderr::Drop), ScriptTimeoutMs);
        QVERIFY(awk && awk->ok());
        const Result<CpuReport> expected = CpuReport::fromJson(QJsonDocument::fromJson(awk->value().output).object());
        // Three rows, cpu, cpu0 and cpu1, must come from the reference itself. Otherwise an empty
        // report could match another empty one. Its raw output is shown if the number differs.
        QVERIFY2(expected && expected->cpu.size() == 3, awk->value().output.constData());
        // The reports are compared whole, so names, order and every rounded figure have to agree
        // with the reference.
        QCOMPARE(TermMonitor::cpuBetween(cpuReading(*readFirst), cpuReading(*readSecond)), expected.value());
    }
};

QTEST_MAIN(TestMonitoringScripts)
#include "tst_monitoringscripts.moc"
