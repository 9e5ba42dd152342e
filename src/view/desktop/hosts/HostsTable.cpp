#include "HostsTable.h"

#include "ElidedLabel.h"
#include "GroupColor.h"
#include "HostDialogs.h"
#include "HostsIcons.h"
#include "PingDisplay.h"
#include "core/common/util/FormatUtil.h"
#include "core/common/util/SafeText.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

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


QToolButton *iconButton(const QIcon &icon, const QString &tip, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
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
    CellPlacer(QWidget *row, QList<QWidget *> cells) : QObject(row), m_row(row), m_cells(std::move(cells))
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

constexpr int DotSize = 10;
constexpr int DotGap = 6;

} // namespace

void addTableCells(QWidget *row, const QList<QWidget *> &cells)
{
    new CellPlacer(row, cells);
}

HostRow::HostRow(QWidget *parent, const RowIcons &icons) : QFrame(parent)
{
    setObjectName(QStringLiteral("hostRow"));
    setFixedHeight(HostsTable::RowHeight);
    setCursor(Qt::PointingHandCursor);
    m_groupColor = AppContext::theme().primary;
    m_texts[int(Cell::Ping)].full = QStringLiteral("-");

    // 名称: the check box selects for batch connect; its own click does not connect.
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("selectBox"));
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        ServiceContainer::instance().ensure<HostsLogic>()->setSelected(m_hostId, on);
    });

    m_edit = iconButton(icons.edit, QStringLiteral("编辑"), QStringLiteral("editButton"));
    m_remove = iconButton(icons.remove, QStringLiteral("删除"), QStringLiteral("deleteButton"));
    m_edit->setParent(this);
    m_remove->setParent(this);
    // The id at the moment of the click: the row may show another host by then.
    connect(m_edit, &QToolButton::clicked, this, [this] { openHostDialog(QString(m_hostId)); });
    connect(m_remove, &QToolButton::clicked, this, [this] { confirmDeleteHost(QString(m_hostId)); });
    placeCells();
}

void HostRow::placeCells()
{
    const QList<std::pair<int, int>> columns = tableColumns(width());
    const int h = height();
    const int spacing = std::max(0, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this));
    const auto column = [&](int i) { return QRect(columns.at(i).first, 0, columns.at(i).second, h); };

    const QSize check = m_check->sizeHint();
    m_check->setGeometry(columns.at(0).first, (h - check.height()) / 2, check.width(), check.height());
    const int nameLeft = columns.at(0).first + check.width() + spacing;
    m_rects[int(Cell::Name)] = QRect(nameLeft, 0, std::max(0, column(0).right() + 1 - nameLeft), h);
    m_rects[int(Cell::Address)] = column(1);
    m_rects[int(Cell::Remark)] = column(2);
    m_rects[int(Cell::LastConnection)] = column(3);
    m_rects[int(Cell::Ping)] = column(4);
    // 所属分组: the dot, then the name in a box 50 to 100 wide.
    const QRect group = column(5);
    m_dot = QRect(group.left(), (h - DotSize) / 2, DotSize, DotSize);
    const int nameWidth = std::clamp(group.width() - DotSize - DotGap, 50, 100);
    m_rects[int(Cell::Group)] = QRect(group.left() + DotSize + DotGap, 0, nameWidth, h).intersected(group);

    const QRect actions = column(6);
    const QSize edit = m_edit->sizeHint();
    const QSize remove = m_remove->sizeHint();
    m_edit->setGeometry(actions.left(), 0, edit.width(), h);
    m_remove->setGeometry(actions.left() + edit.width() + spacing, 0, remove.width(), h);
}

void HostRow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeCells();
}

void HostRow::setCell(Cell cell, const QString &text)
{
    Text &slot = m_texts[int(cell)];
    if (slot.full == text)
        return;
    slot.full = text;
    slot.shown.clear();
    slot.shownWidth = -1;
    update(m_rects[int(cell)]);
}

QString HostRow::cellText(Cell cell) const
{
    return m_texts[int(cell)].full;
}

const QString &HostRow::shownOf(Cell cell) const
{
    Text &slot = m_texts[int(cell)];
    const int width = m_rects[int(cell)].width();
    if (slot.shownWidth != width) {
        slot.shown = fontMetrics().elidedText(slot.full, Qt::ElideRight, std::max(0, width));
        slot.shownWidth = width;
    }
    return slot.shown;
}

QString HostRow::shownText(Cell cell) const
{
    return shownOf(cell);
}

QRect HostRow::cellRect(Cell cell) const
{
    return m_rects[int(cell)];
}

QString HostRow::toolTipAt(QPoint pos) const
{
    // The name and the group's name are cut without a tooltip.
    for (const Cell cell : {Cell::Address, Cell::Remark, Cell::LastConnection, Cell::Ping}) {
        if (m_rects[int(cell)].contains(pos))
            return m_texts[int(cell)].full;
    }
    return {};
}

void HostRow::showHost(const std::shared_ptr<HostModel> &host, int index)
{
    if (index % 2 != m_index % 2)
        update(); // the stripe shade follows the index
    m_hostId = host->id;
    m_address = host->ipAddress;
    m_index = index;
    refreshSelection();
    setCell(Cell::Name, shownName(host->name));
    setCell(Cell::Address, safeLine(host->ipAddress));
    setCell(Cell::Remark, host->remark ? safeLine(*host->remark) : QStringLiteral("-"));
    setCell(Cell::LastConnection, host->lastConnection
                                      ? formatDate(*host->lastConnection, QStringLiteral("yyyy-MM-dd HH:mm"))
                                      : QStringLiteral("-"));
    const std::shared_ptr<GroupModel> group =
        ServiceContainer::instance().ensure<GroupServiceLogic>()->getGroupById(host->groupId);
    QColor dotColor = AppContext::theme().primary;
    if (group) {
        // Text that is not hexadecimal (old or restored data) falls back to the primary colour.
        if (const auto parsed = groupColorFromHex(group->color))
            dotColor = *parsed;
    }
    if (dotColor != m_groupColor) {
        m_groupColor = dotColor;
        update(m_dot);
    }
    setCell(Cell::Group, group ? group->name : QStringLiteral("默认"));
    refreshPing();
}

void HostRow::refreshPing()
{
    const auto hostsLogic = ServiceContainer::instance().ensure<HostsLogic>();
    const auto &results = hostsLogic->state->pingResults;
    PingDisplay shown{QStringLiteral("-"), std::nullopt};
    if (results.contains(m_address))
        shown = PingDisplay::of(results.value(m_address));
    else if (HostsTable *table = owningTable())
        table->pingAfterPaint(m_address);
    else
        hostsLogic->getPing(m_address); // joins a ping already running for the address
    setCell(Cell::Ping, shown.text);
    if (shown.color != m_pingColor) {
        m_pingColor = shown.color;
        update(m_rects[int(Cell::Ping)]);
    }
}

void HostRow::refreshSelection()
{
    const bool selected = ServiceContainer::instance().ensure<HostsLogic>()->isSelected(m_hostId);
    if (m_check->isChecked() != selected) {
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(selected);
    }
}

HostsTable *HostRow::owningTable() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *table = qobject_cast<HostsTable *>(w))
            return table;
    }
    return nullptr;
}

bool HostRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QRect area;
            for (const Cell cell : {Cell::Address, Cell::Remark, Cell::LastConnection, Cell::Ping}) {
                if (m_rects[int(cell)].contains(help->pos()))
                    area = m_rects[int(cell)];
            }
            QToolTip::showText(help->globalPos(), tip, this, area);
        }
        return true;
    }
    return QFrame::event(event);
}

void HostRow::paintEvent(QPaintEvent *event)
{
    const AppTheme &theme = AppContext::theme();
    QPainter p(this);
    const HostsTable *table = owningTable();
    const bool hovered = table && table->hoveredHostId.value() == m_hostId;
    QColor shade = theme.onBackground;
    shade.setAlphaF(m_index % 2 == 0 ? 0.03f : 0.07f);
    if (hovered) {
        shade = theme.primary;
        shade.setAlphaF(0.22f);
    }
    p.fillRect(rect(), shade);

    const QColor text = palette().color(foregroundRole());
    for (int i = 0; i < CellCount; ++i) {
        const QRect &area = m_rects[i];
        if (area.isEmpty() || !event->rect().intersects(area))
            continue;
        p.setPen(Cell(i) == Cell::Ping && m_pingColor ? *m_pingColor : text);
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownOf(Cell(i)));
    }
    if (event->rect().intersects(m_dot)) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_groupColor);
        p.drawEllipse(m_dot);
    }
}

void HostRow::mousePressEvent(QMouseEvent *event)
{
    // Taken, so the release that connects comes back to this row.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void HostRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The row may be rebuilt by what the click starts; keep the id.
        const QString id = m_hostId;
        ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(id);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void HostRow::enterEvent(QEnterEvent *event)
{
    if (HostsTable *table = owningTable())
        table->hoveredHostId.set(m_hostId);
    update();
    QFrame::enterEvent(event);
}

void HostRow::leaveEvent(QEvent *event)
{
    HostsTable *table = owningTable();
    if (table && table->hoveredHostId.value() == m_hostId)
        table->hoveredHostId.set(QString());
    update();
    QFrame::leaveEvent(event);
}

HostsTable::HostsTable(QWidget *parent)
    : QWidget(parent), m_hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>()),
      m_hostsLogic(ServiceContainer::instance().ensure<HostsLogic>()),
      m_groupServiceLogic(ServiceContainer::instance().ensure<GroupServiceLogic>()), m_state(m_hostsLogic->state),
      m_scroll(new QScrollArea(this)), m_body(new QWidget), m_batchButton(new QToolButton(this))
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
    // Queued, so the painted rows reach the screen before the pings start.
    if (watched == m_body && event->type() == QEvent::Paint && m_pingStartPending)
        QTimer::singleShot(0, this, &HostsTable::startWantedPings);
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
    for (const QString &address : wanted) {
        if (shown.contains(address) && !m_state->pingResults.contains(address))
            m_hostsLogic->getPing(address); // joins a ping already running for the address
    }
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
        for (HostRow *row : std::as_const(m_rows))
            row->refreshPing();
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
    m_hosts = m_hostsLogic->visibleHosts();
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
