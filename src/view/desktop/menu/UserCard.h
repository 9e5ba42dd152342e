#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace tavrix {

class UserModel;

// The side menu's account card: an "SSH" avatar beside "访客用户" / "目前为注销状态"
// while signed out, or the account's user name (plain text: it comes from the server).
// It reports taps; the menu decides where they lead.
class UserCard : public QWidget {
    Q_OBJECT
public:
    explicit UserCard(QWidget *parent = nullptr);

    void setUser(const std::shared_ptr<UserModel> &user);

    QLabel *nameLabel() const { return m_name; }
    QLabel *hintLabel() const { return m_hint; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_name;
    QLabel *m_hint;
    bool m_pressed = false;
};

} // namespace tavrix
