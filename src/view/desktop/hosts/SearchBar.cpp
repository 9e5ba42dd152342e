#include "SearchBar.h"

#include "Bindings.h"
#include "GroupColor.h"
#include "HostsIcons.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace tavrix {

namespace {

QIcon dotIcon(QColor color)
{
    // The drop-down shows every group colour fully opaque.
    color.setAlpha(255);
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 12, 12));
    return QIcon(pixmap);
}

} // namespace

SearchBar::SearchBar(QWidget *parent)
    : QWidget(parent)
    , m_groupServiceLogic(ServiceContainer::instance().ensure<GroupServiceLogic>())
    , m_state(ServiceContainer::instance().ensure<HostsLogic>()->state)
    , m_groups(new QComboBox)
    , m_keyword(new QLineEdit)
{
    setObjectName(QStringLiteral("searchBar"));
    m_groups->setObjectName(QStringLiteral("groupFilter"));
    m_groups->setMinimumWidth(160);
    m_groups->setPlaceholderText(QStringLiteral("全部分组"));
    fillGroups();
    connect(&m_groupServiceLogic->state->groups, &ObservableBase::changed, this, &SearchBar::fillGroups);
    connect(m_groups, &QComboBox::activated, this, [this](int index) {
        m_state->groupFilter.set(m_groups->itemData(index).toString());
    });

    m_keyword->setObjectName(QStringLiteral("keywordField"));
    m_keyword->setPlaceholderText(QStringLiteral("可通过任意关键字/IP/备注模糊搜索主机"));
    m_keyword->addAction(hosts_icons::icon(hosts_icons::Glyph::Search, AppContext::theme().hint),
                         QLineEdit::LeadingPosition);
    bindText(m_keyword, m_state->searchController);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_groups);
    layout->addWidget(m_keyword, 1);
}

void SearchBar::fillGroups()
{
    const QSignalBlocker blocker(m_groups);
    m_groups->clear();
    m_groups->addItem(hosts_icons::icon(hosts_icons::Glyph::Filter, AppContext::theme().onBackground, 12),
                      QStringLiteral("全部分组"), QStringLiteral("all"));
    for (const auto &group : m_groupServiceLogic->state->groups) {
        const QColor color = groupColorFromHex(group->color).value_or(AppContext::theme().primary);
        m_groups->addItem(dotIcon(color), group->name, group->id);
    }
    m_groups->setCurrentIndex(m_groups->findData(m_state->groupFilter.value()));
}

} // namespace tavrix
