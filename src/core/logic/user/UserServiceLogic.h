#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/UserModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>
#include <QJsonValue>

#include <functional>
#include <optional>

#include <memory>

namespace tavrix {

class UserState {
public:
    // The signed-in account; null while signed out.
    Observable<std::shared_ptr<UserModel>> user;
};

// Holds the signed-in account (box "user", key: the server's user id). The box holds at
// most that one account: storing an account replaces whatever is there, signing out
// empties it.
class UserServiceLogic {
public:
    UserServiceLogic();

    void onInit();
    // Opens the box; a stored account signs the user in and is refreshed from the server
    // without waiting.
    QCoro::Task<Result<void>> initBox();

    bool isLogin() const { return state->user.value() != nullptr; }

    // Asks the account server for the signed-in account: the "data" of a successful
    // reply, nothing for no reply or one without "success" true. The HTTP service sets
    // it when it registers this logic; until then fetchUser changes nothing.
    using AccountFetcher = std::function<QCoro::Task<std::optional<QJsonValue>>()>;
    void setAccountFetcher(AccountFetcher fetcher);

    // GET "/user" through the account fetcher: a successful reply replaces the stored account (keeping the stored
    // token when the reply carries none). No reply, or one without "success" true,
    // changes nothing; so does a reply that arrives after the account changed meanwhile.
    QCoro::Task<Result<void>> fetchUser();
    // Stores the account after a log-in and signs it in. An account without an id is
    // refused: it could not be stored under its key.
    QCoro::Task<Result<void>> addUser(std::shared_ptr<UserModel> user);
    // Signs out: the stored account is deleted and user becomes null.
    QCoro::Task<Result<void>> deleteUser(std::shared_ptr<UserModel> user);

    const std::shared_ptr<UserState> state;

private:
    QCoro::Task<Result<void>> store(std::shared_ptr<UserModel> user);
    void setUser(std::shared_ptr<UserModel> user);

    LogicBox<UserModel> m_box{QStringLiteral("user")};
    AccountFetcher m_accountFetcher;
};

} // namespace tavrix
