#pragma once

#include "view/common/WindowLayer.h"

#include <QList>
#include <QString>

#include <functional>

class QVBoxLayout;
class QPushButton;

namespace tavrix {

// A bottom sheet over the main window: a column of entries in a box along the bottom
// edge, over a dimmed barrier. A tap outside the box or Escape closes it; an entry closes
// it and then runs its action.
class NotesSheet : public WindowLayer {
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QString objectName;
        std::function<void()> action;
    };

    NotesSheet(QWidget *window, const QList<Entry> &entries);

    // Opens a sheet over the main window and returns at once.
    static NotesSheet *open(const QList<Entry> &entries);

Q_SIGNALS:
    void closed();

public Q_SLOTS:
    void closeSheet();

protected:
    QRect boxRect() const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_box;
    bool m_closing = false;
};

} // namespace tavrix
