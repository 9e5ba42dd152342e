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
#include "view/common/ColorDot.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>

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

void addTableCells(QWidget *row, const QList<QWidget *> &cells)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QWidget *cell = cells.at(i);
        if (i == 0) {
            cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            cell->setFixedWidth(HostsTable::FirstColumnWidth);
            layout->addWidget(cell);
        } else {
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            layout->addWidget(cell, 1);
        }
    }
}

HostRow::HostRow(QWidget *parent, const RowIcons &icons) : QFrame(parent)
{
    setObjectName(QStringLiteral("hostRow"));
    setFixedHeight(HostsTable::RowHeight);
    setCursor(Qt::PointingHandCursor);
    const AppTheme &theme = AppContext::theme();

    // 名称: the check box selects for batch connect; its own click does not connect.
    auto *nameCell = new QWidget;
    auto *nameLayout = new QHBoxLayout(nameCell);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    auto *check = new QCheckBox;
    m_check = check;
    check->setObjectName(QStringLiteral("selectBox"));
    connect(check, &QCheckBox::toggled, this, [this](bool on) {
        ServiceContainer::instance().ensure<HostsLogic>()->setSelected(m_hostId, on);
    });
    m_name = new ElidedLabel(QString(), false);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    nameLayout->addWidget(check);
    nameLayout->addWidget(m_name, 1);

    m_addressLabel = new ElidedLabel(QString(), true);
    m_addressLabel->setObjectName(QStringLiteral("addressLabel"));
    m_remark = new ElidedLabel(QString(), true);
    m_remark->setObjectName(QStringLiteral("remarkLabel"));
    m_lastConnection = new ElidedLabel(QString(), true);
    m_lastConnection->setObjectName(QStringLiteral("lastConnectionLabel"));

    auto *pingLabel = new ElidedLabel(QStringLiteral("-"), true);
    m_ping = pingLabel;
    m_pingText = QStringLiteral("-");
    pingLabel->setObjectName(QStringLiteral("pingLabel"));

    // 所属分组: a host whose group is gone belongs to the default group.
    auto *groupCell = new QWidget;
    auto *groupLayout = new QHBoxLayout(groupCell);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(6);
    m_dot = new ColorDot(theme.primary, 10);
    m_dot->setObjectName(QStringLiteral("groupDot"));
    m_groupName = new ElidedLabel(QString(), false);
    m_groupName->setObjectName(QStringLiteral("groupLabel"));
    m_groupName->setMinimumWidth(50);
    m_groupName->setMaximumWidth(100);
    groupLayout->addWidget(m_dot);
    groupLayout->addWidget(m_groupName, 1);
    groupLayout->addStretch();

    auto *actions = new QWidget;
    auto *actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    auto *edit = iconButton(icons.edit, QStringLiteral("编辑"), QStringLiteral("editButton"));
    auto *remove = iconButton(icons.remove, QStringLiteral("删除"), QStringLiteral("deleteButton"));
    // The id at the moment of the click: the row may show another host by then.
    connect(edit, &QToolButton::clicked, this, [this] { openHostDialog(QString(m_hostId)); });
    connect(remove, &QToolButton::clicked, this, [this] { confirmDeleteHost(QString(m_hostId)); });
    actionLayout->addWidget(edit);
    actionLayout->addWidget(remove);
    actionLayout->addStretch();

    addTableCells(this, {nameCell, m_addressLabel, m_remark, m_lastConnection, pingLabel, groupCell, actions});
}

void HostRow::showHost(const std::shared_ptr<HostModel> &host, int index)
{
    const auto setText = [](ElidedLabel *label, const QString &text) {
        if (label->fullText() != text)
            label->setFullText(text);
    };
    if (index % 2 != m_index % 2)
        update(); // the stripe shade follows the index
    m_hostId = host->id;
    m_address = host->ipAddress;
    m_index = index;
    refreshSelection();
    setText(m_name, shownName(host->name));
    setText(m_addressLabel, safeLine(host->ipAddress));
    setText(m_remark, host->remark ? safeLine(*host->remark) : QStringLiteral("-"));
    setText(m_lastConnection, host->lastConnection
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
    m_dot->setColor(dotColor);
    setText(m_groupName, group ? group->name : QStringLiteral("默认"));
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
    const QString style = shown.color ? QStringLiteral("color: %1;").arg(shown.color->name()) : QString();
    if (shown.text != m_pingText) {
        m_pingText = shown.text;
        m_ping->setFullText(shown.text);
    }
    if (style != m_pingStyle) {
        m_pingStyle = style;
        m_ping->setStyleSheet(style);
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
    QFrame::paintEvent(event);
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

    // Rows that still show their host stay as they are; the others show hosts coming into
    // view, and only rows beyond those that exist are made.
    QList<HostRow *> kept;
    for (HostRow *row : std::as_const(m_rows)) {
        const int index = row->index();
        if (!rebuild && index >= first && index < end && m_hosts.at(index)->id == row->hostId())
            kept.append(row);
        else
            m_spare.append(row);
    }
    m_rows.clear();
    const int width = m_body->width();
    qsizetype next = 0;
    for (int index = first; index < end; ++index) {
        HostRow *row = next < kept.size() && kept.at(next)->index() == index ? kept.at(next++) : nullptr;
        if (!row) {
            row = m_spare.isEmpty() ? new HostRow(m_body, m_rowIcons) : m_spare.takeLast();
            row->showHost(m_hosts.at(index), index);
        }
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
