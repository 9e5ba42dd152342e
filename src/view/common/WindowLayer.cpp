#include "WindowLayer.h"

#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

namespace tavrix {

WindowLayer::WindowLayer(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_StyledBackground, false);
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
        // Every dialog and overlay hands the focus back to where it was when it opened.
        FocusReturn::watch(this, FocusReturn::focusIn(window));
    }
}

bool WindowLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool WindowLayer::focusNextPrevChild(bool next)
{
    // The window's focus chain holds every control of the window, the page beneath
    // included: only the layer's own, in sight, enabled and reached by Tab are stops.
    QWidget *start = QApplication::focusWidget();
    if (!start || (start != this && !isAncestorOf(start)))
        start = this;
    QWidget *candidate = start;
    for (;;) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == start)
            return true; // nothing else to go to: the focus stays where it is
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled()
            && (candidate->focusPolicy() & Qt::TabFocus) && !candidate->focusProxy()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void WindowLayer::mousePressEvent(QMouseEvent *event)
{
    if (!boxRect().contains(event->position().toPoint()))
        Q_EMIT outsideTapped();
    event->accept();
}

} // namespace tavrix
