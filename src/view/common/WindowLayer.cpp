#include "WindowLayer.h"

#include "FocusReturn.h"

#include <QEvent>
#include <QMouseEvent>

namespace tavrix {

WindowLayer::WindowLayer(QWidget *window) : QWidget(window)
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

void WindowLayer::mousePressEvent(QMouseEvent *event)
{
    if (!boxRect().contains(event->position().toPoint()))
        Q_EMIT outsideTapped();
    event->accept();
}

} // namespace tavrix
