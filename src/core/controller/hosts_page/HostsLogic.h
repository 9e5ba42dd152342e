#pragma once

#include "HostsState.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/HostModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

class GroupServiceLogic;
class ConfigServiceLogic;
class MenuLogic;
class ConfigsLogic;
class IndexLogic;
namespace ping {
class PingPool;
}

// The controller of the host list, a process-wide singleton of the service container. It
// opens hosts in terminal tabs (for the list, the host dialog and quick connect), pings
// addresses for the latency column and the monitoring panel, and keeps the list's
// selection, filter, search text and ping results across visits.
class HostsLogic {
public:
    // Opens a terminal tab for the host in a tab row (0 the main row). The terminal
    // controller lives in the view layer; start-up puts its createTerm here.
    using CreateTerm = std::function<void(const std::shared_ptr<HostModel> &host, int tabRow)>;
    static void setCreateTerm(CreateTerm createTerm);
    static const CreateTerm &createTerm();

    HostsLogic();
    ~HostsLogic();

    // Starts the silent update check, once per process (the container runs this hook at
    // the first registration only).
    void onInit();

    // Opens the host in a new tab of the main row and shows the terminal page; a host id
    // that is no longer stored does nothing.
    void newConnectTerm(const QString &hostId);
    // Opens the selected hosts in the order they were chosen, skipping deleted ones, then
    // empties the selection.
    void batchConnect();

    // Pings the address once: whole milliseconds, or -1 for no reply. The result, a failed
    // ping included, is stored in pingResults, so a redraw of the table finds it and
    // starts no new ping. A ping already running for the address is joined.
    QCoro::Task<int> getPing(QString address);
    // Empties pingResults; the table then pings every address again.
    void clearPingResults();

    // Fills cloudBackups from the account server; without a reply it keeps its value.
    QCoro::Task<void> getClouds();

    // The rows of the table: the hosts of the filtered group matching the keyword, by order.
    QList<std::shared_ptr<HostModel>> visibleHosts() const;
    // The same rows as positions in the ordered list, which the table reads a screenful of.
    HostSelection visibleSelection() const;

    bool isSelected(const QString &hostId) const;
    void setSelected(const QString &hostId, bool selected);

    // The switch: sets autoSyncEnabled and, when the setting "open_sync" is stored,
    // writes the value into it.
    QCoro::Task<void> setAutoSync(bool enabled);
    // Reads the stored "open_sync" into autoSyncEnabled (nothing when it is not stored).
    QCoro::Task<void> loadAutoSync();

    // For tests: the pinger used from now on.
    void setPingPool(std::shared_ptr<ping::PingPool> pool);
    ping::PingPool &pingPool() const { return *m_pingPool; }

    const std::shared_ptr<HostsState> state;
    const std::shared_ptr<HostServiceLogic> hostServiceLogic;
    const std::shared_ptr<MenuLogic> menuLogic;
    const std::shared_ptr<ConfigsLogic> configsLogic;
    const std::shared_ptr<IndexLogic> indexLogic;

private:
    std::shared_ptr<ConfigServiceLogic> m_configServiceLogic;
    std::shared_ptr<ping::PingPool> m_pingPool;
};

} // namespace tavrix
