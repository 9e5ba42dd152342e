#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace tavrix {

// A two-state switch of a settings row: a rounded track with a knob that slides right
// and takes the theme's primary colour when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(44, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slideTo(bool on);

    qreal m_position = 0; // 0 off, 1 on
    QVariantAnimation m_slide;
};

} // namespace tavrix
