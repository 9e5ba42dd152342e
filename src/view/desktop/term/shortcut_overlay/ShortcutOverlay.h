#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;

namespace tavrix {

class ShortcutWidget;
class TermState;

// The floating panel of the key bindings over the whole window: a translucent, blurred
// rounded panel with a close button and the key editor below it. Made once, through
// factory(), by TermLogic::showShortcutOverlayWidget and kept in the window from then on; its height is
// TermState::shortcutOverlayHeight (at most the window's) and height 0 hides it. It registers its redraw and
// itself as the focus in the state when it is made. Owned by the window.
class ShortcutOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 800;
    static constexpr qreal Radius = 16;

    ShortcutOverlay(QWidget *window, std::shared_ptr<TermState> state);
    ~ShortcutOverlay() override;

    // What the terminal controller makes its overlay with: a new panel over the main
    // window, nothing while there is no window.
    static std::function<QWidget *(std::shared_ptr<TermState>)> factory();

    ShortcutWidget *editor() const { return m_editor; }
    QAbstractButton *closeButton() const { return m_close; }
    // Shows the panel at the state's height, or hides it at height 0, and redraws the
    // editor.
    void redraw();
    // Closes the panel, as its close button and Escape do.
    void closePanel();
    // Where a panel of that height lies in a window of that size: centred as the panel
    // is, never outside the window.
    static QRect panelGeometry(const QSize &window, double panelHeight);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void place();
    void captureBackdrop();

    std::shared_ptr<TermState> m_state;
    QAbstractButton *m_close;
    ShortcutWidget *m_editor;
    // The blurred window behind the panel, taken each time the panel comes up.
    QPixmap m_backdrop;
};

} // namespace tavrix
