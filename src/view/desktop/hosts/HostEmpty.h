#pragma once

#include <QWidget>

namespace tavrix {

// What the host list shows while the store holds no host at all: a 300 x 300 picture of
// an empty server rack, a top margin of 4 % of the window width, and "暂无主机".
class HostEmpty : public QWidget {
    Q_OBJECT
public:
    explicit HostEmpty(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_spacer;
};

} // namespace tavrix
