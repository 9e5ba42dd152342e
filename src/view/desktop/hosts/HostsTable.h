#pragma once

#include "HostRow.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/HostModel.h"
#include "core/reactive/Observable.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QCheckBox;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

namespace tavrix {

class ElidedLabel;
class HostsLogic;
class HostsTable;
class HostsState;
class GroupServiceLogic;

// The host table: the bold header, one row per host of the filtered list, and the round
// batch-connect button at the bottom right while hosts are selected. The list is read
// again at once when the filter or the keyword changes, and once per turn of the event
// loop when the hosts or the groups change; only the rows inside the scrolled view exist as widgets, so ten
// thousand hosts cost what a screenful does. A new ping result or selection only updates
// the cells concerned, so a row never vanishes under the pointer.
class HostsTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int FirstColumnWidth = 200;
    static constexpr int RowHeight = 50;

    explicit HostsTable(QWidget *parent = nullptr);

    // The id of the row under the pointer; "" for none.
    Observable<QString> hoveredHostId;

    // The rows that exist now, those of the hosts in view, top to bottom.
    QList<HostRow *> rows() const;
    // The hosts of the table in their order, shown or scrolled away.
    QList<std::shared_ptr<HostModel>> hosts() const { return m_hosts.toList(); }
    // Scrolls so that the row of that index is in view.
    void scrollToRow(int index);
    QToolButton *batchButton() const { return m_batchButton; }
    // Builds the rows now instead of on the next turn of the event loop.
    void rebuildNow();
    // Starts a ping of the address once the rows are on the screen: starting the ping
    // program costs a process start, which held every keystroke that brought new
    // addresses into view. An address no row shows by then is not pinged.
    void pingAfterPaint(const QString &address);
    // The longest a wanted ping waits for the table to be painted, and how long after the
    // paint it starts.
    static constexpr int PingStartLatestMs = 50;
    static constexpr int PingStartAfterPaintMs = 30;
    // The pings started together (the rows a keystroke or a scroll brought into view) are
    // shown together, in one repaint of the cells that change, once all have answered or
    // this long after they started: answers arriving one by one would repaint the column
    // again and again for as long as the slowest takes.
    static constexpr int PingBatchLatestMs = 500;
    // Sets that bound for the batches to come; a batch under way is bounded anew from now.
    void setPingBatchLatestMs(int ms);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRebuild();
    // Makes the rows of the hosts in view and drops the others; with rebuild, every row
    // is made anew from the records.
    void placeRows(bool rebuild);
    void refreshPings();
    void showPingBatch();
    void startWantedPings();
    void refreshSelection();
    void placeBatchButton();

    std::shared_ptr<HostServiceLogic> m_hostServiceLogic;
    std::shared_ptr<HostsLogic> m_hostsLogic;
    std::shared_ptr<GroupServiceLogic> m_groupServiceLogic;
    std::shared_ptr<HostsState> m_state;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QToolButton *m_batchButton;
    HostSelection m_hosts;
    QList<HostRow *> m_rows;  // by index, top to bottom
    QList<HostRow *> m_spare; // made before, hidden, waiting to show another host
    HostRow::RowIcons m_rowIcons;
    bool m_rebuildPending = false;
    bool m_pingRefreshPending = false;
    QStringList m_pingsWanted;
    bool m_pingStartPending = false;
    QTimer m_pingFallback;
    // The addresses of the pings started together and not shown yet; their rows wait
    // until every one has answered.
    QSet<QString> m_pingBatch;
    QTimer m_pingBatchLatest;
    int m_pingBatchLatestMs = PingBatchLatestMs;
};

// The table's columns for a row of that width, left edge and width of each: 200 for the
// first, the rest shared evenly, within the row's margins of 12 and gaps of 8. The header
// and every row place their cells by it, so the columns line up.
QList<std::pair<int, int>> tableColumns(int width);
// A row of widget cells placed by tableColumns, each as high as the row.
void addTableCells(QWidget *row, const QList<QWidget *> &cells);

} // namespace tavrix
