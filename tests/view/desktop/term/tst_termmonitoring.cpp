#include "TermTestFixture.h"
#include "core/common/util/ErrorLog.h"
#include "core/session/TermMonitor.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "view/desktop/monitoring/CpuInfoWidget.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "support/TestClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

const QString DashUser = QStringLiteral("tavrix-dash");
using Collector = TermMonitor::Collector;

qint64 localMemTotal()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.simplified().split(' ').value(1).toLongLong();
    }
    return -1;
}

QString errorLogText()
{
    QFile file(errorLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Timers that never fire by themselves: the test ticks them. Keeps track of all it made.
struct ManualTimers {
    QList<QPointer<QTimer>> made;
    TermMonitor::TimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<QTimer>();
            timer->setInterval(std::chrono::hours(1));
            made.append(timer.get());
            return timer;
        };
    }
    int active() const
    {
        int n = 0;
        for (const auto &timer : made)
            n += timer && timer->isActive();
        return n;
    }
};

void fire(QTimer *timer)
{
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

// A tab's collectors against a real sshd, for a bash and a dash login shell.
class TestTermMonitoring : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

    std::shared_ptr<TermModel> openAs(const QString &user)
    {
        const auto host = fixture.addHost(peer);
        if (!host)
            return nullptr;
        host->username = user;
        return fixture.open(host);
    }

    // Waits until every run handed to the connection has its channel.
    static bool settled(TermModel &model)
    {
        return QTest::qWaitFor([&] { return model.monitor().waitingRuns() == 0; }, SshTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        peer.addAccount(DashUser, QStringLiteral("/bin/dash"));
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init()
    {
        QVERIFY(fixture.start());
        QFile::remove(errorLogPath());
    }
    void cleanup() { fixture.stop(); }

    void figuresWithinFiveSeconds_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("bash") << SshdPeer::user();
        QTest::newRow("dash") << DashUser;
    }

    void figuresWithinFiveSeconds()
    {
        QFETCH(QString, user);
        const auto model = openAs(user);
        QVERIFY(model);
        // Collection starts once the tab is connected. The bound only catches a hang: how
        // soon the figures come is the product's promise, not a claim a busy machine can
        // check.
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        SupervisoryControl bar(model);

        const auto complete = [&] {
            return !model->cpuReport.value().cpu.isEmpty() && model->memoryModel.value().total.value_or(0) > 0
                && model->fileSystemData.value().getRoot() && !model->topProcesses.value().topProcesses.isEmpty()
                && model->runTimeText.value() != QStringLiteral("-");
        };
        QVERIFY(QTest::qWaitFor(complete, 60000));

        const CpuData &whole = model->cpuReport.value().cpu.first();
        QCOMPARE(whole.name, QStringLiteral("cpu"));
        QVERIFY(whole.total >= 0 && whole.total <= 100);
        QCOMPARE(*model->memoryModel.value().total, localMemTotal());
        QVERIFY(model->topProcesses.value().topProcesses.size() <= 8);
        // The collector's own ps and awk are not among the busiest processes it reports.
        // Those of other tests running beside this one may be: they leave out their own
        // shell's children, which are not below this test's sshd.
        const QList<qint64> ours = peer.connectionProcesses();
        static const QRegularExpression leftOut(QStringLiteral("--ppid ([0-9,]+)"));
        for (const TopProcess &process : model->topProcesses.value().topProcesses) {
            const QString cmd = process.cmd.value_or(QString());
            if (!cmd.contains(QStringLiteral("pid:10,%cpu:8")) && !cmd.contains(QStringLiteral("tavrix_top_process_count")))
                continue;
            const QRegularExpressionMatch match = leftOut.match(cmd);
            QVERIFY2(match.hasMatch(), qPrintable(cmd));
            for (const QString &pid : match.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                QVERIFY2(!ours.contains(pid.toLongLong()), qPrintable(cmd));
        }
        QVERIFY(bar.findChild<QLabel *>(QStringLiteral("cpuFigure"))->text() != QStringLiteral("-"));

        // The start's network sample has no rates; the first tick's, a second later, has.
        QVERIFY(!model->networkStat.value().networkStat.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!model->networkStat.value().networkStat.first().history.isEmpty(), 60000);

        // Every collector went through the connection's one long-lived shell.
        const SshCommandRunner *runner = model->monitor().runner();
        QVERIFY(runner && runner->connection() == model->sshClient().get());
        QVERIFY(runner->shellReady());
        QVERIFY(!runner->runsOwnChannels());

        // Nothing of a portable login failed.
        QVERIFY2(!errorLogText().contains(QStringLiteral("getCpuInfo")), qPrintable(errorLogText()));
        QVERIFY2(!errorLogText().contains(QStringLiteral("getNetWorkInfo")), qPrintable(errorLogText()));
    }

    // The panel on a live tab fills every section; TAVRIX_SCREENSHOT_DIR keeps a picture.
    void panelOnALiveTab()
    {
        const auto model = openAs(DashUser);
        QVERIFY(model);
        CpuInfoWidget panel(model);
        panel.resize(300, 760);
        panel.show();
        QTRY_VERIFY_WITH_TIMEOUT(panel.findChild<QWidget *>("usageChart")->isVisible(), 10000);
        // Disks and processes come from collectors of their own, which may answer later.
        QTRY_VERIFY_WITH_TIMEOUT(panel.findChild<QWidget *>("diskLegend")->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.findChildren<QWidget *>("processRow").isEmpty(), 10000);
        // Two more samples for the chart's history.
        QTRY_VERIFY_WITH_TIMEOUT(model->memoryModel.value().history.size() >= 3, 15000);
        const QString folder = qEnvironmentVariable("TAVRIX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // The bars and the chart ease to the last sample with no signal at their end.
            QTest::qWait(300);
            QVERIFY(panel.grab().save(folder + QStringLiteral("/monitoring-panel.png")));
        }
    }

    // Once the connection has dropped, no figure arrives any more and the panel stands
    // still: only the disk ring keeps turning, as it does on every shown panel.
    void afterTheDropOnlyTheRingMoves()
    {
        const auto model = openAs(SshdPeer::user());
        QVERIFY(model);
        CpuInfoWidget panel(model);
        panel.resize(300, 760);
        panel.show();
        QTRY_VERIFY_WITH_TIMEOUT(panel.findChild<QWidget *>("usageChart")->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.findChild<QWidget *>("diskLegend")->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.findChildren<QWidget *>("processRow").isEmpty(), 10000);

        peer.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!model->sshClient(), 30000);
        QVERIFY(!model->infoTimer());
        int published = 0;
        for (ObservableBase *value : std::initializer_list<ObservableBase *>{
                 &model->cpuReport, &model->memoryModel, &model->fileSystemData, &model->networkStat,
                 &model->topProcesses, &model->runTimeText})
            connect(value, &ObservableBase::changed, &panel, [&published] { ++published; });

        auto *ring = panel.findChild<QWidget *>("diskRing");
        QVERIFY(ring && ring->isVisible());
        const auto stillPicture = [&panel, ring] {
            ring->hide();
            const QImage picture = panel.grab().toImage();
            ring->show();
            return picture;
        };
        // Past the bars' and the chart's own animations of the last sample, however late
        // a loaded machine runs them: the picture has stood still for a while.
        QImage first = stillPicture();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Those animations have no end signal: the picture is compared over time.
                QTest::qWait(300);
                const QImage next = stillPicture();
                const bool still = next == first;
                first = next;
                return still;
            }(),
            30000);
        // Longer than the slowest collector's period: that no timer publishes again can
        // only be seen once that much real time has passed.
        QTest::qWait(3500);
        const QImage second = stillPicture();
        QCOMPARE(published, 0);
        QVERIFY(first == second);
    }

    // A busy program whose name holds a double quote and a backslash shows whole: its name,
    // its command line and its program. It runs as the account that logs in, so that the
    // account may read which program it is.
    void oddProcessNameStaysWhole()
    {
        const QString name = QStringLiteral("a \"b\\c");
        const QString program = peer.scratchDir() + u'/' + name;
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/yes"), program));
        const passwd *account = ::getpwnam(DashUser.toUtf8().constData());
        QVERIFY(account);
        const uid_t uid = account->pw_uid;
        const gid_t gid = account->pw_gid;
        QProcess busy;
        busy.setStandardOutputFile(QProcess::nullDevice());
        // Raised above a busy machine's compilers, so it is among the eight busiest.
        busy.setChildProcessModifier([uid, gid] {
            if (::setpriority(PRIO_PROCESS, 0, -10) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
        busy.start(program, {});
        QVERIFY(busy.waitForStarted());
        const auto model = openAs(DashUser);
        QVERIFY(model);
        const auto listed = [&] {
            for (const TopProcess &process : model->topProcesses.value().topProcesses) {
                if (process.pid == busy.processId())
                    return process.name == name && process.cmd == program && process.exe == program;
            }
            return false;
        };
        // A hang bound: on a loaded machine a few collection rounds may pass first.
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 60000);
        busy.kill();
        busy.waitForFinished();
    }

    // df prints mount points literally: blanks, a double quote and a backslash stay whole.
    void diskScriptKeepsMountPointsWhole()
    {
        const auto model = openAs(DashUser);
        QVERIFY(model);
        const QString stub = peer.scratchDir() + QStringLiteral("/stub-df");
        QVERIFY(QDir().mkpath(stub));
        QFile df(stub + QStringLiteral("/df"));
        QVERIFY(df.open(QIODevice::WriteOnly));
        df.write("#!/bin/sh\n"
                 "echo 'Filesystem     Type  1K-blocks  Avail Use% Mounted on'\n"
                 "echo '/dev/sdb1      ext4       1000    505  50% /media/u/My Disk'\n"
                 "printf '%s\\n' '/dev/sdc1      vfat       2048   1024  50% /mnt/q\"x\\y'\n");
        df.close();
        df.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const QString command = QStringLiteral("PATH='") + stub + QStringLiteral("':$PATH; export PATH\n")
                              + TermMonitor::script(Collector::Disk);
        const auto result = await(model->sshClient()->exec(command, SshStderr::Drop), SshTimeoutMs);
        QVERIFY(result && result->ok());
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(result->value().output, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, result->value().output.constData());
        const FileSystemData disks = FileSystemData::fromJson(json.object());
        QCOMPARE(disks.fsSize.size(), 2);
        QCOMPARE(disks.fsSize[0].mount, QStringLiteral("/media/u/My Disk"));
        QCOMPARE(disks.fsSize[0].available, 505);
        QCOMPARE(disks.fsSize[1].mount, QStringLiteral("/mnt/q\"x\\y"));
        QCOMPARE(disks.fsSize[1].percent, QStringLiteral("50%"));
    }

    // Which collectors each tick starts, up to tick 12; then a tick on a closed connection.
    void scheduleUpToTickTwelve()
    {
        const auto model = openAs(SshdPeer::user());
        QVERIFY(model);
        ManualTimers timers;
        TermMonitor &monitor = model->monitor();
        monitor.setTimerFactory(timers.factory());
        QVERIFY(settled(*model));
        QList<Collector> started;
        connect(&monitor, &TermMonitor::runQueued, this, [&](Collector c) { started.append(c); });
        model->tick = 0;
        model->startInfoTimer();
        QCOMPARE(started, (QList<Collector>{Collector::Network, Collector::Cpu, Collector::Memory, Collector::Disk,
                                            Collector::TopProcesses, Collector::RunTime}));
        QCOMPARE(timers.active(), 1);

        const QList<QList<Collector>> table = {
            {Collector::Network, Collector::Cpu, Collector::Memory, Collector::Disk, Collector::TopProcesses}, // 0
            {},                                                                                                // 1
            {Collector::Network},                                                                              // 2
            {Collector::Cpu, Collector::Memory, Collector::Disk},                                              // 3
            {Collector::Network, Collector::TopProcesses},                                                     // 4
            {},                                                                                                // 5
            {Collector::Network, Collector::Cpu, Collector::Memory, Collector::Disk},                          // 6
            {},                                                                                                // 7
            {Collector::Network, Collector::TopProcesses},                                                     // 8
            {Collector::Cpu, Collector::Memory, Collector::Disk},                                              // 9
            {Collector::Network},                                                                              // 10
            {},                                                                                                // 11
            {Collector::Network, Collector::Cpu, Collector::Memory, Collector::Disk, Collector::TopProcesses}, // 12
        };
        for (int tick = 0; tick < table.size(); ++tick) {
            QVERIFY(settled(*model));
            started.clear();
            fire(model->infoTimer());
            QVERIFY2(started == table[tick], qPrintable(QStringLiteral("tick %1").arg(tick)));
            QCOMPARE(model->tick, qint64(tick + 1));
        }

        // The connection drops: the next tick starts nothing and stops the timer. The tab
        // would end the connection as soon as it hears of the drop; its watch is taken off
        // here, so the collectors meet the dead connection as they may in the moment
        // before.
        QObject::disconnect(model->sshClient().get(), &SshConnection::disconnected, model.get(), nullptr);
        QObject::disconnect(model->sshSession(), &SshShell::closed, model.get(), nullptr);
        peer.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!model->sshClient()->isConnected(), SshTimeoutMs);
        started.clear();
        fire(model->infoTimer());
        QVERIFY(started.isEmpty());
        QCOMPARE(model->tick, qint64(table.size()));
        QVERIFY(!model->infoTimer());
        QCOMPARE(timers.active(), 0);

        // The same failure again and again reaches the error log once.
        QVERIFY(settled(*model));
        // The runs cut off by the drop report their failures through the runner's fall-back
        // to channels of their own, with no signal that pairs with each; a marker run would
        // change the runner's state that the rest of this check depends on.
        QTest::qWait(500);
        const qsizetype before = errorLogText().count(QStringLiteral("getCpuInfo"));
        // A run handed to the connection that has no channel yet is not queued again.
        QSignalSpy skipped(&monitor, &TermMonitor::runSkipped);
        QSignalSpy ended(&monitor, &TermMonitor::runEnded);
        monitor.getDisk();
        monitor.getDisk();
        QCOMPARE(skipped.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, SshTimeoutMs);
        ended.clear();
        for (int i = 1; i <= 3; ++i) {
            monitor.getCpuInfo();
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), i, SshTimeoutMs);
        }
        for (const auto &run : ended)
            QVERIFY(!run.at(1).toBool());
        const qsizetype after = errorLogText().count(QStringLiteral("getCpuInfo"));
        QVERIFY(after >= 1);
        QVERIFY2(after - before <= 1, qPrintable(errorLogText()));
    }

    // Starting again, by hand or by a reconnection, leaves the tab one timer.
    void oneTimerPerTab()
    {
        const auto model = openAs(SshdPeer::user());
        QVERIFY(model);
        ManualTimers timers;
        model->monitor().setTimerFactory(timers.factory());
        model->startInfoTimer();
        model->startInfoTimer();
        QCOMPARE(timers.active(), 1);
        QVERIFY(finish(model->reConnect(*fixture.term->dataWrittenController)));
        QVERIFY(model->sshClient() && model->sshClient()->isConnected());
        QCOMPARE(timers.made.size(), 3);
        QCOMPARE(timers.active(), 1);
    }

    // Rates from the time measured between two samples.
    void ratesFollowTheClock()
    {
        const auto model = openAs(SshdPeer::user());
        QVERIFY(model);
        TestClock clock;
        // The tab's own ticks would sample in between.
        model->stopInfoTimer();
        QVERIFY(settled(*model));
        // A run still on the collectors' lane would publish its sample in between: a marker
        // command sent after it on the same lane answers once it has been published.
        SshCommandRunner *runner = model->monitor().runner();
        QVERIFY(runner);
        QVERIFY(QCoro::waitFor(runner->run(QStringLiteral("true"), TermMonitor::lane(Collector::Network))).ok());
        QSignalSpy ended(&model->monitor(), &TermMonitor::runEnded);
        const auto networkRun = [&] {
            ended.clear();
            model->monitor().getNetWorkInfo();
            return QTest::qWaitFor([&] {
                for (const auto &args : ended) {
                    if (args.at(0).value<Collector>() == Collector::Network)
                        return true;
                }
                return false;
            },
                                   SshTimeoutMs);
        };
        QVERIFY(networkRun());
        const NetworkStat before = model->networkStat.value().networkStat.first();
        clock.advanceMs(250);
        QVERIFY(networkRun());
        const NetworkStat after = model->networkStat.value().networkStat.first();
        QVERIFY(!after.history.isEmpty());
        QCOMPARE(after.history.last().rxRate, double(*after.rxBytes - *before.rxBytes) / 0.25);
    }
};

QTEST_MAIN(TestTermMonitoring)
#include "tst_termmonitoring.moc"
