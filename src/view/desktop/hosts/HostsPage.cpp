#include "HostsPage.h"

#include "CloudDownload.h"
#include "HostDialogs.h"
#include "HostEmpty.h"
#include "HostsIcons.h"
#include "HostsTable.h"
#include "SearchBar.h"
#include "SyncSwitch.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/i18n/Messages.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/index/IndexPage.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

QPushButton *linkButton(const QString &text, const QString &name)
{
    auto *link = new QPushButton(text);
    link->setObjectName(name);
    link->setProperty("flat", true);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

} // namespace

void HostsPage::registerRoute()
{
    IndexPage::registerRoute(QStringLiteral("/hosts"), [](QWidget *navigator) { return new HostsPage(navigator); });
}

HostsPage::HostsPage(QWidget *parent)
    : QWidget(parent)
    , m_hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>())
    , m_hostsLogic(ServiceContainer::instance().ensure<HostsLogic>())
    , m_state(m_hostsLogic->state)
    , m_switch(new SyncSwitch)
    , m_searchBar(new SearchBar)
    , m_addButton(new QPushButton(QStringLiteral("添加主机")))
    , m_table(new HostsTable)
    , m_empty(new HostEmpty)
{
    setObjectName(QStringLiteral("hostsPage"));
    ServiceContainer::instance().ensure<ConfigServiceLogic>();
    ServiceContainer::instance().ensure<UserServiceLogic>();
    const AppTheme &theme = AppContext::theme();
    // The selection boxes of the table: a clear outline, filled with the primary colour when checked.
    setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border-radius: 4px;"
                                 " border: 2px solid %1; background: transparent; }"
                                 "QCheckBox::indicator:checked { background: %2; border-color: %2; }")
                      .arg(theme.hint.name(), theme.primary.name()));

    auto *title = new QLabel(tr_(QStringLiteral("主机列表")));
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *syncRow = new QHBoxLayout;
    syncRow->setSpacing(12);
    auto *upload = linkButton(QStringLiteral("同步至云端"), QStringLiteral("syncUpLink"));
    upload->setIcon(hosts_icons::icon(hosts_icons::Glyph::Upload, theme.textButton));
    auto *download = linkButton(QStringLiteral("从云端下载"), QStringLiteral("syncDownLink"));
    download->setIcon(hosts_icons::icon(hosts_icons::Glyph::Download, theme.textButton));
    syncRow->addWidget(m_switch);
    syncRow->addWidget(upload);
    syncRow->addWidget(download);
    syncRow->addStretch();
    // The upload runs on by itself and reports by toasts, also when the page is gone.
    connect(upload, &QPushButton::clicked, this, [] {
        if (HttpService *http = httpService())
            QCoro::connect(http->autoSync(), qApp, [] {});
    });
    connect(download, &QPushButton::clicked, this, [] { CloudDownload::open(); });

    m_switch->setChecked(m_state->autoSyncEnabled.value());
    connect(m_switch, &SyncSwitch::toggled, this, [this](bool on) {
        if (on != m_state->autoSyncEnabled.value())
            m_hostsLogic->setAutoSync(on);
    });

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    m_addButton->setObjectName(QStringLiteral("addHostButton"));
    m_addButton->setIcon(hosts_icons::icon(hosts_icons::Glyph::Plus, Qt::white));
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QPushButton::clicked, this, [] { openHostDialog(); });
    searchRow->addWidget(m_searchBar, 1);
    searchRow->addWidget(m_addButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addLayout(syncRow);
    layout->addLayout(searchRow);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_empty, 1);
    showBody();
    connect(&m_hostServiceLogic->state->hosts, &ObservableBase::changed, this, &HostsPage::showBody);
    connect(&m_hostServiceLogic->state->loaded, &ObservableBase::changed, this, &HostsPage::showBody);

    // Listening first, so a stored "on" read below shows the notice.
    connect(&m_state->autoSyncEnabled, &ObservableBase::changed, this, &HostsPage::onAutoSyncChanged);
    m_hostsLogic->loadAutoSync();
}

void HostsPage::showBody()
{
    // Until the stored hosts are read (start-up reads them behind the first frame) the
    // page shows neither: "暂无主机" would be a false statement for a moment.
    const bool loaded = m_hostServiceLogic->state->loaded.value();
    const bool empty = m_hostServiceLogic->state->hosts.isEmpty();
    m_empty->setVisible(loaded && empty);
    m_table->setVisible(loaded && !empty);
}

void HostsPage::onAutoSyncChanged()
{
    const bool on = m_state->autoSyncEnabled.value();
    if (m_switch->isChecked() != on) {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(on);
    }
    if (on && m_autoSyncToasts < 2) {
        ++m_autoSyncToasts;
        showToastFlat(QStringLiteral("自动同步已开启"),
                      QStringLiteral("主机、笔记、命令等相关信息将会根据设置中的配置自动加密同步"), ToastKind::Success);
    }
}

} // namespace tavrix
