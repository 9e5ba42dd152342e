#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tavrix {

// The frame of the secondary account screens pushed over the login page: a column 400
// wide, centred, with the screen's title on top and a "登录" button at the bottom that
// uncovers the login page as it was.
class AccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountScreen(const QString &title, QWidget *parent = nullptr);

Q_SIGNALS:
    void backToLogin();

protected:
    // Where a screen puts its fields, between the title and the "登录" button.
    QVBoxLayout *body() const { return m_body; }

private:
    QVBoxLayout *m_body;
};

// The registration screen. Its form comes later; until then the screen says so.
class Register : public AccountScreen {
    Q_OBJECT
public:
    explicit Register(QWidget *parent = nullptr);
};

// The password reset screen (placeholder, as Register).
class UpdatePwd : public AccountScreen {
    Q_OBJECT
public:
    explicit UpdatePwd(QWidget *parent = nullptr);
};

// The e-mail change screen (placeholder, as Register).
class UpdateEmail : public AccountScreen {
    Q_OBJECT
public:
    explicit UpdateEmail(QWidget *parent = nullptr);
};

} // namespace tavrix
