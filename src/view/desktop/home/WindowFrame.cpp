#include "WindowFrame.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace tavrix {

WindowFrame::WindowFrame(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->setAttribute(Qt::WA_Hover);
    qApp->installEventFilter(this);
}

Qt::Edges WindowFrame::edgesAt(const QSize &size, const QPoint &pos)
{
    Qt::Edges edges;
    if (pos.x() < BorderWidth)
        edges |= Qt::LeftEdge;
    if (pos.x() >= size.width() - BorderWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < BorderWidth)
        edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - BorderWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

void WindowFrame::updateCursor(const QPoint &windowPos)
{
    const Qt::Edges e = m_window->isMaximized() ? Qt::Edges() : edgesAt(m_window->size(), windowPos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if ((e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if ((e & Qt::RightEdge && e & Qt::TopEdge) || (e & Qt::LeftEdge && e & Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (e & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (e & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    if (shape == Qt::ArrowCursor && m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    } else if (shape != Qt::ArrowCursor) {
        if (m_cursorSet)
            QApplication::changeOverrideCursor(shape);
        else
            QApplication::setOverrideCursor(shape);
        m_cursorSet = true;
    }
}

void WindowFrame::dragTo(const QPoint &globalPos)
{
    const QPoint delta = globalPos - m_pressGlobal;
    if (m_mode == Mode::Moving) {
        m_window->move(m_startGeometry.topLeft() + delta);
        return;
    }
    QRect g = m_startGeometry;
    const QSize min = m_window->minimumSize();
    if (m_edges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() - min.width() + 1));
    if (m_edges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() + min.width() - 1));
    if (m_edges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - min.height() + 1));
    if (m_edges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height() - 1));
    m_window->setGeometry(g);
}

bool WindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window)
        return false;

    switch (event->type()) {
    case QEvent::HoverMove:
        if (watched == m_window && m_mode == Mode::None)
            updateCursor(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        if (watched != m_window)
            break;
        if (event->type() == QEvent::HoverLeave && m_cursorSet && m_mode == Mode::None) {
            QApplication::restoreOverrideCursor();
            m_cursorSet = false;
        }
        // The window takes hover events only for the frame's cursor; let through, each
        // would repaint the whole window as the pointer comes in or goes out.
        return true;
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || m_mode != Mode::None)
            break;
        const QPoint pos = m_window->mapFromGlobal(e->globalPosition().toPoint());
        const Qt::Edges edges = m_window->isMaximized() ? Qt::Edges() : edgesAt(m_window->size(), pos);
        m_pressGlobal = e->globalPosition().toPoint();
        m_startGeometry = m_window->geometry();
        m_manual = false;
        if (edges) {
            // The border lies over the page: a press there belongs to the frame alone.
            m_edges = edges;
            m_mode = Mode::Resizing;
            if (QWindow *w = m_window->windowHandle(); w && w->startSystemResize(edges))
                m_mode = Mode::None;
            else
                m_manual = true;
            return true;
        }
        if (pos.y() < DragStripHeight)
            m_mode = Mode::Pending;
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_mode == Mode::None || !(e->buttons() & Qt::LeftButton))
            break;
        const QPoint global = e->globalPosition().toPoint();
        if (m_mode == Mode::Pending) {
            if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
                break;
            m_mode = Mode::Moving;
            if (m_window->isMaximized())
                break;
            if (QWindow *w = m_window->windowHandle(); w && w->startSystemMove()) {
                m_mode = Mode::None;
                break;
            }
            m_manual = true;
        }
        if (m_manual) {
            dragTo(global);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_mode != Mode::None) {
            const bool consumed = m_manual && m_mode != Mode::Pending;
            m_mode = Mode::None;
            m_manual = false;
            if (consumed)
                return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace tavrix
