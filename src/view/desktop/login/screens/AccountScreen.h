#pragma once

#include "view/desktop/login/AccountField.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace tavrix {

class EmailCodeButton;

// The frame of the secondary account screens pushed over the login page: a column 400
// wide, centred, with the title "Tavrix" on top and a "登录" button at the bottom that
// uncovers the login page as it was. A screen's fields and its action button go between.
class AccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountScreen(QWidget *parent = nullptr);

    // The screen is being closed: its code buttons stop counting, and replies still on
    // their way start no countdown.
    void closeScreen();

Q_SIGNALS:
    void backToLogin();

protected:
    AccountField *addField(const QString &name, const QString &hint, AccountField::Check check,
                           bool password = false);
    // A row of a code field taking the free width and, 10 to its right, its code button.
    EmailCodeButton *addCodeRow(const QString &buttonName, AccountField *codeField);
    // An address field and, below it, its code field and code button; the button asks for
    // a code mailed to the address typed in the field.
    void addProvenAddress(AccountField *&address, AccountField *&code, EmailCodeButton *&button,
                          const QString &addressName, const QString &addressHint, const QString &addressMessage,
                          const QString &codeName, const QString &codeMessage, const QString &buttonName);
    // "密码" and "确认密码", each checked against the other.
    void addPasswordPair(AccountField *&password, AccountField *&confirm);
    // The action button across the full width, 50 high, always enabled.
    QPushButton *addActionButton(const QString &name, const QString &text);
    // Runs the checks of all the fields (each failing one shows its message); true when
    // all pass.
    static bool validateAll(const QList<AccountField *> &fields);
    // The checks of a password and its confirmation: empty, then different from the other.
    static AccountField::Check passwordCheck(const QString &emptyMessage, const AccountField *const *other);

private:
    QVBoxLayout *m_body;
};

} // namespace tavrix
