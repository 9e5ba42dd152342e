#pragma once

#include <QAbstractButton>

namespace tavrix {

// The close button of the floating panels: a 32 × 32 cross in the theme's text colour,
// on a soft disc while the pointer is over it. It never takes the keyboard focus, so
// closing a panel with it leaves the focus where the panel hands it back.
class CloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CloseButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tavrix
