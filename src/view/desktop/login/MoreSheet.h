#pragma once

#include "view/common/WindowLayer.h"

namespace tavrix {

// The "更多" sheet of the login page: a modal sheet rising from the bottom of the page
// (a drag handle, at most 640 wide, 120 high) over a dimmed barrier, with the rows
// "重置密码" and "更换绑定邮箱". A tap outside closes it; a row closes it and reports
// its choice.
class MoreSheet : public WindowLayer {
    Q_OBJECT
public:
    static constexpr int MaxWidth = 640;
    static constexpr int Height = 120;

    explicit MoreSheet(QWidget *page);

    QRect boxRect() const override;

Q_SIGNALS:
    void resetPasswordChosen();
    void changeEmailChosen();

public Q_SLOTS:
    void closeSheet();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_box;
};

} // namespace tavrix
