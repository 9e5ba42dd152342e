#pragma once

#include "AccountScreen.h"

namespace tavrix {

class EmailCodeButton;

// The registration screen: a user name, an e-mail address proven by a mailed code, and
// a password typed twice. It stays open after a success; "登录" leads back to sign in.
class Register : public AccountScreen {
    Q_OBJECT
public:
    explicit Register(QWidget *parent = nullptr);

    // The registration action of "注册": the checks of all five fields, then the request.
    void registerAccount();

private:
    AccountField *m_name = nullptr;
    AccountField *m_email = nullptr;
    AccountField *m_code = nullptr;
    AccountField *m_password = nullptr;
    AccountField *m_confirm = nullptr;
    EmailCodeButton *m_codeButton = nullptr;
};

} // namespace tavrix
