/*
 * Builds a form with two address and code pairs and sends all four values in one request. The
 * constructor fills the members through addProvenAddress(), once per address, and a click on
 * "绑定邮箱" runs updateEmail(), which checks the fields and passes them on to LoginLogic.
 */
#include "UpdateEmail.h"

#include "core/reactive/ServiceContainer.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"

#include <QCoreApplication>
#include <QPushButton>

namespace tavrix {

UpdateEmail::UpdateEmail(QWidget *parent)
    : AccountScreen(parent)
{
    setObjectName(QStringLiteral("updateEmailScreen"));
    addProvenAddress(m_email, m_code, m_codeButton, QStringLiteral("emailField"), QStringLiteral("邮箱"),
                     QStringLiteral("请输入邮箱"), QStringLiteral("codeField"), QStringLiteral("请输入邮箱验证码"),
                     QStringLiteral("codeButton"));
    // The second pair has its own members and object names, so its button mails a code to the
    // address in m_newEmail and leaves the first pair alone.
    addProvenAddress(m_newEmail, m_newCode, m_newCodeButton, QStringLiteral("newEmailField"),
                     QStringLiteral("更换新邮箱"), QStringLiteral("请输入新邮箱"), QStringLiteral("newCodeField"),
                     QStringLiteral("请输入新邮箱验证码"), QStringLiteral("newCodeButton"));
    auto *action = addActionButton(QStringLiteral("updateEmailButton"), QStringLiteral("绑定邮箱"));
    connect(action, &QPushButton::clicked, this, &UpdateEmail::updateEmail);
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
    // The context is qApp and not this, so waiting for the reply is not tied to the life of the
    // screen. The empty callback drops the result.
    QCoro::connect(ServiceContainer::instance().ensure<LoginLogic>()->updateEmail(std::move(fields)), qApp,
                   [](bool) {});
}

} // namespace tavrix
