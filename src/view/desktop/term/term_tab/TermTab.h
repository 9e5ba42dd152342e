#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;

namespace tavrix {

class FlowLayout;
class IndexLogic;
class IndexState;
class MenuLogic;
class TabChip;
class TermLogic;
class TermState;

// The tab strip above one column of the terminal page: in the main row (group 0) a
// button that folds the side menu, then "+" for the quick-connect overlay, then one chip
// per tab of the row, wrapped onto as many lines as needed. A chip selects its tab, its
// close badge closes it, a right click opens the tab menu.
class TermTab : public QWidget {
    Q_OBJECT
public:
    // One entry of a tab menu: the text shown and the value its handler dispatches on.
    struct MenuItem {
        QString text;
        QString value;
        friend bool operator==(const MenuItem &, const MenuItem &) = default;
    };

    explicit TermTab(int group, QWidget *parent = nullptr);

    int group() const { return m_group; }
    // The items of the tab menu of a row's chips, in order.
    static QList<MenuItem> menuItems(int group);

    QToolButton *menuToggle() const { return m_menuToggle; }
    QToolButton *addButton() const { return m_addButton; }
    QList<TabChip *> chips() const;
    TabChip *chip(const QString &key) const;

    // What the tab menu's item with that value does to the tab under key.
    void runMenuAction(const QString &key, const QString &value);
    // The tab menu of a chip at a global position; it deletes itself when closed.
    QMenu *openTabMenu(const QString &key, const QPoint &globalPosition);
    // The close badge: closes the tab; with both rows empty afterwards, back to the host
    // list with the full side menu.
    void closeFromBadge(const QString &key);

private:
    void updateStrip();
    void rebuildChips();
    void updateSelection();
    void fitChipArea();
    void select(const QString &key);
    void openQuickConnect();

    bool eventFilter(QObject *watched, QEvent *event) override;

    const int m_group;
    std::shared_ptr<MenuLogic> m_menuLogic;
    std::shared_ptr<TermLogic> m_termLogic;
    std::shared_ptr<IndexLogic> m_indexLogic;
    std::shared_ptr<TermState> m_termState;
    std::shared_ptr<IndexState> m_indexState;

    QHBoxLayout *m_layout;
    QToolButton *m_menuToggle = nullptr;
    QToolButton *m_addButton;
    QScrollArea *m_scroll;
    QWidget *m_chipArea;
    FlowLayout *m_flow;
    QList<QPointer<TabChip>> m_chips;
    // Key and label of each chip as last built, to rebuild only on a real change.
    QList<QPair<QString, QString>> m_built;
};

} // namespace tavrix
