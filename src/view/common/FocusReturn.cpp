#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>

namespace tavrix {

FocusReturn::FocusReturn(QWidget *opened, QWidget *target)
    : m_opened(opened)
    , m_target(target)
{
    opened->installEventFilter(this);
}

void FocusReturn::watch(QWidget *opened, QWidget *target)
{
    if (!opened || !target || target == opened || opened->isAncestorOf(target))
        return;
    // Not a child of the watched widget: it must outlive it to act when it is destroyed.
    auto *watch = new FocusReturn(opened, target);
    connect(opened, &QObject::destroyed, watch, &FocusReturn::giveBack);
}

void FocusReturn::watch(QWidget *opened)
{
    if (opened)
        watch(opened, focusIn(opened->window()));
}

QWidget *FocusReturn::focusIn(QWidget *window)
{
    if (!window)
        return nullptr;
    // A menu that is open has the application's focus; the window remembers its own.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() == window)
        return focus;
    return window->focusWidget();
}

bool FocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    // The hide event comes before Qt moves a focus that was inside the hidden widget on
    // to the next control in the chain: taking it back here leaves nothing to move.
    if (watched == m_opened && event->type() == QEvent::Hide && !event->spontaneous())
        giveBack();
    return QObject::eventFilter(watched, event);
}

void FocusReturn::giveBack()
{
    if (m_done)
        return;
    m_done = true;
    deleteLater();
    if (m_opened)
        m_opened->removeEventFilter(this);
    QWidget *target = m_target.data();
    if (!target || !target->isVisible() || !target->isEnabled())
        return;
    QWidget *now = QApplication::focusWidget();
    const bool lost = !now || !now->isVisible() || (m_opened && (now == m_opened || m_opened->isAncestorOf(now)));
    if (lost)
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace tavrix
