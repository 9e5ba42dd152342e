#pragma once

#include "core/model/HostModel.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QToolButton;

namespace tavrix {

class HostsTable;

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
    enum class Cell { Name,
                      Address,
                      Remark,
                      LastConnection,
                      Ping,
                      Group };

    HostRow(QWidget *parent, const RowIcons &icons);

    // Shows that host as the row of that index; only the span of the cells whose text
    // changes is repainted, never the check box or the buttons.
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
    // Repaints the area, or adds it to the area showHost repaints at its end.
    void repaintArea(const QRect &area);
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
    QRect *m_changed = nullptr; // while showHost runs
};

} // namespace tavrix
