#include "Register.h"

#include "core/reactive/ServiceContainer.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"

#include <QCoreApplication>
#include <QPushButton>

namespace tavrix {

Register::Register(QWidget *parent) : AccountScreen(parent)
{
    setObjectName(QStringLiteral("registerScreen"));
    m_name = addField(QStringLiteral("userNameField"), QStringLiteral("用户名"),
                      AccountField::required(QStringLiteral("请输入用户名")));
    m_email = addField(QStringLiteral("emailField"), QStringLiteral("邮箱"),
                       AccountField::required(QStringLiteral("请输入邮箱")));
    m_code = addField(QStringLiteral("codeField"), QStringLiteral("邮箱验证码"),
                      AccountField::required(QStringLiteral("请输入邮箱验证码")));
    m_codeButton = addCodeRow(QStringLiteral("codeButton"), m_code);
    m_password = addField(QStringLiteral("pwdField"), QStringLiteral("密码"),
                          passwordCheck(QStringLiteral("请输入密码"), &m_confirm), true);
    m_confirm = addField(QStringLiteral("confirmField"), QStringLiteral("确认密码"),
                         passwordCheck(QStringLiteral("请输入确认密码"), &m_password), true);
    auto *action = addActionButton(QStringLiteral("submitRegisterButton"), QStringLiteral("注册"));
    connect(action, &QPushButton::clicked, this, &Register::registerAccount);
    connect(m_codeButton, &QPushButton::clicked, this, &Register::getEmailCode);
}

void Register::registerAccount()
{
    if (!validateAll({m_name, m_email, m_code, m_password, m_confirm}))
        return;
    HttpService::JsonFields fields{{QStringLiteral("name"), m_name->text()},
                                   {QStringLiteral("pwd"), m_password->text()},
                                   {QStringLiteral("email"), m_email->text()},
                                   {QStringLiteral("emailCode"), m_code->text()}};
    // The logic outlives the screen: a reply after "登录" still shows its toast.
    QCoro::connect(ServiceContainer::instance().ensure<LoginLogic>()->registerUser(std::move(fields)), qApp,
                   [](bool) {});
}

void Register::getEmailCode()
{
    m_codeButton->request(m_email->text());
}

} // namespace tavrix
