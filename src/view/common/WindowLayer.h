#pragma once

#include <QWidget>

namespace tavrix {

// A layer that covers its window completely and follows its size: the base of dialogs and
// overlays drawn inside the frameless main window. A press on the layer outside the box
// returned by boxRect() emits outsideTapped. Like a dialog window, it keeps the keyboard
// to itself: Tab and Shift+Tab go round its own controls, never to the page beneath.
class WindowLayer : public QWidget {
    Q_OBJECT
public:
    explicit WindowLayer(QWidget *window);

Q_SIGNALS:
    void outsideTapped();

protected:
    virtual QRect boxRect() const = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
};

} // namespace tavrix
