#pragma once

#include "core/reactive/Observable.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;

namespace tavrix {

// The AI panel: a blurred, translucent rounded panel 380 wide with its right edge on the
// window's and its bottom edge on the window's or, while the terminal page shows its status
// bar, on the status bar's top, so the bar stays in sight. It lies above every page but
// under an open dialog or overlay, whose barrier covers it like the page. Its height
// follows the observable it is given (0 closed), animated over 300 ms, and is cut to the
// room above its bottom edge; at 0 nothing of it shows. It holds a close button and, below
// it, the chat. Made once by the side menu and kept in the window for the life of the
// process, so the chat keeps its conversation between openings. Owned by the window.
class AiPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int panelHeight READ panelHeight WRITE setPanelHeight)
public:
    static constexpr int PanelWidth = 380;
    static constexpr qreal Radius = 16;
    static constexpr int AnimationMs = 300;
    // How far left of its column the backdrop is read, so the blur at the panel's edge has
    // something to draw from.
    static constexpr int BackdropMargin = 16;
    static constexpr int RefreshGapMs = 100;
    // The terminal page's status bar, which the panel leaves uncovered.
    static constexpr const char *StatusBarName = "supervisoryControl";

    AiPanel(QWidget *window, std::shared_ptr<Observable<double>> height, std::function<void()> onClose);

    // The tint over the blurred backdrop: the page background darkened to 0.7 at 20 %
    // opacity in the light theme, lightened to 1.5 at 80 % in the dark one.
    static QColor tintFor(const QColor &pageBackground, bool dark);

    QAbstractButton *closeButton() const { return m_close; }
    QWidget *chat() const { return m_chat; }
    // The height drawn now; it moves towards the observable's value.
    int panelHeight() const { return m_panelHeight; }
    void setPanelHeight(int height);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The one place the chat is made.
    static QWidget *makeChat(QWidget *parent);
    void animateToTarget();
    void place();
    // Where the panel's bottom edge lies in the window.
    int bottomEdge() const;
    // Comes forward over the pages, never over an open dialog or overlay.
    void raiseUnderLayers();
    // What lies beneath the panel's column, and the blurred backdrop made from it when it
    // changed since the last look.
    QImage grabBeneath(QPoint &origin) const;
    void readBackdrop();
    void refreshBackdrop();
    void scheduleRefresh();

    std::shared_ptr<Observable<double>> m_height;
    QAbstractButton *m_close;
    QWidget *m_chat;
    int m_panelHeight = 0;
    QPropertyAnimation m_animation;
    // The window beneath the panel's column as last read, and its blurred picture.
    QImage m_beneath;
    QPixmap m_backdrop;
    // Where the backdrop's top left lies in the window.
    QPoint m_backdropOrigin;
    QElapsedTimer m_lastRefresh;
    bool m_refreshPending = false;
};

} // namespace tavrix
