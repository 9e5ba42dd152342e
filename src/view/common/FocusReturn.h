#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tavrix {

// Gives the keyboard focus back to the widget that had it (a terminal view, typically)
// when a dialog, overlay or menu opened from it closes, so typing goes on where the user
// was instead of landing on whatever control comes next in the window's focus chain.
// The focus goes back only when it is still inside the closing widget or nowhere: a
// widget the user has clicked into meanwhile keeps it. One watch per opening; it ends
// when the watched widget first hides or goes.
//
//     FocusReturn::watch(panel);                  // before or right after showing it
//     FocusReturn::watch(dialog, terminalView);   // when the opener knows the target
class FocusReturn : public QObject {
    Q_OBJECT
public:
    // Returns the focus to `target` when `opened` hides or is destroyed.
    static void watch(QWidget *opened, QWidget *target);
    // The same with the widget that has the focus in opened's window now.
    static void watch(QWidget *opened);

    // The widget of that window that has, or last had, the keyboard focus; null when
    // none has.
    static QWidget *focusIn(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusReturn(QWidget *opened, QWidget *target);
    void giveBack();

    QPointer<QWidget> m_opened;
    QPointer<QWidget> m_target;
    bool m_done = false;
};

} // namespace tavrix
