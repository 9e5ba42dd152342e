#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QPushButton;
class QStackedLayout;

namespace tavrix {

class AccountField;
class AccountScreen;
class LoginLogic;
class MoreSheet;

// The inner page of "/login": a user name or e-mail address and a password, the
// agreement box, and the ways to the registration, password reset and e-mail change
// screens, which are pushed over the form inside this page and uncover it with its
// entries as they were. A new page, with empty fields, is made for every showing of
// the route.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
    ~LoginPage() override;

    static void registerRoute();

    // The login action of the "登录" button: the field checks, then the agreement box,
    // then the request. Every press runs it again, also while a request is out.
    void login();

    QString typedName() const { return m_name; }
    QString typedPassword() const { return m_password; }
    bool agreed() const { return m_agreed; }

    // The screen shown over the form, or null while the form is on top.
    QWidget *topScreen() const;
    void push(AccountScreen *screen);
    void pop();
    void openMoreSheet();
    MoreSheet *moreSheet() const;

private:
    QWidget *buildForm();

    std::shared_ptr<LoginLogic> m_logic;
    QStackedLayout *m_stack;
    AccountField *m_nameField = nullptr;
    AccountField *m_passwordField = nullptr;
    QCheckBox *m_agreement = nullptr;
    QString m_name;
    QString m_password;
    bool m_agreed = false;
};

} // namespace tavrix
