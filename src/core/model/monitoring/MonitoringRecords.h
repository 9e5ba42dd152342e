#pragma once

#include "platform/common/Result.h"

#include <QJsonObject>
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

    // "name" a string (absent: empty), the ten figures integers (absent: 0); any other
    // type fails the sample.
    static Result<CpuData> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Appends a total, keeping the last MonitoringHistoryLength.
    void addHistory(int value);

    friend bool operator==(const CpuData &, const CpuData &) = default;
};

// One CPU sample; the tab changes its rows in place and then notifies.
struct CpuReport {
    QList<CpuData> cpu;

    // "cpu" must be an array of objects; anything else fails.
    static Result<CpuReport> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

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

    // The object under "memory"; a value that is not an integer reads as absent. Without a
    // usable "memory" object it prints why and gives a record with every value absent.
    static MemoryModel fromJson(const QJsonObject &json);
    // The seven figures without the wrapper, absent ones as 0.
    QJsonObject toJson() const;
    QString toString() const;
    void addUsage(int percent);
    // How much of the total is used, 0..100 whatever the server's figures; 0 without both.
    int usedPercent() const;
    // An amount of KB for display: "0 KB" when absent, then KB, MB or GB with two decimals.
    static QString formatSize(std::optional<qint64> kilobytes);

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

    // Texts absent read empty; "size" and "available" are read from their text, 0 when
    // that is no decimal integer. A text key of another type gives an all-empty entry.
    static FileSystemInfo fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // size - available, held within the range of the type: both are the server's numbers.
    qint64 used() const;

    friend bool operator==(const FileSystemInfo &, const FileSystemInfo &) = default;
};

// One disk sample, in df's order.
struct FileSystemData {
    QList<FileSystemInfo> fsSize;

    // Any failure gives an empty list.
    static FileSystemData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    QString toString() const;
    // The first file system mounted exactly on "/".
    std::optional<FileSystemInfo> getRoot() const;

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

    // A value of the wrong type prints why and gives a stat with nothing known.
    static NetworkStat fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The rates since the older reading of the same interface over the given seconds,
    // appended to the history. Without both counters, without an older reading (its
    // counters absent: an interface new in this sample) or without time between the two,
    // there is no rate yet: (0, 0) and the history stays. A counter that went back reads 0.
    NetworkRate calculateRateAndUpdateHistory(const NetworkStat &previous, double seconds);

    friend bool operator==(const NetworkStat &, const NetworkStat &) = default;
};

// One network sample, in the script's order.
struct NetworkStatModel {
    QList<NetworkStat> networkStat;

    // Any failure prints why and gives an empty list.
    static NetworkStatModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Rates of this (newer) sample against an older one taken the given seconds before;
    // each interface carries on the history of its older reading.
    void updateRates(const NetworkStatModel &previous, double seconds);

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

    // pid, name, cpu and mem are required; any value of another type fails.
    static Result<TopProcess> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const TopProcess &, const TopProcess &) = default;
};

// One process sample, busiest first.
struct TopProcesses {
    QList<TopProcess> topProcesses;

    // "top_processes" must be an array of objects that read as TopProcess.
    static Result<TopProcesses> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const TopProcesses &, const TopProcesses &) = default;
};

} // namespace tavrix
