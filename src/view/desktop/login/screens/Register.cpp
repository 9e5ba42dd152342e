/*
 * Builds the sign-up form and sends what was typed once it passes the checks. The constructor
 * fills the field members through the helpers of AccountScreen and wires the "注册" button to
 * registerAccount(), which runs the checks and hands the texts to LoginLogic as named fields. The
 * members have to be set before a click can arrive, because the checks go through these pointers.
 */
#include "Register.h"

#include "core/reactive/ServiceContainer.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"

#include <QCoreApplication>
#include <QPushButton>

namespace tavrix {

Register::Register(QWidget *parent)
    : AccountScreen(parent)
{
    setObjectName(QStringLiteral("registerScreen"));
    m_name = addField(QStringLiteral("userNameField"), QStringLiteral("用户名"),
                      AccountField::required(QStringLiteral("请输入用户名")));
    addProvenAddress(m_email, m_code, m_codeButton, QStringLiteral("emailField"), QStringLiteral("邮箱"),
                     QStringLiteral("请输入邮箱"), QStringLiteral("codeField"), QStringLiteral("请输入邮箱验证码"),
                     QStringLiteral("codeButton"));
    addPasswordPair(m_password, m_confirm);
    auto *action = addActionButton(QStringLiteral("submitRegisterButton"), QStringLiteral("注册"));
    connect(action, &QPushButton::clicked, this, &Register::registerAccount);
}

void Register::registerAccount()
{
    // One failing field stops the request. The confirmation takes part in the checks but is not
    // among the values sent below.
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

} // namespace tavrix
