#pragma once

#include "core/model/HostModel.h"
#include "core/reactive/Observable.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

namespace tavrix {

class ElidedLabel;
class HostsLogic;
class HostsTable;
class HostsState;
class HostServiceLogic;
class GroupServiceLogic;

class ColorDot;

// One host of the table: a click connects, the check box selects it for batch connect,
// the two buttons edit and delete it. A row is made once and shows one host after another
// as the table scrolls or its list changes.
class HostRow : public QFrame {
    Q_OBJECT
public:
    // The icons of the edit and delete buttons, the same for every row.
    struct RowIcons {
        QIcon edit;
        QIcon remove;
    };

    HostRow(QWidget *parent, const RowIcons &icons);

    // Shows that host as the row of that index; only cells whose text changes are touched.
    void showHost(const std::shared_ptr<HostModel> &host, int index);

    QString hostId() const { return m_hostId; }
    QString address() const { return m_address; }
    int index() const { return m_index; }
    // Shows the stored ping of the address, or "-" and starts a ping when there is none.
    // Only a changed text or colour touches the cell.
    void refreshPing();
    // Checks the box while the host is selected.
    void refreshSelection();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    HostsTable *owningTable() const;

    QString m_hostId;
    QString m_address;
    int m_index = -1;
    QCheckBox *m_check = nullptr;
    ElidedLabel *m_name = nullptr;
    ElidedLabel *m_addressLabel = nullptr;
    ElidedLabel *m_remark = nullptr;
    ElidedLabel *m_lastConnection = nullptr;
    ElidedLabel *m_groupName = nullptr;
    ColorDot *m_dot = nullptr;
    ElidedLabel *m_ping = nullptr;
    QString m_pingText;
    QString m_pingStyle;
};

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
    const QList<std::shared_ptr<HostModel>> &hosts() const { return m_hosts; }
    // Scrolls so that the row of that index is in view.
    void scrollToRow(int index);
    QToolButton *batchButton() const { return m_batchButton; }
    // Builds the rows now instead of on the next turn of the event loop.
    void rebuildNow();
    // Starts a ping of the address once the rows are on the screen: starting the ping
    // program costs a process start, which held every keystroke that brought new
    // addresses into view. An address no row shows by then is not pinged.
    void pingAfterPaint(const QString &address);
    // The longest a wanted ping waits for the table to be painted.
    static constexpr int PingStartLatestMs = 50;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRebuild();
    // Makes the rows of the hosts in view and drops the others; with rebuild, every row
    // is made anew from the records.
    void placeRows(bool rebuild);
    void refreshPings();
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
    QList<std::shared_ptr<HostModel>> m_hosts;
    QList<HostRow *> m_rows;  // by index, top to bottom
    QList<HostRow *> m_spare; // made before, hidden, waiting to show another host
    HostRow::RowIcons m_rowIcons;
    bool m_rebuildPending = false;
    bool m_pingRefreshPending = false;
    QStringList m_pingsWanted;
    bool m_pingStartPending = false;
    QTimer m_pingFallback;
};

// A row of cells with the table's column widths: 200 for the first, the rest shared.
void addTableCells(QWidget *row, const QList<QWidget *> &cells);

} // namespace tavrix
