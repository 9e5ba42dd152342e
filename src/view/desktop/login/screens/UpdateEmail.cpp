#include "UpdateEmail.h"

#include "core/reactive/ServiceContainer.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"

#include <QCoreApplication>
#include <QPushButton>

namespace tavrix {

UpdateEmail::UpdateEmail(QWidget *parent) : AccountScreen(parent)
{
    setObjectName(QStringLiteral("updateEmailScreen"));
    m_email = addField(QStringLiteral("emailField"), QStringLiteral("邮箱"),
                       AccountField::required(QStringLiteral("请输入邮箱")));
    m_code = addField(QStringLiteral("codeField"), QStringLiteral("邮箱验证码"),
                      AccountField::required(QStringLiteral("请输入邮箱验证码")));
    m_codeButton = addCodeRow(QStringLiteral("codeButton"), m_code);
    m_newEmail = addField(QStringLiteral("newEmailField"), QStringLiteral("更换新邮箱"),
                          AccountField::required(QStringLiteral("请输入新邮箱")));
    m_newCode = addField(QStringLiteral("newCodeField"), QStringLiteral("邮箱验证码"),
                         AccountField::required(QStringLiteral("请输入新邮箱验证码")));
    m_newCodeButton = addCodeRow(QStringLiteral("newCodeButton"), m_newCode);
    auto *action = addActionButton(QStringLiteral("updateEmailButton"), QStringLiteral("绑定邮箱"));
    connect(action, &QPushButton::clicked, this, &UpdateEmail::updateEmail);
    connect(m_codeButton, &QPushButton::clicked, this, &UpdateEmail::getEmailCode);
    connect(m_newCodeButton, &QPushButton::clicked, this, &UpdateEmail::getNewEmailCode);
}

void UpdateEmail::updateEmail()
{
    if (!validateAll({m_email, m_code, m_newEmail, m_newCode}))
        return;
    // No local test compares the two addresses: the server decides.
    HttpService::JsonFields fields{{QStringLiteral("email"), m_email->text()},
                                   {QStringLiteral("code"), m_code->text()},
                                   {QStringLiteral("newEmail"), m_newEmail->text()},
                                   {QStringLiteral("newCode"), m_newCode->text()}};
    QCoro::connect(ServiceContainer::instance().ensure<LoginLogic>()->updateEmail(std::move(fields)), qApp,
                   [](bool) {});
}

void UpdateEmail::getEmailCode()
{
    m_codeButton->request(m_email->text());
}

void UpdateEmail::getNewEmailCode()
{
    m_newCodeButton->request(m_newEmail->text());
}

} // namespace tavrix
