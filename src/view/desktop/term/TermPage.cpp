#include "TermPage.h"

#include "core/model/HostModel.h"
#include "core/model/term/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/widgets/TerminalTheme.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tavrix {

TermPage::TermPage(QWidget *parent)
    : QWidget(parent), m_logic(ServiceContainer::instance().ensure<TermLogic>()), m_tabs(new QTabBar(this)),
      m_stack(new QStackedWidget(this)), m_empty(new QLabel(QStringLiteral("没有打开的终端"), this))
{
    setObjectName(QStringLiteral("termPage"));
    m_tabs->setObjectName(QStringLiteral("termTabs"));
    m_tabs->setTabsClosable(true);
    m_tabs->setExpanding(false);
    m_tabs->setDocumentMode(true);
    static_cast<QLabel *>(m_empty)->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 30, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);

    const auto state = m_logic->state;
    connect(m_tabs, &QTabBar::currentChanged, this, [this, state](int index) {
        if (m_syncing || index < 0)
            return;
        state->currentKey.set(m_tabs->tabData(index).toString());
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        m_logic->closeTerm(m_tabs->tabData(index).toString());
    });
    connect(&state->terms, &ObservableBase::changed, this, &TermPage::sync);
    connect(&state->currentKey, &ObservableBase::changed, this, &TermPage::sync);
    sync();
}

void TermPage::registerRoute()
{
    IndexPage::registerRoute(QStringLiteral("/term"), [] { return new TermPage; });
}

TerminalView *TermPage::currentView() const
{
    return qobject_cast<TerminalView *>(m_stack->currentWidget());
}

void TermPage::sync()
{
    m_syncing = true;
    const auto state = m_logic->state;
    const QList<QString> keys = state->terms.keys();

    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!keys.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);

    const bool dark = AppContext::theme().dark;
    for (const QString &key : keys) {
        const auto term = state->terms.value(key);
        if (!term)
            continue;
        if (!m_views.value(key)) {
            auto *view = new TerminalView(m_stack);
            view->setTheme(TerminalTheme::standard(dark));
            view->setAutoResize(true);
            view->setAutofocus(true);
            view->setTerminal(term->terminal(), term->terminalController());
            m_stack->addWidget(view);
            m_views.insert(key, view);
        }
        const QString title = term->host && !term->host->name.isEmpty() ? term->host->name
                                                                       : (term->host ? term->host->ipAddress : key);
        const int index = m_tabs->addTab(title);
        m_tabs->setTabData(index, key);
    }

    const QString current = state->currentKey.value();
    const int currentIndex = keys.indexOf(current);
    if (currentIndex >= 0 && m_views.value(current)) {
        m_tabs->setCurrentIndex(currentIndex);
        m_stack->setCurrentWidget(m_views.value(current));
        m_views.value(current)->setFocus();
    } else {
        m_stack->setCurrentWidget(m_empty);
    }
    m_tabs->setVisible(!keys.isEmpty());
    m_syncing = false;
}

} // namespace tavrix
