#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

class ConfigServiceLogic;
class UserServiceLogic;

// The sync password of cloud sync: the setting "syn_pwd", which never leaves this
// computer, asked for through the prompt the views put here when it is not set yet.
class SyncPassword {
public:
    // What the two sync password dialogs gave: both entries, two empty ones after "取消".
    struct Entries {
        QString password;
        QString repeated;
    };
    // Shows the notice and then the password dialog; the views put it here at start-up.
    using Prompt = std::function<QCoro::Task<Entries>()>;
    static void setPrompt(Prompt prompt);

    SyncPassword(std::shared_ptr<UserServiceLogic> users, std::shared_ptr<ConfigServiceLogic> configs);

    // The sync password, asked for when none is set yet; empty when no upload or restore
    // may happen (signed out, no "syn_pwd" stored, nothing or two different entries given),
    // which the user has been told by a toast. The account is refreshed first.
    QCoro::Task<QString> check();

private:
    std::shared_ptr<UserServiceLogic> m_users;
    std::shared_ptr<ConfigServiceLogic> m_configs;
};

} // namespace tavrix
