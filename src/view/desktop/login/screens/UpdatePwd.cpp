/*
 * Builds a form that sets a new password against a mailed code. The constructor fills the members
 * through the helpers of AccountScreen, and a click on "修改密码" runs updatePwd(), which sends the
 * values through LoginLogic once the four checks pass.
 */
#include "UpdatePwd.h"

#include "core/reactive/ServiceContainer.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"

#include <QCoreApplication>
#include <QPushButton>

namespace tavrix {

UpdatePwd::UpdatePwd(QWidget *parent)
    : AccountScreen(parent)
{
    setObjectName(QStringLiteral("updatePwdScreen"));
    addProvenAddress(m_email, m_code, m_codeButton, QStringLiteral("emailField"), QStringLiteral("邮箱"),
                     QStringLiteral("请输入邮箱"), QStringLiteral("codeField"), QStringLiteral("请输入邮箱验证码"),
                     QStringLiteral("codeButton"));
    addPasswordPair(m_password, m_confirm);
    auto *action = addActionButton(QStringLiteral("updatePwdButton"), QStringLiteral("修改密码"));
    connect(action, &QPushButton::clicked, this, &UpdatePwd::updatePwd);
}

void UpdatePwd::updatePwd()
{
    if (!validateAll({m_email, m_code, m_password, m_confirm}))
        return;
    // The confirmation stays here: the server gets the one password.
    HttpService::JsonFields fields{{QStringLiteral("password"), m_password->text()},
                                   {QStringLiteral("email"), m_email->text()},
                                   {QStringLiteral("code"), m_code->text()}};
    // With qApp as the context the reply is still awaited after this screen is gone; the bool it
    // brings is ignored here.
    QCoro::connect(ServiceContainer::instance().ensure<LoginLogic>()->updatePwd(std::move(fields)), qApp,
                   [](bool) {});
}

} // namespace tavrix
