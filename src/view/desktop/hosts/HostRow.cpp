#include "HostRow.h"

#include "HostDialogs.h"
#include "HostsTable.h"
#include "PingDisplay.h"
#include "core/common/util/FormatUtil.h"
#include "core/common/util/SafeText.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "GroupColor.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace tavrix {

namespace {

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

constexpr int DotSize = 10;
constexpr int DotGap = 6;

} // namespace

HostRow::HostRow(QWidget *parent, const RowIcons &icons)
    : QFrame(parent)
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
    repaintArea(m_rects[int(cell)]);
}

void HostRow::repaintArea(const QRect &area)
{
    if (m_changed)
        *m_changed |= area;
    else
        update(area);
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
    // The cells that change are repainted as one area: the rows' areas then join into one
    // rectangle of the table, painted and sent to the screen in one piece. Cell by cell, a
    // dozen rows made a region of some sixty rectangles, each row's background and texts
    // clipped to its cells and each rectangle sent apart.
    QRect changed;
    m_changed = &changed;
    setCell(Cell::Name, shownName(host->name));
    setCell(Cell::Address, safeLine(host->ipAddress));
    setCell(Cell::Remark, host->remark ? safeLine(*host->remark) : QStringLiteral("-"));
    setCell(Cell::LastConnection, host->lastConnection
                                      ? formatDate(*host->lastConnection, QStringLiteral("yyyy-MM-dd HH:mm"))
                                      : QStringLiteral("-"));
    const std::shared_ptr<GroupModel> group = ServiceContainer::instance().ensure<GroupServiceLogic>()->getGroupById(host->groupId);
    QColor dotColor = AppContext::theme().primary;
    if (group) {
        // Text that is not hexadecimal (old or restored data) falls back to the primary colour.
        if (const auto parsed = groupColorFromHex(group->color))
            dotColor = *parsed;
    }
    if (dotColor != m_groupColor) {
        m_groupColor = dotColor;
        repaintArea(m_dot);
    }
    setCell(Cell::Group, group ? group->name : QStringLiteral("默认"));
    refreshPing();
    m_changed = nullptr;
    if (!changed.isEmpty())
        update(changed);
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
        repaintArea(m_rects[int(Cell::Ping)]);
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

} // namespace tavrix
