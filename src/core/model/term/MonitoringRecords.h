#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavrix {

// One sample of each kind of server figures that a tab's collectors read, held by the
// tab in observable values for the status bar and the monitoring panel. Plain values
// without identity; histories keep at most the last MonitoringHistoryLength entries, oldest first.
inline constexpr int MonitoringHistoryLength = 10;

// One line of the processor statistics, in whole percent of the elapsed time: "cpu" for
// the whole machine, "cpu" and a number for one processor.
struct CpuData {
    QString name;
    int total = 0;
    int user = 0;
    int system = 0;
    int idle = 0;
    int iowait = 0;
    int irq = 0;
    int softirq = 0;
    int steal = 0;
    int guest = 0;
    int guestNice = 0;
    // The last values of total.
    QList<int> history;

    friend bool operator==(const CpuData &, const CpuData &) = default;
};

// One CPU sample; the tab changes its rows in place and then notifies.
struct CpuReport {
    QList<CpuData> cpu;

    friend bool operator==(const CpuReport &, const CpuReport &) = default;
};

// One memory sample, in KB; a value the server did not give is absent.
struct MemoryModel {
    std::optional<qint64> total;
    std::optional<qint64> free;
    std::optional<qint64> used;
    std::optional<qint64> buffCache;
    std::optional<qint64> swapTotal;
    std::optional<qint64> swapUsed;
    std::optional<qint64> swapFree;
    // The last usage percentages.
    QList<int> history;

    // What a tab starts with: every figure 0, no history.
    static MemoryModel zero() { return MemoryModel{0, 0, 0, 0, 0, 0, 0, {}}; }

    friend bool operator==(const MemoryModel &, const MemoryModel &) = default;
};

// One mounted file system, sizes in 1K blocks.
struct FileSystemInfo {
    QString fs;
    QString type;
    qint64 size = 0;
    qint64 available = 0;
    // As df prints it, with its percent sign.
    QString percent;
    QString mount;

    friend bool operator==(const FileSystemInfo &, const FileSystemInfo &) = default;
};

// One disk sample, in df's order.
struct FileSystemData {
    QList<FileSystemInfo> fsSize;

    friend bool operator==(const FileSystemData &, const FileSystemData &) = default;
};

// The receive and send rates of one interface, bytes per second.
struct NetworkRate {
    double rxRate = 0;
    double txRate = 0;

    friend bool operator==(const NetworkRate &, const NetworkRate &) = default;
};

// One network interface: byte counters since it came up and the last rates.
struct NetworkStat {
    std::optional<QString> interface;
    std::optional<qint64> rxBytes;
    std::optional<qint64> txBytes;
    QList<NetworkRate> history;

    friend bool operator==(const NetworkStat &, const NetworkStat &) = default;
};

// One network sample, in the script's order.
struct NetworkStatModel {
    QList<NetworkStat> networkStat;

    friend bool operator==(const NetworkStatModel &, const NetworkStatModel &) = default;
};

// One process of the busiest list.
struct TopProcess {
    qint64 pid = 0;
    QString name;
    double cpu = 0;
    double mem = 0;
    std::optional<qint64> memUsage;
    std::optional<QString> cmd;
    std::optional<QString> exe;

    friend bool operator==(const TopProcess &, const TopProcess &) = default;
};

// One process sample, busiest first.
struct TopProcesses {
    QList<TopProcess> topProcesses;

    friend bool operator==(const TopProcesses &, const TopProcesses &) = default;
};

} // namespace tavrix
