#include "SyncPassword.h"

#include "core/common/util/Toast.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "platform/common/CoroutineLog.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace tavrix {

namespace sync_password {

SyncPassword::Prompt &prompt()
{
    static SyncPassword::Prompt installed;
    return installed;
}

} // namespace sync_password

void SyncPassword::setPrompt(Prompt prompt)
{
    sync_password::prompt() = std::move(prompt);
}

SyncPassword::SyncPassword(std::shared_ptr<UserServiceLogic> users, std::shared_ptr<ConfigServiceLogic> configs)
    : m_users(std::move(users))
    , m_configs(std::move(configs))
{
}

QCoro::Task<QString> SyncPassword::check()
{
    const auto users = m_users;
    const auto config = m_configs;
    if (!users || !users->isLogin() || !config) {
        showToastFlat(QStringLiteral("无法同步"), QStringLiteral("未登录，请先选择登录"), ToastKind::Warning);
        co_return QString();
    }
    auto refreshing = users->fetchUser();
    const Result<void> refreshed = co_await std::move(refreshing);
    if (!refreshed)
        coDebug(lcHttp) << "The account could not be refreshed:" << refreshed.error().message;

    auto loading = config->loadConfig(ConfigKeys::synPwd());
    const Result<std::shared_ptr<ConfigItem>> stored = co_await std::move(loading);
    if (!stored || !stored.value())
        co_return QString();
    const QString current = stored.value()->value.toString();
    if (!current.isEmpty())
        co_return current;

    Entries entries;
    if (const Prompt asker = sync_password::prompt()) {
        auto asking = asker();
        entries = co_await std::move(asking);
    }
    if (entries.password.isEmpty() || entries.repeated.isEmpty()) {
        showToastFlat(QStringLiteral("提示"), QStringLiteral("输入不能为空"), ToastKind::Warning);
        co_return QString();
    }
    if (entries.password != entries.repeated) {
        showToastFlat(QStringLiteral("提示"), QStringLiteral("两次密码输入不一致"), ToastKind::Warning);
        co_return QString();
    }
    // A new record: the loaded one belongs to the box.
    auto changed = std::make_shared<ConfigItem>(*stored.value());
    changed->value = entries.password;
    auto saving = config->saveConfig(changed);
    const Result<void> saved = co_await std::move(saving);
    if (!saved)
        coWarning(lcHttp) << "The sync password could not be stored:" << saved.error().message;
    co_return QString(entries.password);
}

} // namespace tavrix
