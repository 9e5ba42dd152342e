#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tavrix {

class BlurredPanel;
class FastConnection;

// The floating quick-connect panel that the "+" of a tab strip opens over the window:
// 500 wide and half the window high, its left edge at (window width − 380) / 2 and its
// bottom a quarter of the window height above the window's bottom. It takes the keyboard
// focus when it opens and removes itself as soon as another control takes the focus;
// a click on a part of the window that takes no focus leaves it open. Owned by the
// window; nothing else keeps a reference to it.
class QuickConnectOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 500;
    static constexpr int AnimationMs = 300;

    explicit QuickConnectOverlay(QWidget *window);

    // Makes a new overlay over the window and gives it the focus.
    static QuickConnectOverlay *open(QWidget *window);

    // Where the panel stands for a window of that size.
    static QRect panelGeometry(const QSize &window);

    FastConnection *list() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void onFocusChanged(QWidget *now);
    void follow();

    QPointer<QWidget> m_window;
    FastConnection *m_list;
    BlurredPanel *m_panel;
    QVariantAnimation m_height;
    bool m_closing = false;
};

} // namespace tavrix
