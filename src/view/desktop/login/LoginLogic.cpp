/*
 * Sends the account requests and turns each reply into toasts and a bool for the caller. Each
 * coroutine suspends until UserApi gives an optional JSON value: an empty one means no reply,
 * otherwise ReplyEnvelope tells a success from a refusal. The code request and the three form
 * actions end in reportReply(), while login() goes on to parse the account, store it and leave for
 * the host list.
 */
#include "LoginLogic.h"

#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/common/CoroutineLog.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLogin, "tavrix.login")

namespace tavrix {

LoginLogic::LoginLogic()
    : state(std::make_shared<LoginState>())
{
}

QString LoginLogic::unreachableText()
{
    // Whether a server is set at all tells the user what to do next.
    return serverUnansweredText();
}

// Tests for a missing reply before reading the envelope, because *reply is only valid when there
// is one. doneText and doneMs count only when doneTitle is not empty; an empty title makes a
// success silent without changing the result.
bool LoginLogic::reportReply(const std::optional<QJsonValue> &reply, const QString &failedTitle,
                             const QString &doneTitle, const QString &doneText, int doneMs)
{
    if (!reply) {
        showToastFlat(failedTitle, unreachableText(), ToastKind::Error, RefusalToastMs);
        return false;
    }
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success) {
        showToastFlat(failedTitle, envelope.message, ToastKind::Error, RefusalToastMs);
        return false;
    }
    if (!doneTitle.isEmpty())
        showToastFlat(doneTitle, doneText, ToastKind::Success, doneMs);
    return true;
}

QCoro::Task<bool> LoginLogic::sendEmailCode(QString email)
{
    QVariantMap query{{QStringLiteral("email"), email}};
    auto asking = UserApi::sendEmailCode(std::move(query));
    const std::optional<QJsonValue> reply = co_await std::move(asking);
    // The empty title leaves a success without a toast; EmailCodeButton shows it by starting its
    // countdown.
    const bool sent = reportReply(reply, QStringLiteral("获取失败"), QString(), QString(), 0);
    co_return sent;
}

QCoro::Task<bool> LoginLogic::registerUser(HttpService::JsonFields fields)
{
    auto sending = UserApi::registerUser(std::move(fields));
    const std::optional<QJsonValue> reply = co_await std::move(sending);
    const bool done = reportReply(reply, QStringLiteral("注册失败"), QStringLiteral("注册成功"),
                                  QStringLiteral("恭喜注册成功！可进行登录"), RegisteredToastMs);
    co_return done;
}

QCoro::Task<bool> LoginLogic::updatePwd(HttpService::JsonFields fields)
{
    auto sending = UserApi::updatePwd(std::move(fields));
    const std::optional<QJsonValue> reply = co_await std::move(sending);
    const bool done = reportReply(reply, QStringLiteral("修改失败"), QStringLiteral("修改成功"),
                                  QStringLiteral("密码修改成功，可进行登录"), PasswordChangedToastMs);
    co_return done;
}

QCoro::Task<bool> LoginLogic::updateEmail(HttpService::JsonFields fields)
{
    auto sending = UserApi::updateEmail(std::move(fields));
    const std::optional<QJsonValue> reply = co_await std::move(sending);
    const bool done = reportReply(reply, QStringLiteral("修改失败"), QStringLiteral("修改成功"),
                                  QStringLiteral("邮箱修改成功，可进行登录"), EmailChangedToastMs);
    co_return done;
}

// Reads the envelope itself instead of calling reportReply(), which gives back only a bool and
// would lose the account data. Every failure shows a toast and returns false before the
// navigation, so the user stays where they are and can press again.
QCoro::Task<bool> LoginLogic::login(QString name, QString pwd)
{
    const QString failed = QStringLiteral("登陆失败");
    HttpService::FormFields fields{{QStringLiteral("name"), name}, {QStringLiteral("pwd"), pwd}};
    auto sending = UserApi::login(std::move(fields));
    const std::optional<QJsonValue> reply = co_await std::move(sending);
    if (!reply) {
        showToastFlat(failed, unreachableText(), ToastKind::Error, RefusalToastMs);
        co_return false;
    }
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success) {
        showToastFlat(failed, envelope.message, ToastKind::Error, RefusalToastMs);
        co_return false;
    }
    // A successful envelope can still carry an account that does not parse. The parser's detail
    // goes to the log, and the user gets a fixed text.
    auto parsed = UserModel::fromJson(envelope.data.toObject());
    if (!parsed) {
        coWarning(lcLogin) << "The log-in reply holds no readable account:" << parsed.error().message;
        showToastFlat(failed, QStringLiteral("服务器返回的账号信息无法读取"), ToastKind::Error, RefusalToastMs);
        co_return false;
    }
    auto &container = ServiceContainer::instance();
    const auto users = container.ensure<UserServiceLogic>();
    std::shared_ptr<UserModel> user = std::move(parsed).value();
    // Storing is awaited before anything else moves: the host list must not open for an account
    // that was not saved.
    auto storing = users->addUser(std::move(user));
    const Result<void> stored = co_await std::move(storing);
    if (!stored) {
        coWarning(lcLogin) << "The account could not be stored:" << stored.error().message;
        showToastFlat(failed, QStringLiteral("账号信息保存失败"), ToastKind::Error, RefusalToastMs);
        co_return false;
    }
    // Reached only with the account stored. The menu selection and the route name the same place,
    // so they have to change together.
    container.ensure<MenuLogic>()->selectMenu(QStringLiteral("hosts"));
    container.ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
    co_return true;
}

} // namespace tavrix
