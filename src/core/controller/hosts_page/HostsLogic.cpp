/*
 * Turns stored host ids into terminal tabs through a process-wide hook, then switches the menu and
 * the route to the terminal page. Pings, the cloud listing and the auto-sync switch run as
 * coroutines that write what they find into the shared HostsState. Each of them takes its own
 * shared pointers before it first suspends and touches no member afterwards. Start-up must hand in
 * the hook before a host is opened, or no tab appears.
 */
#include "HostsLogic.h"

#include "core/http/HttpService.h"
#include "core/http/UserApi.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/DeferredLoads.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/common/CoroutineLog.h"
#include "platform/ping/PingPool.h"

#include <QJsonArray>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHosts, "tavrix.hosts")

namespace tavrix {

namespace {

// The function-local static is built at the first call, so the hook can be set before any
// HostsLogic exists, whatever the order of static initialisation.
HostsLogic::CreateTerm &createTermHook()
{
    static HostsLogic::CreateTerm hook;
    return hook;
}

} // namespace

void HostsLogic::setCreateTerm(CreateTerm createTerm)
{
    createTermHook() = std::move(createTerm);
}

const HostsLogic::CreateTerm &HostsLogic::createTerm()
{
    return createTermHook();
}

HostsLogic::HostsLogic()
    : state(std::make_shared<HostsState>())
    , hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>())
    , menuLogic(ServiceContainer::instance().ensure<MenuLogic>())
    , configsLogic(ServiceContainer::instance().ensure<ConfigsLogic>())
    , indexLogic(ServiceContainer::instance().ensure<IndexLogic>())
    , m_configServiceLogic(ServiceContainer::instance().ensure<ConfigServiceLogic>())
    , m_pingPool(std::make_shared<ping::PingPool>())
{
    // The returned pointer is not kept; the call is made only for its effect on the container.
    ServiceContainer::instance().ensure<UserServiceLogic>();
}

HostsLogic::~HostsLogic() = default;

// The closure holds its own copy of configsLogic, so the delayed check does not depend on this
// object.
void HostsLogic::onInit()
{
    // At start-up the check waits for the window's first frame, which it has no part in.
    DeferredLoads::run([configs = configsLogic] { configs->checkUpdate(false); });
}

void HostsLogic::newConnectTerm(const QString &hostId)
{
    const std::shared_ptr<HostModel> host = hostServiceLogic->getHostById(hostId);
    if (!host)
        return;
    if (const CreateTerm &create = createTerm())
        create(host, 0);
    else
        qCWarning(lcHosts) << "No terminal controller is wired in; the host is not opened.";
    menuLogic->selectMenu(QStringLiteral("term"));
    indexLogic->navigate(QStringLiteral("/term"));
}

void HostsLogic::batchConnect()
{
    // A copy, so that nothing the hook does to the selection can disturb the loop.
    const QList<QString> chosen = state->selectedHosts.value();
    bool opened = false;
    for (const QString &id : chosen) {
        const std::shared_ptr<HostModel> host = hostServiceLogic->getHostById(id);
        if (!host)
            continue;
        if (const CreateTerm &create = createTerm())
            create(host, 0);
        opened = true;
    }
    // Stale ids are cleared too. With two chosen hosts that were both deleted, the selection ends
    // empty, opened stays false and the page does not change.
    state->selectedHosts.clear();
    if (opened) {
        menuLogic->selectMenu(QStringLiteral("term"));
        indexLogic->navigate(QStringLiteral("/term"));
    }
}

// The address is taken by value because the coroutine still needs it after the ping, when the
// caller's string may be gone.
QCoro::Task<int> HostsLogic::getPing(QString address)
{
    // Both outlive this logic for the length of the ping.
    const std::shared_ptr<HostsState> keptState = state;
    const std::shared_ptr<ping::PingPool> pool = m_pingPool;
    const Result<int> outcome = co_await pool->ping(address);
    int value = ping::NoReply;
    if (outcome)
        value = outcome.value();
    else
        coWarning(lcHosts).noquote() << "Ping error: " + outcome.error().message;
    // A failure is kept like a result: the table would otherwise ping again at every redraw.
    keptState->pingResults.insert(address, value);
    co_return value;
}

void HostsLogic::clearPingResults()
{
    state->pingResults.clear();
}

// Every failing path sets cloudProblem and leaves cloudBackups alone, so an earlier list stays in
// place beside the reason.
QCoro::Task<void> HostsLogic::getClouds()
{
    const std::shared_ptr<HostsState> keptState = state;
    HttpService *http = httpService();
    if (!http) {
        keptState->cloudProblem.set(serverUnansweredText());
        co_return;
    }
    auto listing = UserApi::getClouds();
    const std::optional<QJsonValue> reply = co_await std::move(listing);
    if (!reply) {
        keptState->cloudProblem.set(serverUnansweredText());
        co_return;
    }
    // A reply without "data" gives an undefined value, which is no array either and so counts as a
    // refusal.
    const QJsonValue data = reply->toObject().value(QStringLiteral("data"));
    if (!data.isArray()) {
        // A refusal (or a reply of another shape) is no empty list.
        const QString message = reply->toObject().value(QStringLiteral("message")).toString();
        keptState->cloudProblem.set(message.isEmpty() ? QStringLiteral("账号服务器没有给出备份列表") : message);
        co_return;
    }
    coDebug(lcHosts) << "Cloud snapshots listed:" << data.toArray().size();
    QList<SynV2> backups;
    for (const QJsonValue &item : data.toArray()) {
        // One unreadable item does not cost the others: of three with a bad second, the first and
        // third are listed in that order.
        Result<SynV2> backup = SynV2::fromJson(item.toObject());
        if (backup)
            backups.append(std::move(backup).value());
        else
            coWarning(lcHosts).noquote() << "A cloud snapshot is skipped:" << backup.error().message;
    }
    // The list goes in before the reason is cleared, so an observer woken by the empty
    // cloudProblem already finds the new snapshots.
    keptState->cloudBackups.set(std::move(backups));
    keptState->cloudProblem.set(QString());
}

QList<std::shared_ptr<HostModel>> HostsLogic::visibleHosts() const
{
    return visibleSelection().toList();
}

HostSelection HostsLogic::visibleSelection() const
{
    // The filter "all" is passed to the service as an empty group id, while "g1" is passed as it
    // stands.
    const QString filter = state->groupFilter.value();
    const QString groupId = filter == QLatin1String("all") ? QString() : filter;
    return hostServiceLogic->selectHostsByGroupIdAndKeyword(groupId, state->searchKeyword.value());
}

bool HostsLogic::isSelected(const QString &hostId) const
{
    return state->selectedHosts.value().contains(hostId);
}

void HostsLogic::setSelected(const QString &hostId, bool selected)
{
    // The index is -1 for an absent id, so choosing a host twice adds no second entry and dropping
    // an unchosen one does nothing. Appending keeps the order batchConnect relies on.
    const qsizetype at = state->selectedHosts.value().indexOf(hostId);
    if (selected && at < 0)
        state->selectedHosts.append(hostId);
    else if (!selected && at >= 0)
        state->selectedHosts.removeAt(at);
}

QCoro::Task<void> HostsLogic::setAutoSync(bool enabled)
{
    const std::shared_ptr<HostsState> keptState = state;
    const std::shared_ptr<ConfigServiceLogic> configs = m_configServiceLogic;
    // Set before the first wait, so the switch moves at once; it keeps the new value even when the
    // setting cannot be read or written.
    keptState->autoSyncEnabled.set(enabled);
    const auto stored = co_await configs->loadConfig(ConfigKeys::openSync());
    if (!stored) {
        coWarning(lcHosts).noquote() << "The setting open_sync cannot be read:" << stored.error().message;
        co_return;
    }
    // The outer result tells a failed read, the inner value a missing setting. A missing one is
    // not created here.
    if (!stored.value())
        co_return;
    const Result<void> written = co_await configs->updateConfig(ConfigKeys::openSync(), enabled);
    if (!written)
        coWarning(lcHosts).noquote() << "The setting open_sync cannot be written:" << written.error().message;
}

QCoro::Task<void> HostsLogic::loadAutoSync()
{
    const std::shared_ptr<HostsState> keptState = state;
    const std::shared_ptr<ConfigServiceLogic> configs = m_configServiceLogic;
    const auto stored = co_await configs->loadConfig(ConfigKeys::openSync());
    // A failed read and a missing setting both leave the switch as it was.
    if (stored && stored.value())
        keptState->autoSyncEnabled.set(stored.value()->value.toBool());
}

void HostsLogic::setPingPool(std::shared_ptr<ping::PingPool> pool)
{
    // Null is ignored because pingPool() dereferences the pointer unchecked. A ping under way
    // finishes on the old pool, which it holds itself.
    if (pool)
        m_pingPool = std::move(pool);
}

} // namespace tavrix
