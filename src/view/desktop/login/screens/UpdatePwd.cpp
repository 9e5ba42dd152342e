#include "UpdatePwd.h"

#include "core/reactive/ServiceContainer.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"

#include <QCoreApplication>
#include <QPushButton>

namespace tavrix {

UpdatePwd::UpdatePwd(QWidget *parent) : AccountScreen(parent)
{
    setObjectName(QStringLiteral("updatePwdScreen"));
    m_email = addField(QStringLiteral("emailField"), QStringLiteral("邮箱"),
                       AccountField::required(QStringLiteral("请输入邮箱")));
    m_code = addField(QStringLiteral("codeField"), QStringLiteral("邮箱验证码"),
                      AccountField::required(QStringLiteral("请输入邮箱验证码")));
    m_codeButton = addCodeRow(QStringLiteral("codeButton"), m_code);
    m_password = addField(QStringLiteral("pwdField"), QStringLiteral("密码"),
                          passwordCheck(QStringLiteral("请输入密码"), &m_confirm), true);
    m_confirm = addField(QStringLiteral("confirmField"), QStringLiteral("确认密码"),
                         passwordCheck(QStringLiteral("请输入确认密码"), &m_password), true);
    auto *action = addActionButton(QStringLiteral("updatePwdButton"), QStringLiteral("修改密码"));
    connect(action, &QPushButton::clicked, this, &UpdatePwd::updatePwd);
    connect(m_codeButton, &QPushButton::clicked, this, &UpdatePwd::getEmailCode);
}

void UpdatePwd::updatePwd()
{
    if (!validateAll({m_email, m_code, m_password, m_confirm}))
        return;
    // The confirmation stays here: the server gets the one password.
    HttpService::JsonFields fields{{QStringLiteral("password"), m_password->text()},
                                   {QStringLiteral("email"), m_email->text()},
                                   {QStringLiteral("code"), m_code->text()}};
    QCoro::connect(ServiceContainer::instance().ensure<LoginLogic>()->updatePwd(std::move(fields)), qApp,
                   [](bool) {});
}

void UpdatePwd::getEmailCode()
{
    m_codeButton->request(m_email->text());
}

} // namespace tavrix
