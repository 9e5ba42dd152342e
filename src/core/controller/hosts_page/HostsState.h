#pragma once

#include "core/model/SynV2.h"
#include "core/reactive/Observable.h"

#include <QString>

namespace tavrix {

// The text behind an input field, kept outside the widget so it survives the field.
using TextController = Observable<QString>;

// What the host list shows and remembers between visits: it lives as long as its logic,
// that is as long as the process.
class HostsState {
public:
    HostsState();

    // Hosts chosen for batch connect, by id, in the order they were chosen: batch connect
    // opens them in that order.
    ObservableList<QString> selectedHosts;
    // The group whose hosts the table shows; "all" for every group.
    Observable<QString> groupFilter{QStringLiteral("all")};
    // The text of the search field.
    TextController searchController;
    // That text without leading and trailing white space; follows searchController.
    Observable<QString> searchKeyword;
    // The last ping of each address in whole milliseconds; -1 when it got no reply or
    // could not be made. Hosts with one address share the entry.
    ObservableMap<QString, int> pingResults;
    // The auto-sync switch; mirrors the setting "open_sync".
    Observable<bool> autoSyncEnabled{false};
    // The user's cloud snapshots in the server's order.
    ObservableList<SynV2> cloudBackups;
    // Why cloudBackups is not the server's answer, one line for the restore dialog: until
    // the first answer, that it is being asked for; after a request that got nothing, why.
    // Empty once the server answered with a list.
    Observable<QString> cloudProblem{QStringLiteral("正在获取云端数据…")};
};

} // namespace tavrix
