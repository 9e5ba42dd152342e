#pragma once

#include "AccountScreen.h"

namespace tavrix {

class EmailCodeButton;

// The password reset screen: a new password for the account bound to an e-mail address,
// proven by a code mailed to it. Needs no signed-in account and changes no local record.
class UpdatePwd : public AccountScreen {
    Q_OBJECT
public:
    explicit UpdatePwd(QWidget *parent = nullptr);

    // The action of "修改密码": the checks of all four fields, then the request.
    void updatePwd();

private:
    AccountField *m_email = nullptr;
    AccountField *m_code = nullptr;
    AccountField *m_password = nullptr;
    AccountField *m_confirm = nullptr;
    EmailCodeButton *m_codeButton = nullptr;
};

} // namespace tavrix
