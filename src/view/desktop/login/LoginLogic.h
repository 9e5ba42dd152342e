#pragma once

#include "core/http/HttpService.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tavrix {

// The login page's state. What is typed stays in the page; nothing here outlives a
// sign-in but the stored account.
class LoginState {};

// Signs a user in on the account server, and carries the requests of the registration,
// password reset and e-mail change screens, which need no account. A process-wide controller, so that a reply
// still finds its handler after the page that asked was replaced.
class LoginLogic {
public:
    static constexpr int RefusalToastMs = 3000;
    static constexpr int RegisteredToastMs = 4000;
    static constexpr int PasswordChangedToastMs = 3000;
    static constexpr int EmailChangedToastMs = 4000;

    // What an account form says when its request got no reply at all.
    static QString unreachableText();

    LoginLogic();

    // Sends "name" and "pwd" exactly as given. A reply with "success" true stores the
    // account it holds (it becomes the current one), then selects "hosts" and shows the
    // host list. A refusal shows "登陆失败" with the server's message for 3 s; no reply,
    // "登陆失败" saying the server could not be reached. Gives whether the user is in.
    QCoro::Task<bool> login(QString name, QString pwd);

    // Asks the server to mail a code to the address. A refusal shows "获取失败" with the
    // server's message, no reply "获取失败" saying the server could not be reached, each
    // for 3 s. Gives whether the code was sent.
    QCoro::Task<bool> sendEmailCode(QString email);
    // The form actions; each sends its members in the order given. A success shows its
    // toast ("注册成功" 4 s, "修改成功" 3 s for the password, 4 s for the address); a
    // refusal "注册失败" or "修改失败" with the server's message, 3 s; no reply the same
    // title saying the server could not be reached. Gives whether the server agreed.
    QCoro::Task<bool> registerUser(HttpService::JsonFields fields);
    QCoro::Task<bool> updatePwd(HttpService::JsonFields fields);
    QCoro::Task<bool> updateEmail(HttpService::JsonFields fields);

    const std::shared_ptr<LoginState> state;

private:
    // Shows the toast of a form action's reply; gives whether it succeeded.
    static bool reportReply(const std::optional<QJsonValue> &reply, const QString &failedTitle,
                            const QString &doneTitle, const QString &doneText, int doneMs);
};

} // namespace tavrix
