#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace tavrix {

// The auto-sync toggle: a track labelled "自动同步" and a knob that slides right and turns
// green with a sync mark when on, left and red with a cross when off.
class SyncSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(112, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);

    qreal m_position = 0; // 0 off, 1 on
    QVariantAnimation m_slide;
};

} // namespace tavrix
