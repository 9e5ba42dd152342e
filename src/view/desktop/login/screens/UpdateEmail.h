#pragma once

#include "AccountScreen.h"

namespace tavrix {

class EmailCodeButton;

// The e-mail change screen: moves the account from its current address to a new one,
// each proven by its own mailed code; the two code buttons count down independently.
class UpdateEmail : public AccountScreen {
    Q_OBJECT
public:
    explicit UpdateEmail(QWidget *parent = nullptr);

    // The action of "绑定邮箱": the checks of all four fields, then the request.
    void updateEmail();

private:
    AccountField *m_email = nullptr;
    AccountField *m_code = nullptr;
    AccountField *m_newEmail = nullptr;
    AccountField *m_newCode = nullptr;
    EmailCodeButton *m_codeButton = nullptr;
    EmailCodeButton *m_newCodeButton = nullptr;
};

} // namespace tavrix
