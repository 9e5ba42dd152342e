#pragma once

#include "core/model/monitoring/MonitoringRecords.h"
#include "platform/common/Result.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/io/SshTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tavrix {

class SshConnection;
class TermModel;

// The collectors of one tab: they run the sampling scripts over the tab's connection, at
// the start and then on the tab's one-second schedule, and publish what the scripts print
// in the tab's observable values, which the status bar and the monitoring panel read.
// Owned by its TermModel. It keeps only what the schedule needs: the run of each collector
// that still waits for a channel (that collector is not queued again meanwhile), the time
// of the network sample held, the connection's last CPU reading (a CPU sample is one
// reading, its figures the change since the reading before: the first of a connection
// only starts the count) and the last failure written to the error log. The scripts
// go through one command runner per connection, one long-lived shell on the server,
// instead of a session channel per sample.
class TermMonitor : public QObject {
    Q_OBJECT
public:
    enum class Collector { Network,
                           Cpu,
                           Memory,
                           Disk,
                           TopProcesses,
                           RunTime };
    Q_ENUM(Collector)
    static constexpr int CollectorCount = 6;

    using TimerFactory = std::function<std::unique_ptr<QTimer>()>;

    explicit TermMonitor(TermModel &model);
    ~TermMonitor() override;

    // For tests: the timer the tab ticks on.
    void setTimerFactory(TimerFactory factory) { m_timerFactory = std::move(factory); }
    // A one-second periodic timer, not started.
    std::unique_ptr<QTimer> makeTimer() const;

    // The start: network, CPU, memory, disk, top processes, uptime.
    void collectAll();
    // One tick of the tab's timer. False, starting nothing, when the tab has no open
    // connection: its timer is to stop.
    bool tick();

    void getNetWorkInfo() { start(Collector::Network); }
    void getCpuInfo() { start(Collector::Cpu); }
    void getMemoryInfo() { start(Collector::Memory); }
    void getDisk() { start(Collector::Disk); }
    void getTopCpuUserProcess() { start(Collector::TopProcesses); }
    void getSystemRunTime() { start(Collector::RunTime); }

    // Runs handed to the connection that have no channel yet.
    int waitingRuns() const;
    // The runner of the tab's present connection, once a collector ran on it.
    SshCommandRunner *runner() const { return m_runner.get(); }

    static const QString &script(Collector which);
    // How the collector's script goes through the runner: every script answers at once,
    // so all run in turn.
    static SshCommandRunner::Lane lane(Collector which);
    // Every script runs in the runner's shell itself, without a subshell of its own: none
    // exits or execs, each sets only variables of its own prefix, which it sets before it
    // reads them, and leaves the shell's options, IFS and parameters as they were.
    static SshCommandRunner::Scope scope(Collector which);

    // One reading of the processor lines of /proc/stat, as the CPU script prints them:
    // per line its name and its first ten counters (a missing one 0).
    struct CpuReading {
        struct Line {
            QString name;
            std::array<quint64, 10> counters{};
        };
        QList<Line> lines;
    };
    // The lines of the output that begin "cpu", digits or none, and a blank; an error
    // when there is none.
    static Result<CpuReading> readCpu(const QByteArray &output);
    // The figures over the time between two readings of one server: per line of the
    // later reading that the earlier one has too (by name, so processors that came or went
    // are no matter), 100 x delta / total in whole numbers truncated, total the sum of the
    // ten deltas, active total less idle and iowait; a line whose total is 0 is left out.
    // A counter that went backwards (reset) counts as not having moved.
    static CpuReport cpuBetween(const CpuReading &before, const CpuReading &after);
    // "不满一个小时", "N 小时", "N 天" or "N 天 M 小时".
    static QString runTimeText(qint64 seconds);
    // The CPU rows held changed in place by a new sample: rows are appended while the new
    // sample is longer, never removed; each row takes the new figures and its total.
    static void mergeCpu(CpuReport &held, const CpuReport &sample);

Q_SIGNALS:
    // A run was handed to the connection.
    void runQueued(TermMonitor::Collector which);
    // A run was not queued: the collector's last run still waits for a channel.
    void runSkipped(TermMonitor::Collector which);
    // A run ended and what it read was published (or its failure reported).
    void runEnded(TermMonitor::Collector which, bool ok);

private:
    void start(Collector which);
    QCoro::Task<void> run(Collector which);
    Result<void> publish(Collector which, const QByteArray &output);
    void failed(Collector which, const QString &text);

    SshCommandRunner &runnerFor(SshConnection &connection);

    TermModel &m_model;
    std::unique_ptr<SshCommandRunner> m_runner;
    TimerFactory m_timerFactory;
    // Per collector: the started flag of its last run while that run has no channel yet.
    std::array<std::shared_ptr<bool>, CollectorCount> m_waiting;
    std::array<QString, CollectorCount> m_lastLogged;
    std::optional<qint64> m_networkSampledAt;
    // The last CPU reading of the present runner's connection: the next sample's start.
    std::optional<CpuReading> m_cpuReading;
};

} // namespace tavrix
