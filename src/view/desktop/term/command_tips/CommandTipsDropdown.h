#pragma once

#include "core/model/shortcut_command/ShortcutCommand.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace tavrix {

// The suggestion rows as a list model: the command as display text, the description
// under its own role. Holds the catalogue's records, not copies.
class CommandTipsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int DescriptionRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<ShortcutCommand *> rows);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ShortcutCommand *> m_rows;
};

// The dropdown of suggestions near the caret, drawn over the window: a rounded surface
// 200 wide with one 48-high row per suggestion, its command above its description. It
// never takes the pointer or the focus, so clicks reach the terminal beneath and rows
// are chosen with the keyboard only. Made and removed by CommandTips; parented to the
// window it floats over.
class CommandTipsDropdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int ScrollMs = 200;

    explicit CommandTipsDropdown(QWidget *window);

    // Shows the rows at a window position, highlighted row given, list scrolled to the top.
    void present(const QList<ShortcutCommand *> &rows, const QPoint &offset, int selectedIndex);
    // Redraws with another highlighted row and scrolls the list to it.
    void select(int index);

    int selectedIndex() const { return m_selected; }
    QListView *list() const { return m_list; }
    CommandTipsModel *model() const { return m_model; }
    // Where the list is scrolling to, or is, in pixels from its top.
    int scrollTarget() const { return m_scrollTarget; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showScrollThumb();

    CommandTipsModel *m_model;
    QListView *m_list;
    QWidget *m_thumb;
    QTimer m_thumbTimer;
    QVariantAnimation m_scroll;
    int m_selected = -1;
    int m_scrollTarget = 0;
};

} // namespace tavrix
