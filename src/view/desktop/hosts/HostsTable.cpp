#include "HostsTable.h"

#include "ElidedLabel.h"
#include "HostsIcons.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace tavrix {

namespace {

using hosts_icons::Glyph;

QLabel *headerLabel(const QString &text)
{
    auto *label = new ElidedLabel(text, false);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

} // namespace

QList<std::pair<int, int>> tableColumns(int width)
{
    constexpr int Margin = 12;
    constexpr int Gap = 8;
    constexpr int Shared = 6;
    const int rest = std::max(0, width - 2 * Margin - HostsTable::FirstColumnWidth - Shared * Gap);
    QList<std::pair<int, int>> columns;
    columns.reserve(Shared + 1);
    int x = Margin;
    columns.append({x, HostsTable::FirstColumnWidth});
    x += HostsTable::FirstColumnWidth + Gap;
    for (int i = 0; i < Shared; ++i) {
        // The pixels that do not divide evenly go to the first columns, one each.
        const int w = rest / Shared + (i < rest % Shared ? 1 : 0);
        columns.append({x, w});
        x += w + Gap;
    }
    return columns;
}

namespace {

// Keeps a row's widget cells on the table's columns as the row is resized.
class CellPlacer : public QObject {
public:
    CellPlacer(QWidget *row, QList<QWidget *> cells)
        : QObject(row)
        , m_row(row)
        , m_cells(std::move(cells))
    {
        for (QWidget *cell : std::as_const(m_cells))
            cell->setParent(row);
        row->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_row && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        const QList<std::pair<int, int>> columns = tableColumns(m_row->width());
        for (qsizetype i = 0; i < m_cells.size() && i < columns.size(); ++i)
            m_cells.at(i)->setGeometry(columns.at(i).first, 0, columns.at(i).second, m_row->height());
    }

    QWidget *m_row;
    QList<QWidget *> m_cells;
};

} // namespace

void addTableCells(QWidget *row, const QList<QWidget *> &cells)
{
    new CellPlacer(row, cells);
}

HostsTable::HostsTable(QWidget *parent)
    : QWidget(parent)
    , m_hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>())
    , m_hostsLogic(ServiceContainer::instance().ensure<HostsLogic>())
    , m_groupServiceLogic(ServiceContainer::instance().ensure<GroupServiceLogic>())
    , m_state(m_hostsLogic->state)
    , m_scroll(new QScrollArea(this))
    , m_body(new QWidget)
    , m_batchButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("hostsTable"));
    const AppTheme &theme = AppContext::theme();
    // Painted once for all rows, not once for each row made.
    m_rowIcons.edit = hosts_icons::icon(Glyph::Edit, theme.primary, 18);
    m_rowIcons.remove = hosts_icons::icon(Glyph::Delete, theme.error, 18);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("tableHeader"));
    header->setFixedHeight(RowHeight);
    auto *pingHeader = new QWidget;
    auto *pingLayout = new QHBoxLayout(pingHeader);
    pingLayout->setContentsMargins(0, 0, 0, 0);
    pingLayout->setSpacing(4);
    QLabel *pingTitle = headerLabel(QStringLiteral("Ping"));
    pingTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    pingTitle->setMinimumWidth(pingTitle->fontMetrics().horizontalAdvance(QStringLiteral("Ping")) + 2);
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("pingRefreshButton"));
    refresh->setIcon(hosts_icons::icon(hosts_icons::Glyph::Refresh, theme.onBackground, 14));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QToolButton::clicked, this, [this] { m_hostsLogic->clearPingResults(); });
    pingLayout->addWidget(pingTitle);
    pingLayout->addWidget(refresh);
    pingLayout->addStretch();
    addTableCells(header, {headerLabel(QStringLiteral("名称")), headerLabel(QStringLiteral("IP")),
                           headerLabel(QStringLiteral("备注")), headerLabel(QStringLiteral("最后连接时间")), pingHeader,
                           headerLabel(QStringLiteral("所属分组")), headerLabel(QStringLiteral("操作"))});

    m_body->setObjectName(QStringLiteral("tableBody"));
    m_scroll->setWidget(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    // The body is as tall as all rows, so its height changes with nearly every keystroke
    // of the search; without this every such resize repainted every row in view whole,
    // check boxes and buttons included. The rows repaint what they change themselves.
    m_body->setAttribute(Qt::WA_StaticContents);
    m_body->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(false); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_scroll, 1);

    m_batchButton->setObjectName(QStringLiteral("batchConnectButton"));
    m_batchButton->setToolTip(QStringLiteral("批量连接"));
    m_batchButton->setIcon(hosts_icons::icon(hosts_icons::Glyph::Connect, Qt::white, 24));
    m_batchButton->setIconSize(QSize(24, 24));
    m_batchButton->setFixedSize(56, 56);
    m_batchButton->setCursor(Qt::PointingHandCursor);
    m_batchButton->setStyleSheet(QStringLiteral("QToolButton#batchConnectButton { background: %1; border: none;"
                                                " border-radius: 28px; }")
                                     .arg(theme.primary.name()));
    connect(m_batchButton, &QToolButton::clicked, this, [this] { m_hostsLogic->batchConnect(); });
    m_batchButton->setVisible(!m_state->selectedHosts.isEmpty());
    connect(&m_state->selectedHosts, &ObservableBase::changed, this, [this] {
        m_batchButton->setVisible(!m_state->selectedHosts.isEmpty());
        m_batchButton->raise();
        refreshSelection();
    });

    // Stored records may change many at a time (an import, a restore): read once per turn.
    for (ObservableBase *source : std::initializer_list<ObservableBase *>{&m_hostServiceLogic->state->hosts,
                                                                          &m_groupServiceLogic->state->groups})
        connect(source, &ObservableBase::changed, this, &HostsTable::scheduleRebuild);
    // A keystroke or a picked group is the user's own change: the rows follow it at once,
    // painted with the frame that shows the typed character.
    for (ObservableBase *source : std::initializer_list<ObservableBase *>{&m_state->groupFilter, &m_state->searchKeyword})
        connect(source, &ObservableBase::changed, this, &HostsTable::rebuildNow);
    connect(&m_state->pingResults, &ObservableBase::changed, this, &HostsTable::refreshPings);
    m_pingFallback.setSingleShot(true);
    connect(&m_pingFallback, &QTimer::timeout, this, &HostsTable::startWantedPings);
    m_pingBatchLatest.setSingleShot(true);
    connect(&m_pingBatchLatest, &QTimer::timeout, this, &HostsTable::showPingBatch);
    connect(&hoveredHostId, &ObservableBase::changed, this, [this] {
        for (HostRow *row : rows())
            row->update();
    });
    rebuildNow();
}

QList<HostRow *> HostsTable::rows() const
{
    return m_rows;
}

void HostsTable::scrollToRow(int index)
{
    m_scroll->ensureVisible(0, index * RowHeight + RowHeight / 2, 0, RowHeight);
    placeRows(false);
}

bool HostsTable::eventFilter(QObject *watched, QEvent *event)
{
    // The rows in view depend on the viewport's height. Once the hosts are more than it
    // holds, the body keeps the height of all rows and its width, so a viewport that
    // grows (a page first laid out beside the one it replaces, then alone) does not
    // resize the body: the viewport itself must be watched.
    if ((watched == m_body || watched == m_scroll->viewport()) && event->type() == QEvent::Resize)
        placeRows(false);
    // A moment after the paint, so the painted rows reach the screen before the ping
    // programs start: on a busy machine their process starts hold back the display server
    // that shows the frame. A row typed or scrolled past meanwhile is not pinged.
    if (watched == m_body && event->type() == QEvent::Paint && m_pingStartPending)
        m_pingFallback.start(PingStartAfterPaintMs);
    return QWidget::eventFilter(watched, event);
}

void HostsTable::pingAfterPaint(const QString &address)
{
    if (!m_pingsWanted.contains(address))
        m_pingsWanted.append(address);
    if (m_pingStartPending)
        return;
    m_pingStartPending = true;
    // A table that is not painted (hidden, or a window never exposed) still pings.
    m_pingFallback.start(PingStartLatestMs);
}

void HostsTable::startWantedPings()
{
    if (!m_pingStartPending)
        return;
    m_pingStartPending = false;
    m_pingFallback.stop();
    const QStringList wanted = std::exchange(m_pingsWanted, {});
    // Rows typed past meanwhile need no ping; a result that came in the while needs none.
    QSet<QString> shown;
    for (const HostRow *row : std::as_const(m_rows))
        shown.insert(row->address());
    bool started = false;
    for (const QString &address : wanted) {
        if (shown.contains(address) && !m_state->pingResults.contains(address)) {
            m_pingBatch.insert(address);
            started = true;
            m_hostsLogic->getPing(address); // joins a ping already running for the address
        }
    }
    if (started && !m_pingBatchLatest.isActive())
        m_pingBatchLatest.start(m_pingBatchLatestMs);
}

void HostsTable::setPingBatchLatestMs(int ms)
{
    m_pingBatchLatestMs = ms;
    if (m_pingBatchLatest.isActive())
        m_pingBatchLatest.start(ms);
}

void HostsTable::showPingBatch()
{
    m_pingBatchLatest.stop();
    m_pingBatch.clear();
    for (HostRow *row : std::as_const(m_rows))
        row->refreshPing();
}

void HostsTable::refreshPings()
{
    // A result stored while a row is built lands here again; the rows it concerns are
    // updated once the building is done.
    if (m_pingRefreshPending)
        return;
    m_pingRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_pingRefreshPending = false;
        const bool answered = std::all_of(m_pingBatch.cbegin(), m_pingBatch.cend(), [this](const QString &address) {
            return m_state->pingResults.contains(address);
        });
        if (answered) {
            showPingBatch();
            return;
        }
        // Rows of the batch wait for it; any other row shows its change (a cleared
        // result, a ping asked elsewhere) at once.
        for (HostRow *row : std::as_const(m_rows)) {
            if (!m_pingBatch.contains(row->address()))
                row->refreshPing();
        }
    });
}

void HostsTable::refreshSelection()
{
    for (HostRow *row : rows())
        row->refreshSelection();
}

void HostsTable::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, &HostsTable::rebuildNow);
}

void HostsTable::rebuildNow()
{
    m_rebuildPending = false;
    m_hosts = m_hostsLogic->visibleSelection();
    m_body->setMinimumHeight(int(m_hosts.size()) * RowHeight);
    placeRows(true);
    m_batchButton->raise();
}

void HostsTable::placeRows(bool rebuild)
{
    // The rows the viewport shows, and one more at either end for a smooth start of a scroll.
    const int top = m_scroll->verticalScrollBar()->value();
    const int viewHeight = std::max(m_scroll->viewport()->height(), RowHeight);
    const int count = int(m_hosts.size());
    const int first = count == 0 ? 0 : std::clamp(top / RowHeight - 1, 0, count - 1);
    const int end = std::clamp((top + viewHeight) / RowHeight + 2, first, count);

    // A row keeps its place: one whose index is still in view shows the host now at that
    // index (only its changed cells are repainted); rows beyond the view wait as spares
    // for the indices coming into view, and only rows beyond those are made.
    QList<HostRow *> atIndex(end - first, nullptr);
    for (HostRow *row : std::as_const(m_rows)) {
        const int index = row->index();
        if (index >= first && index < end && !atIndex.at(index - first))
            atIndex[index - first] = row;
        else
            m_spare.append(row);
    }
    m_rows.clear();
    const int width = m_body->width();
    for (int index = first; index < end; ++index) {
        HostRow *row = atIndex.at(index - first);
        const bool placed = row != nullptr;
        if (!row)
            row = m_spare.isEmpty() ? new HostRow(m_body, m_rowIcons) : m_spare.takeLast();
        // With rebuild the record may have changed under the same id.
        if (!placed || rebuild || m_hosts.at(index)->id != row->hostId())
            row->showHost(m_hosts.at(index), index);
        row->setGeometry(0, index * RowHeight, width, RowHeight);
        row->show();
        m_rows.append(row);
    }
    for (HostRow *row : std::as_const(m_spare))
        row->hide();
}

void HostsTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBatchButton();
}

void HostsTable::placeBatchButton()
{
    m_batchButton->move(width() - m_batchButton->width() - 24, height() - m_batchButton->height() - 24);
    m_batchButton->raise();
}

} // namespace tavrix
