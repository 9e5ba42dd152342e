#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tavrix {

// The login page's state. What is typed stays in the page; nothing here outlives a
// sign-in but the stored account.
class LoginState {};

// Signs a user in on the account server. A process-wide controller, so that a reply
// still finds its handler after the page that asked was replaced.
class LoginLogic {
public:
    static constexpr int RefusalToastMs = 3000;

    LoginLogic();

    // Sends "name" and "pwd" exactly as given. A reply with "success" true stores the
    // account it holds (it becomes the current one), then selects "hosts" and shows the
    // host list. A refusal shows "登陆失败" with the server's message for 3 s; no reply,
    // "登陆失败" saying the server could not be reached. Gives whether the user is in.
    QCoro::Task<bool> login(QString name, QString pwd);

    const std::shared_ptr<LoginState> state;
};

} // namespace tavrix
