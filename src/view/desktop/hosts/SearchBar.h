#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;

namespace tavrix {

class GroupServiceLogic;
class HostsState;

// The group filter drop-down and the keyword field above the host table.
class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent = nullptr);

    QComboBox *groupFilter() const { return m_groups; }
    QLineEdit *keywordField() const { return m_keyword; }

private:
    void fillGroups();

    std::shared_ptr<GroupServiceLogic> m_groupServiceLogic;
    std::shared_ptr<HostsState> m_state;
    QComboBox *m_groups;
    QLineEdit *m_keyword;
};

} // namespace tavrix
