#pragma once

#include "core/model/monitoring/MonitoringRecords.h"

#include <QPointF>
#include <QWidget>

#include <memory>

class QChart;
class QChartView;
class QGridLayout;
class QLabel;
class QLineSeries;
class QAreaSeries;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QValueAxis;

namespace tavrix {

class ElidedLabel;
class HostsState;
class ReusablePieChart;
class TermModel;
class UsageBar;

// The monitoring panel, view 0 of the terminal page's side panel, for one tab: login and
// address, uptime and ping latency, CPU and memory with their history chart and detail
// rows, the root disk's ring with a legend of every file system, and the busiest
// processes. It only reads the tab's observable values; the page hands it the main row's
// current tab, and its detail flags and scroll position carry over to the next tab.
class CpuInfoWidget : public QWidget {
    Q_OBJECT
public:
    explicit CpuInfoWidget(std::shared_ptr<TermModel> termModel = nullptr, QWidget *parent = nullptr);
    ~CpuInfoWidget() override;

    void setTermModel(std::shared_ptr<TermModel> termModel);
    const std::shared_ptr<TermModel> &termModel() const { return m_termModel; }

    bool cpuDetailsVisible() const { return m_cpuDetailsVisible; }
    bool memoryDetailsVisible() const { return m_memoryDetailsVisible; }
    void toggleCpuDetails();
    void toggleMemoryDetails();

    // used ÷ total × 100 truncated; 0 without a total, with a total of 0 or without used.
    static int memoryPercent(const MemoryModel &memory);
    // The chart's points: n = the longer history, x 0..n-1, a shorter one padded with 0.
    struct UsagePoints {
        QList<QPointF> cpu;
        QList<QPointF> memory;
    };
    static UsagePoints usagePoints(const CpuData &cpu, const MemoryModel &memory);
    // memUsage ÷ 1000 with one decimal and "M", else mem with one decimal and "%".
    static QString processMemoryText(const TopProcess &process);

    QChart *usageChart() const { return m_chart; }

private:
    void watch();
    void showAll();
    void showHeader();
    void showLatency();
    void showCpuCard();
    void showProcesses();
    void showChart(const CpuData &cpu, const MemoryModel &memory);

    std::shared_ptr<TermModel> m_termModel;
    std::shared_ptr<HostsState> m_hosts;
    bool m_cpuDetailsVisible = false;
    bool m_memoryDetailsVisible = false;
    std::unique_ptr<QObject> m_watch;

    QScrollArea *m_scroll;
    ElidedLabel *m_user;
    ElidedLabel *m_address;
    ElidedLabel *m_runTime;
    ElidedLabel *m_latency;
    QWidget *m_cpuCard;
    QStackedLayout *m_chartStack;
    QChartView *m_chartView;
    QChart *m_chart;
    QLineSeries *m_cpuLine;
    QLineSeries *m_memoryLine;
    QAreaSeries *m_cpuArea;
    QValueAxis *m_axisX;
    QValueAxis *m_axisY;
    UsageBar *m_cpuBar;
    UsageBar *m_memoryBar;
    QWidget *m_cpuDetails;
    QWidget *m_memoryDetails;
    QList<QLabel *> m_cpuValues;
    QList<QLabel *> m_memoryValues;
    ReusablePieChart *m_disk;
    QWidget *m_processes;
    QVBoxLayout *m_processRows;
};

} // namespace tavrix
