#pragma once

#include <QWidget>

#include <memory>

class QPushButton;

namespace tavrix {

class HostServiceLogic;
class HostsState;
class HostsLogic;
class HostsTable;
class HostEmpty;
class SearchBar;
class SyncSwitch;

// The page of the inner route "/hosts": title, the auto-sync row, search and "添加主机",
// then the host table, or the empty view while the store holds no host at all. The page
// is made anew for each visit; what it shows lives on in HostsState.
class HostsPage : public QWidget {
    Q_OBJECT
public:
    explicit HostsPage(QWidget *parent = nullptr);

    // Puts the page into the inner navigator's route table under "/hosts".
    static void registerRoute();

    HostsTable *table() const { return m_table; }
    HostEmpty *emptyView() const { return m_empty; }
    SearchBar *searchBar() const { return m_searchBar; }
    SyncSwitch *syncSwitch() const { return m_switch; }
    QPushButton *addButton() const { return m_addButton; }
    int autoSyncToastCount() const { return m_autoSyncToasts; }

private:
    void showBody();
    void onAutoSyncChanged();

    std::shared_ptr<HostServiceLogic> m_hostServiceLogic;
    std::shared_ptr<HostsLogic> m_hostsLogic;
    std::shared_ptr<HostsState> m_state;
    SyncSwitch *m_switch;
    SearchBar *m_searchBar;
    QPushButton *m_addButton;
    HostsTable *m_table;
    HostEmpty *m_empty;
    int m_autoSyncToasts = 0;
};

} // namespace tavrix
