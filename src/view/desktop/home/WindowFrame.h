#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace tavrix {

// Moves and resizes a frameless window the way a system frame would: a drag that starts
// in the top strip moves the window, a drag that starts within the border resizes it from
// that edge or corner. Presses and clicks still reach the controls beneath, since only a
// drag beyond the start distance counts. Asks the window system first and falls back to
// moving or resizing by hand where it cannot (no window manager, as under bare Xvfb).
class WindowFrame : public QObject {
    Q_OBJECT
public:
    static constexpr int DragStripHeight = 54;
    static constexpr int BorderWidth = 8;

    explicit WindowFrame(QWidget *window);

    // The edges a point of the window (in window coordinates) lies on; none inside.
    static Qt::Edges edgesAt(const QSize &windowSize, const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Mode { None,
                      Pending,
                      Moving,
                      Resizing };

    void updateCursor(const QPoint &windowPos);
    void dragTo(const QPoint &globalPos);

    QPointer<QWidget> m_window;
    Mode m_mode = Mode::None;
    Qt::Edges m_edges;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
    bool m_manual = false;
    bool m_cursorSet = false;
};

} // namespace tavrix
