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
class HostServiceLogic;
class GroupServiceLogic;

// One host of the table: a click connects, the check box selects it for batch connect,
// the two buttons edit and delete it. A row is made once and shows one host after another
// as the table scrolls or its list changes. The texts, the group's dot and the ping are
// painted by the row itself: a widget per cell made every keystroke of the search relay
// and repaint some hundred widgets through the style sheet; only the check box and the two
// buttons are widgets, and they are not repainted when the row shows another host.
class HostRow : public QFrame {
    Q_OBJECT
public:
    // The icons of the edit and delete buttons, the same for every row.
    struct RowIcons {
        QIcon edit;
        QIcon remove;
    };
    // The painted cells.
    enum class Cell { Name, Address, Remark, LastConnection, Ping, Group };

    HostRow(QWidget *parent, const RowIcons &icons);

    // Shows that host as the row of that index; only cells whose text changes are repainted.
    void showHost(const std::shared_ptr<HostModel> &host, int index);

    QString hostId() const { return m_hostId; }
    QString address() const { return m_address; }
    int index() const { return m_index; }
    // The whole text of a cell; the cell shows it cut with an ellipsis to its width.
    QString cellText(Cell cell) const;
    // The text as painted, cut to the cell's width.
    QString shownText(Cell cell) const;
    // Where the cell's text is painted, in the row's coordinates.
    QRect cellRect(Cell cell) const;
    // The colour of the ping text; none for the ordinary text colour.
    std::optional<QColor> pingColor() const { return m_pingColor; }
    QColor groupColor() const { return m_groupColor; }
    // The tooltip at that point: the whole text of the IP, remark, last connection and
    // ping cells; "" elsewhere.
    QString toolTipAt(QPoint pos) const;
    // Shows the stored ping of the address, or "-" and starts a ping when there is none.
    // Only a changed text or colour repaints the cell.
    void refreshPing();
    // Checks the box while the host is selected.
    void refreshSelection();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Text {
        QString full;
        QString shown; // cut to the cell; empty until painted at this width
        int shownWidth = -1;
    };
    static constexpr int CellCount = 6;
    HostsTable *owningTable() const;
    void setCell(Cell cell, const QString &text);
    const QString &shownOf(Cell cell) const;
    void placeCells();

    QString m_hostId;
    QString m_address;
    int m_index = -1;
    QCheckBox *m_check = nullptr;
    QToolButton *m_edit = nullptr;
    QToolButton *m_remove = nullptr;
    mutable Text m_texts[CellCount];
    QRect m_rects[CellCount];
    QRect m_dot;
    QColor m_groupColor;
    std::optional<QColor> m_pingColor;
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

// The table's columns for a row of that width, left edge and width of each: 200 for the
// first, the rest shared evenly, within the row's margins of 12 and gaps of 8. The header
// and every row place their cells by it, so the columns line up.
QList<std::pair<int, int>> tableColumns(int width);
// A row of widget cells placed by tableColumns, each as high as the row.
void addTableCells(QWidget *row, const QList<QWidget *> &cells);

} // namespace tavrix
