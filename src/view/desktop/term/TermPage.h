#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "view/desktop/term/widgets/TerminalView.h"

#include <memory>

class QStackedWidget;
class QTabBar;

namespace tavrix {

class TermLogic;

// The terminal page of the route "/term": the main row's tabs in a tab bar and the
// current tab's terminal below it. One terminal view per open tab, kept while the tab
// lives, so switching tabs keeps each screen as it was.
class TermPage : public QWidget {
    Q_OBJECT
public:
    explicit TermPage(QWidget *parent = nullptr);

    // Registers the page as the route "/term" of the inner navigator.
    static void registerRoute();

    QTabBar *tabBar() const { return m_tabs; }
    // The view of a tab, or null.
    TerminalView *viewOf(const QString &key) const { return m_views.value(key); }
    TerminalView *currentView() const;

private:
    void sync();

    std::shared_ptr<TermLogic> m_logic;
    QTabBar *m_tabs;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QHash<QString, QPointer<TerminalView>> m_views;
    bool m_syncing = false;
};

} // namespace tavrix
