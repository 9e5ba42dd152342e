// The top processes script against a real sshd: the names as ps shows them, the /proc
// form's rows as the ps form lists the same processes, whole lists while processes come
// and go, ps's figures on a fixed /proc, the ps form taken whenever /proc is not as
// expected, long command lines, and a stat that does not read.

#include "CollectorRuns.h"
#include "CollectorShell.h"
#include "core/model/monitoring/MonitoringRecords.h"
#include "core/session/TermMonitor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QSet>

#include <csignal>

using namespace tavrix;
using namespace tavrix::test;
using namespace tavrix::test::collectors;

namespace {

constexpr int TopRunMs = CollectorShell::RunTimeoutMs;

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

} // namespace

class TestMonitoringTopProcesses : public QObject {
    Q_OBJECT

    using Collector = TermMonitor::Collector;

    CollectorShell shell{QStringLiteral("top")};

private Q_SLOTS:
    void initTestCase() { QVERIFY2(shell.start(), "the sshd peer or the connection to it did not start"); }
    void cleanupTestCase() { shell.stop(); }

    // Every process listed has the name ps's "comm" column gave: the first 15 characters
    // of what ps shows, also for names ps shows otherwise than they are.
    void processNamesAsPsShowsThem()
    {
        const QStringList names{QStringLiteral("q\001b \u00e9"), QStringLiteral("n\nl"), QStringLiteral("t\tx "),
                                QStringLiteral("a \"b\\c"), QStringLiteral("plain-name")};
        std::vector<std::unique_ptr<QProcess>> running;
        for (const QString &name : names) {
            const QString program = shell.peer.scratchDir() + u'/' + name;
            QFile::remove(program);
            QVERIFY(QFile::copy(QStringLiteral("/usr/bin/sleep"), program));
            auto process = std::make_unique<QProcess>();
            process->start(program, {QStringLiteral("60")});
            QVERIFY(process->waitForStarted());
            running.push_back(std::move(process));
        }
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        // Every process, not the eight busiest.
        const auto listed = await(shell.connection->exec(QStringLiteral("set -- 100000\n")
                                                             + withTools(TermMonitor::script(Collector::TopProcesses), root),
                                                         SshStderr::Drop),
                                  TopRunMs);
        QVERIFY(listed && listed->ok());
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(listed->value().output).object());
        QVERIFY2(top, listed->value().output.left(200).constData());
        for (const auto &process : running) {
            const qint64 pid = process->processId();
            const auto shown = await(shell.connection->exec(QStringLiteral("LC_ALL=C ps -p %1 -o comm=").arg(pid), SshStderr::Drop),
                                     TopRunMs);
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
        const QString root = shell.fixtureRoot();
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
        const QString odd = shell.peer.scratchDir() + QStringLiteral("/a) b\nc");
        QFile::remove(odd);
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/sleep"), odd));
        const auto launched = await(shell.connection->exec(QStringLiteral("'%1' 60 </dev/null >/dev/null 2>&1 & echo $!").arg(odd),
                                                           SshStderr::Drop),
                                    TopRunMs);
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
            const std::optional<QByteArray> first = shell.once(withTools(psForm(top), root));
            QVERIFY2(listedWithPs(root), "the ps form did not list with ps");
            QVERIFY(clearPsCalls(root));
            QVERIFY(clearAwkEnding(root));
            fresh = shell.once(withTools(top, root));
            QVERIFY(first && fresh);
            QVERIFY2(awkCalls(root) > 0, "the sample ran no awk of the test's path");
            if (listedWithPs(root)) {
                const QString ending = awkEnding(root);
                QVERIFY2(ending.startsWith(QStringLiteral("status 2:")) && ending.contains(QStringLiteral("read error")),
                         qPrintable(QStringLiteral("the /proc form fell back to ps: ") + ending));
                fallbacks.append(ending);
                continue;
            }
            const std::optional<QByteArray> last = shell.once(withTools(psForm(top), root));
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
            const std::optional<QByteArray> printed = shell.once(listing(TermMonitor::script(Collector::TopProcesses), 100000));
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
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, busyProcesses()));
        const QList<QByteArray> rows = busyRows();
        const QString script = rooted(TermMonitor::script(Collector::TopProcesses), root);
        const std::optional<QByteArray> all = shell.output(withTools(script, root));
        QVERIFY(all);
        QVERIFY(!listedWithPs(root));
        QByteArray expected = "{\"top_processes\":[";
        for (const QByteArray &row : rows)
            expected += (expected.endsWith('[') ? "" : ",") + row;
        QCOMPARE(*all, expected + "]}\n");
        // The busiest three only.
        const std::optional<QByteArray> three = shell.output(withTools(listing(script, 3), root));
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
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, {{10, statLine(10, "p10", 1, 150, 50, 50000, 2500), QByteArray("p10\0", 4), "/usr/bin/p10"},
                                        {12, statLine(12, "p12", 1, 1, 0, 99900, 0), QByteArray("p12\0", 4), "/usr/bin/p12"}}));
        const QString path = root + QStringLiteral("/proc/") + file;
        QVERIFY(QFile::remove(path));
        if (!content.isEmpty())
            QVERIFY(writeFixture(path, content));
        const std::optional<QByteArray> printed = shell.once(withTools(rooted(TermMonitor::script(Collector::TopProcesses), root), root));
        QVERIFY(printed);
        QVERIFY2(listedWithPs(root), printed->left(200).constData());
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(*printed).object());
        QVERIFY2(top && !top->topProcesses.isEmpty(), printed->constData());
    }

    // A command line far past the 8 KiB of mawk's sprintf buffer, with characters to
    // escape spread through it, comes out whole from the /proc form.
    void topProcessesWithALongCommandLine()
    {
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        const QByteArray first(9000, 'a');
        const QByteArray second = QByteArray(5000, 'b') + "\"q\\\t" + QByteArray(20000, 'c') + '"';
        QVERIFY(writeProcFixture(root, {{10, statLine(10, "java", 1, 150, 50, 50000, 2500), first + '\0' + second + '\0',
                                         "/usr/bin/java"},
                                        {12, statLine(12, "p12", 1, 1, 0, 99900, 0), QByteArray("p12\0", 4), "/usr/bin/p12"}}));
        QVERIFY(clearAwkEnding(root));
        const std::optional<QByteArray> printed = shell.once(withTools(rooted(TermMonitor::script(Collector::TopProcesses), root), root));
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
        const QString root = shell.fixtureRoot();
        QVERIFY(!root.isEmpty());
        QVERIFY(writeProcFixture(root, {{10, QByteArray(), QByteArray("p10\0", 4), "/usr/bin/p10"},
                                        {12, statLine(12, "p12", 1, 1, 0, 99900, 0), QByteArray("p12\0", 4), "/usr/bin/p12"}}));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/proc/10/stat")));
        const std::optional<QByteArray> printed = shell.once(withTools(rooted(TermMonitor::script(Collector::TopProcesses), root), root));
        QVERIFY(printed);
        const Result<TopProcesses> top = TopProcesses::fromJson(QJsonDocument::fromJson(*printed).object());
        QVERIFY2(top && !top->topProcesses.isEmpty(), printed->constData());
        if (!listedWithPs(root)) {
            QCOMPARE(top->topProcesses.size(), 1);
            QCOMPARE(top->topProcesses[0].pid, 12);
        }
    }
};

QTEST_MAIN(TestMonitoringTopProcesses)
#include "tst_monitoringtopprocesses.moc"
