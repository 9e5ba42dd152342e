#include "AddPage.h"

#include "BasicInfoContent.h"
#include "CertificateContent.h"
#include "GroupsContent.h"
#include "TermContent.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "view/common/AppContext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

AddPage::AddPage(std::shared_ptr<AddLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
    , m_contentArea(new QWidget)
{
    setObjectName(QStringLiteral("addPage"));
    auto *menu = new QWidget;
    menu->setObjectName(QStringLiteral("addMenu"));
    menu->setFixedWidth(150);
    auto *menuLayout = new QVBoxLayout(menu);
    menuLayout->setContentsMargins(12, 20, 12, 20);
    menuLayout->setSpacing(6);
    menuLayout->addWidget(buildMenuItem(QStringLiteral("基本信息"), AddLogic::BasicInfoTab));
    menuLayout->addWidget(buildMenuItem(QStringLiteral("终端设置"), AddLogic::TermTab));
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    menuLayout->addWidget(divider);
    menuLayout->addWidget(buildMenuItem(QStringLiteral("分组管理"), AddLogic::GroupsTab));
    menuLayout->addWidget(buildMenuItem(QStringLiteral("证书管理"), AddLogic::CertificatesTab));
    menuLayout->addStretch();

    auto *areaLayout = new QVBoxLayout(m_contentArea);
    areaLayout->setContentsMargins(8, 20, 24, 20);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menu);
    layout->addWidget(m_contentArea, 1);

    connect(&m_logic->selectedTab, &ObservableBase::changed, this, &AddPage::showTab);
    showTab();
}

QPushButton *AddPage::menuEntry(int tab) const
{
    for (QPushButton *entry : m_entries) {
        if (entry->property("tab").toInt() == tab)
            return entry;
    }
    return nullptr;
}

void AddPage::focusFirstField()
{
    if (auto *basic = qobject_cast<BasicInfoContent *>(m_content)) {
        if (QWidget *field = basic->firstField()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (m_content)
        m_content->setFocus(Qt::OtherFocusReason);
}

QPushButton *AddPage::buildMenuItem(const QString &title, int tab)
{
    auto *entry = new QPushButton(title);
    entry->setObjectName(QStringLiteral("menuEntry%1").arg(tab));
    entry->setProperty("tab", tab);
    entry->setCursor(Qt::PointingHandCursor);
    connect(entry, &QPushButton::clicked, this, [this, tab] { m_logic->changeTab(tab); });
    m_entries.append(entry);
    return entry;
}

void AddPage::showTab()
{
    const AppTheme &theme = AppContext::theme();
    const int tab = m_logic->selectedTab.value();
    for (QPushButton *entry : m_entries) {
        const bool marked = entry->property("tab").toInt() == tab;
        QColor markBackground = theme.primary;
        markBackground.setAlphaF(0.8f);
        // Dark mode marks the entry with a primary background, light mode with primary text.
        const QString style = !marked ? QStringLiteral("background: transparent; color: %1;").arg(theme.onBackground.name())
                            : theme.dark
                                ? QStringLiteral("background: %1; color: white;").arg(markBackground.name(QColor::HexArgb))
                                : QStringLiteral("background: transparent; color: %1; font-weight: bold;")
                                      .arg(theme.primary.name());
        entry->setStyleSheet(QStringLiteral("QPushButton { %1 text-align: left; padding: 10px 14px; border-radius: 8px; }")
                                 .arg(style));
    }
    if (m_content) {
        m_contentArea->layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    switch (tab) {
    case AddLogic::TermTab:
        m_content = new TermContent(m_logic);
        break;
    case AddLogic::GroupsTab:
        m_content = new GroupsContent;
        break;
    case AddLogic::CertificatesTab:
        m_content = new CertificateContent;
        break;
    default:
        m_content = new BasicInfoContent(m_logic);
        break;
    }
    m_contentArea->layout()->addWidget(m_content);
}

} // namespace tavrix
