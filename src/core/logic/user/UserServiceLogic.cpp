#include "UserServiceLogic.h"

#include "core/reactive/ServiceContainer.h"
#include "platform/common/CoroutineLog.h"

#include <QJsonObject>

namespace tavrix {

UserServiceLogic::UserServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<UserState>()))
{
}

void UserServiceLogic::onInit()
{
    finishInBackground("Loading the account", initBox());
}

QCoro::Task<Result<void>> UserServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    if (box->isEmpty())
        co_return {};
    setUser(box->firstValue());
    finishInBackground("Refreshing the account", fetchUser());
    co_return {};
}

void UserServiceLogic::setUser(std::shared_ptr<UserModel> user)
{
    if (state->user.value() == user)
        state->user.notify();
    else
        state->user.set(std::move(user));
}

QCoro::Task<Result<void>> UserServiceLogic::store(std::shared_ptr<UserModel> user)
{
    if (!user)
        co_return makeError(Error::Kind::Usage, QStringLiteral("No account was given."));
    if (!user->hasKey())
        co_return makeError(Error::Kind::Usage, QStringLiteral("An account without an id cannot be stored."));
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    // Other accounts go first: a crash in between leaves the user signed out, never
    // signed in as the wrong account.
    QList<BoxKey> others;
    for (const BoxKey &key : box->keys()) {
        if (!(key == BoxKey(*user->id)))
            others.append(key);
    }
    if (!others.isEmpty()) {
        const Result<void> removed = co_await box->removeAll(others);
        if (!removed)
            co_return removed;
    }
    const Result<void> written = co_await box->put(*user->id, user);
    if (!written)
        co_return written;
    setUser(std::move(user));
    co_return {};
}

QCoro::Task<Result<void>> UserServiceLogic::addUser(std::shared_ptr<UserModel> user)
{
    co_return co_await store(std::move(user));
}

QCoro::Task<Result<void>> UserServiceLogic::fetchUser()
{
    const auto before = state->user.value();
    if (!m_accountFetcher)
        co_return {};
    // A copy: the fetcher may be replaced while its request is out.
    const AccountFetcher fetcher = m_accountFetcher;
    QCoro::Task<std::optional<QJsonValue>> fetching = fetcher();
    const std::optional<QJsonValue> data = co_await std::move(fetching);
    if (!data)
        co_return {};
    if (state->user.value() != before) {
        // Signed out (or in as someone else) while the request was out: the answer
        // belongs to an account that is no longer the current one.
        coInfo(lcLogic) << "The account changed during its refresh; the reply is dropped.";
        co_return {};
    }
    if (!data->isObject())
        co_return makeError(Error::Kind::Decode, QStringLiteral("The account reply holds no account."));
    auto parsed = UserModel::fromJson(data->toObject());
    if (!parsed)
        co_return parsed.error();
    std::shared_ptr<UserModel> fresh = std::move(parsed).value();
    if ((!fresh->token || fresh->token->isEmpty()) && before && before->token)
        fresh->token = before->token;
    co_return co_await store(std::move(fresh));
}

void UserServiceLogic::setAccountFetcher(AccountFetcher fetcher)
{
    m_accountFetcher = std::move(fetcher);
}

QCoro::Task<Result<void>> UserServiceLogic::deleteUser(std::shared_ptr<UserModel> user)
{
    Q_UNUSED(user); // signing out removes whatever account is stored
    auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    const QList<BoxKey> keys = box->keys();
    if (!keys.isEmpty()) {
        const Result<void> removed = co_await box->removeAll(keys);
        if (!removed)
            co_return removed;
    }
    state->user.set(nullptr);
    co_return {};
}

} // namespace tavrix
