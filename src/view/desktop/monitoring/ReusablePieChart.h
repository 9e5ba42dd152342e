#pragma once

#include "core/model/monitoring/MonitoringRecords.h"
#include "view/common/RingChart.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tavrix {

// The monitoring panel's disk section: a ring of how full the root file system is, with
// the server's own percentage text in its centre, beside a legend of every file system
// with its used and total size. Without a file system mounted on "/" it shows the empty
// state alone. The ring stays the same widget across samples; it turns when the root
// file system's figures change.
class ReusablePieChart : public QWidget {
    Q_OBJECT
public:
    explicit ReusablePieChart(QWidget *parent = nullptr);

    void setFileSystemData(const FileSystemData &data);

    // The used share in its usage colour, then, unless full, the free share in blue.
    static QList<ChartSegment> segmentsFor(const FileSystemInfo &root);
    // "used/size" as whole K, M, G or T: 1,024 of 2,048 KB available reads "1M/2M".
    static QString legendText(const FileSystemInfo &info);
    static const QColor &freeColor();

    // The empty-state block of the panel: a grey storage icon over a grey text, 200 high.
    static QWidget *buildEmptyState(const QString &text, QWidget *parent = nullptr);

    AnimatedRingChart *ring() const { return m_ring; }

private:
    QStackedLayout *m_stack;
    AnimatedRingChart *m_ring;
    QLabel *m_percent;
    QWidget *m_legend;
    QVBoxLayout *m_legendLines;
    QStringList m_legendShown;
};

} // namespace tavrix
