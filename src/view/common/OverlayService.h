#pragma once

#include "WindowLayer.h"

#include <QList>
#include <QPointer>
#include <QPropertyAnimation>

#include <functional>

namespace tavrix {

// The dimmed full-window layer with a centred box: black at 60 % over the window, the box
// 300 × 450 with corners of radius 10, fading in over 200 ms. A tap on the dimmed area runs
// onClose; a tap inside the box stays with the box.
class FullScreenOverlayWidget : public WindowLayer {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    FullScreenOverlayWidget(QWidget *window, QWidget *child, std::function<void()> onClose, int width = 300,
                            int height = 450, int radius = 10);

    QWidget *child() const { return m_child; }
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    QRect boxRect() const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
    int m_width, m_height, m_radius;
    qreal m_opacity = 0;
    QPropertyAnimation m_fade;
};

using OverlayEntry = FullScreenOverlayWidget;

// The full-window overlays that have been shown and not yet removed, oldest first.
class OverlayService {
public:
    static OverlayEntry *showOverlay(QWidget *context, QWidget *child);
    static void removeOverlay(OverlayEntry *entry);
    static const QList<QPointer<OverlayEntry>> &overlayEntries();
};

} // namespace tavrix
