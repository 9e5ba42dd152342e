// Every collector under the shells and awks of small systems: dash, bash and BusyBox ash,
// each with mawk, GNU awk and BusyBox awk, and BusyBox's readlink and ps beside BusyBox's
// awk, against a real sshd on fixed copies of the /proc and /sys files the scripts read.
// Each form prints the same bytes as under the GNU tools, or the ps form's empty list
// where ps is BusyBox's.

#include "CollectorRuns.h"
#include "CollectorShell.h"
#include "core/model/monitoring/MonitoringRecords.h"
#include "core/session/TermMonitor.h"

#include <QProcess>

using namespace tavrix;
using namespace tavrix::test;
using namespace tavrix::test::collectors;

namespace {

constexpr int SmallSystemRunMs = CollectorShell::RunTimeoutMs;

} // namespace

class TestMonitoringSmallSystems : public QObject {
    Q_OBJECT

    using Collector = TermMonitor::Collector;

    CollectorShell runs{QStringLiteral("small")};

private Q_SLOTS:
    void initTestCase() { QVERIFY2(runs.start(), "the sshd peer or the connection to it did not start"); }
    void cleanupTestCase() { runs.stop(); }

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
        const QString root = runs.fixtureRoot(awk, busyboxTools);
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
            const auto result = await(runs.connection->exec(command, SshStderr::Drop), SmallSystemRunMs);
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
};

QTEST_MAIN(TestMonitoringSmallSystems)
#include "tst_monitoringsmallsystems.moc"
