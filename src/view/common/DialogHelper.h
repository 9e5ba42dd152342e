#pragma once

#include "WindowLayer.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>

namespace tavrix {

// The blurred, rounded modal box of showNewDialog: over a dimmed barrier, a box of the
// given width (height from its content) with 16 padding, corners of radius 20 unless
// another is given, a tinted
// translucent colour from the theme and a Gaussian blur of what lies beneath. A tap outside
// the box closes it.
class BlurredDialog : public WindowLayer {
    Q_OBJECT
public:
    static constexpr int DefaultRadius = 20;

    BlurredDialog(QWidget *window, QWidget *child, int width, int radius = DefaultRadius);

    QWidget *child() const { return m_child; }
    QColor boxColor() const { return m_boxColor; }
    int radius() const { return m_radius; }
    // A box of one fixed colour instead of the theme's tint (the command market's dark
    // dialogs).
    void setBoxColor(const QColor &color)
    {
        m_boxColor = color;
        update();
    }
    // Closes the dialog that holds the given widget, if any.
    static void closeFor(QWidget *inside);

    // The box colour over a scaffold background: lighter and more transparent in dark mode.
    static QColor boxColorFor(const QColor &scaffoldBackground, bool dark);

Q_SIGNALS:
    void closed();

public Q_SLOTS:
    void closeDialog();

    QRect boxRect() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void captureBackdrop();

    QWidget *m_child;
    QWidget *m_box;
    int m_width;
    int m_radius;
    QColor m_boxColor;
    QPixmap m_backdrop;
};

// Opens the modal dialog with the child as its content and returns at once.
BlurredDialog *showNewDialog(QWidget *child, int width, int radius = BlurredDialog::DefaultRadius);

} // namespace tavrix
