#pragma once

#include <QTimer>
#include <QWidget>

namespace tavrix {

// The turning arc the market shows while a page loads. It turns only while visible.
class MarketProgressCircle : public QWidget {
    Q_OBJECT
public:
    explicit MarketProgressCircle(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace tavrix
