#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace tavrix {

class BlurredDialog;
class IndexLogic;
class MenuLogic;
class UserServiceLogic;

// The user-info dialog's content, 370 × 420: the account's user name and e-mail
// address, and "退出登录". Making it starts a refresh of the account from the server
// without waiting; it shows the account held when it is made.
class UserInfo : public QWidget {
    Q_OBJECT
public:
    static constexpr int ContentWidth = 370;
    static constexpr int ContentHeight = 420;

    explicit UserInfo(QWidget *parent = nullptr);

    // Opens the dialog over the main window.
    static BlurredDialog *open();

    // The log-out action: removes the stored account (when one is held), closes the
    // dialog, selects "login" and shows the login page. Nothing is sent to the server.
    void logout();

private:
    std::shared_ptr<UserServiceLogic> m_userServiceLogic;
    std::shared_ptr<MenuLogic> m_menuLogic;
    std::shared_ptr<IndexLogic> m_indexLogic;
    QLabel *m_name;
    QLabel *m_email;
    QPushButton *m_logout;
};

} // namespace tavrix
