// What one tab's monitoring costs its server, beside running `top -b -n1` once a second on
// the same server, measured in the same run:
//
//   bench_monitoring_cost [--seconds N] [--rounds R] [--per-run K] [--own-channels 1]
//
// The tab: a fresh connection with its idle shell and SFTP channel, running the tab's
// collector scripts on the tab's schedule (all at the start, then each second: network on
// even ticks, CPU, memory and disk on multiples of 3, the top processes on multiples of
// 4) through the connection's command runner, as the tab does. With --own-channels 1 a
// third row runs the same schedule with an exec channel per run, the way before the
// runner. Its cost is the CPU of the sshd processes serving that connection and everything
// below them (the login shells and what the scripts start), read from /proc over a window
// of N seconds that begins one full schedule (12 s) after the start. The reference: `top
// -b -n1` started once a second for N seconds, its CPU read from the children this process
// collected. The two alternate, round after round; the medians are printed in CPU
// milliseconds per second. With --per-run, first what one run of each collector costs,
// each run K times in a row, through the runner and with a channel of its own. The sshd logs at INFO, as a server usually does. Needs root.

#include "common/BenchStats.h"
#include "common/BusyWait.h"
#include "common/ProcessCpu.h"
#include "common/ServedConnection.h"
#include "core/session/TermMonitor.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "platform/ssh/SshTestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace tavrix;
using tavrix::test::SshdPeer;
using Collector = TermMonitor::Collector;

namespace {

using bench::ServedConnection;

constexpr int TimeoutMs = 120000;
constexpr int ScheduleMs = 12000; // the schedule repeats every 12 ticks

struct Settings {
    int seconds = 24;
    int rounds = 3;
    int perRun = 0;           // runs of each collector for the per-run costs; 0: none
    bool ownChannels = false; // also the schedule with an exec channel per run
};
Settings settings;

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "monitoring_cost: %s\n", qPrintable(what));
    std::exit(1);
}

template<typename T>
std::optional<T> awaitTask(QCoro::Task<T> &&task)
{
    return bench::awaitTask(std::move(task), TimeoutMs);
}

// The runs of the collectors still in flight and those that failed.
struct Runs {
    int inFlight = 0;
    int failed = 0;
};

// One run of the collector, through the runner when there is one, else on a channel of its own.
QCoro::Task<void> runCollector(std::shared_ptr<SshConnection> connection, std::shared_ptr<SshCommandRunner> runner,
                               Collector which, std::shared_ptr<Runs> runs)
{
    ++runs->inFlight;
    QCoro::Task<Result<SshExecResult>> running = runner ? runner->run(TermMonitor::script(which), TermMonitor::lane(which), {}, TermMonitor::scope(which))
                                                        : connection->exec(TermMonitor::script(which), SshStderr::Drop);
    const Result<SshExecResult> result = co_await std::move(running);
    --runs->inFlight;
    if (!result || result->output.isEmpty())
        ++runs->failed;
}

// One tab's monitoring for the window; CPU milliseconds per second of its server side.
double tabSample(SshdPeer &peer, bool throughRunner)
{
    ServedConnection served(peer);
    auto connection = std::make_shared<SshConnection>();
    auto opened = awaitTask(connection->open(test::passwordOptions(peer)));
    if (!opened || !opened->ok())
        fail(QStringLiteral("log-in: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    auto shell = awaitTask(connection->openShell());
    auto sftp = awaitTask(connection->openSftp());
    if (!shell || !shell->ok() || !sftp || !sftp->ok())
        fail(QStringLiteral("shell or SFTP channel"));

    auto runs = std::make_shared<Runs>();
    const std::shared_ptr<SshCommandRunner> runner = throughRunner ? std::make_shared<SshCommandRunner>(*connection) : nullptr;
    const auto collect = [&](Collector which) { runCollector(connection, runner, which, runs); };
    for (const Collector which : {Collector::Network, Collector::Cpu, Collector::Memory, Collector::Disk,
                                  Collector::TopProcesses, Collector::RunTime})
        collect(which);
    qint64 tick = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (tick % 2 == 0)
            collect(Collector::Network);
        if (tick % 3 == 0) {
            collect(Collector::Cpu);
            collect(Collector::Memory);
            collect(Collector::Disk);
        }
        if (tick % 4 == 0)
            collect(Collector::TopProcesses);
        ++tick;
    });
    timer.start(1000);
    bench::waitUntil([] { return false; }, ScheduleMs);
    const double before = served.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    bench::waitUntil([] { return false; }, settings.seconds * 1000);
    const double used = served.cpuSeconds() - before;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    timer.stop();
    bench::waitUntil([&] { return runs->inFlight == 0; }, TimeoutMs);
    if (runs->failed > 0)
        fail(QStringLiteral("%1 collector runs failed").arg(runs->failed));
    if (runner && runner->runsOwnChannels())
        fail(QStringLiteral("the runner fell back to channels of their own"));
    awaitTask(connection->close());
    return used * 1000 / seconds;
}

// What one run of each collector costs the server, run one after the other on one
// connection, beside a command that does nothing (the cost of the way alone: the channel
// and the login shell, or the runner's subshell): CPU milliseconds per run, the mean of
// `count` runs; through the runner, then with a channel each.
void perRunCosts(SshdPeer &peer, int count)
{
    ServedConnection served(peer);
    auto connection = std::make_shared<SshConnection>();
    auto opened = awaitTask(connection->open(test::passwordOptions(peer)));
    if (!opened || !opened->ok())
        fail(QStringLiteral("log-in"));
    struct Command {
        const char *name;
        QString text;
        SshCommandRunner::Scope scope;
    };
    const auto collector = [](const char *name, Collector which) {
        return Command{name, TermMonitor::script(which), TermMonitor::scope(which)};
    };
    const std::vector<Command> commands{
        {"empty_command", QStringLiteral("true"), SshCommandRunner::Scope::Subshell},
        {"empty_command_in_shell", QStringLiteral("true"), SshCommandRunner::Scope::Shell},
        collector("network", Collector::Network),
        collector("cpu", Collector::Cpu),
        collector("memory", Collector::Memory),
        collector("disk", Collector::Disk),
        collector("top_processes", Collector::TopProcesses)};
    SshCommandRunner runner(*connection);
    for (const bool throughRunner : {true, false}) {
        for (const auto &[name, command, scope] : commands) {
            const double before = served.cpuSeconds();
            for (int i = 0; i < count; ++i) {
                auto ran = throughRunner ? awaitTask(runner.run(command, SshCommandRunner::Lane::InTurn, {}, scope))
                                         : awaitTask(connection->exec(command, SshStderr::Drop));
                if (!ran || !ran->ok() || ran->value().output.isEmpty() != (command == QLatin1String("true")))
                    fail(QStringLiteral("%1 did not run").arg(QLatin1String(name)));
            }
            // The processes of the last run are collected a moment after its channel closed.
            bench::waitUntil([] { return false; }, 300);
            std::printf("monitoring_server_cpu_per_run_%s_%s %.1f ms\n", throughRunner ? "runner" : "own_channel", name,
                        (served.cpuSeconds() - before) * 1000 / count);
            std::fflush(stdout);
        }
        if (runner.runsOwnChannels())
            fail(QStringLiteral("the runner fell back to channels of their own"));
    }
    awaitTask(connection->close());
}

double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// `top -b -n1` once a second for the window; CPU milliseconds per second.
double topSample()
{
    const double before = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < settings.seconds; ++i) {
        QProcess top;
        top.setStandardOutputFile(QProcess::nullDevice());
        top.start(QStringLiteral("/usr/bin/top"), {QStringLiteral("-b"), QStringLiteral("-n1")});
        if (!top.waitForFinished(TimeoutMs) || top.exitCode() != 0)
            fail(QStringLiteral("top did not run"));
        const qint64 next = qint64(i + 1) * 1000;
        bench::waitUntil([&] { return clock.elapsed() >= next; }, TimeoutMs);
    }
    return (childrenCpuSeconds() - before) * 1000 / (double(clock.nsecsElapsed()) / 1e9);
}

void parseArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--seconds"))
            settings.seconds = std::max(1, value);
        else if (arguments[i] == QLatin1String("--rounds"))
            settings.rounds = std::max(1, value);
        else if (arguments[i] == QLatin1String("--per-run"))
            settings.perRun = std::max(0, value);
        else if (arguments[i] == QLatin1String("--own-channels"))
            settings.ownChannels = value != 0;
        else
            fail(QStringLiteral("unknown option ") + arguments[i]);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    parseArguments(app.arguments());
    SshdPeer peer;
    peer.setLogLevel(QStringLiteral("INFO"));
    if (!peer.start())
        fail(peer.errorString());
    std::printf("# one tab's collectors against `top -b -n1` once a second, %d s windows, %d interleaved rounds, "
                "medians; server CPU from /proc\n",
                settings.seconds, settings.rounds);
    std::fflush(stdout);
    if (settings.perRun > 0)
        perRunCosts(peer, settings.perRun);
    std::vector<double> tab;
    std::vector<double> top;
    std::vector<double> own;
    for (int round = 1; round <= settings.rounds; ++round) {
        tab.push_back(tabSample(peer, true));
        top.push_back(topSample());
        if (settings.ownChannels)
            own.push_back(tabSample(peer, false));
        std::printf("# round %d: tab %.1f ms/s, top %.1f ms/s", round, tab.back(), top.back());
        if (settings.ownChannels)
            std::printf(", tab with a channel per run %.1f ms/s", own.back());
        std::printf("\n");
        std::fflush(stdout);
    }
    const double tabMedian = bench::median(tab);
    const double topMedian = bench::median(top);
    std::printf("monitoring_server_cpu_tab %.1f ms/s\n", tabMedian);
    std::printf("monitoring_server_cpu_top_once_a_second %.1f ms/s\n", topMedian);
    if (settings.ownChannels)
        std::printf("monitoring_server_cpu_tab_channel_per_run %.1f ms/s\n", bench::median(own));
    std::printf("monitoring_tab_vs_top %.2f x\n", topMedian > 0 ? tabMedian / topMedian : 0.0);
    return 0;
}
