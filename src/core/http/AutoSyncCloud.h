#pragma once

#include <QCoroTask>

namespace tavrix {

// Asks for an automatic upload after a record changed: when the setting "sync_time" is 2
// (sync on every change) and "open_sync" is true, starts HttpService::autoSync on the
// process-wide service. Reads both settings afresh on every call. Callers do not wait.
QCoro::Task<void> autoSyncCloud();

} // namespace tavrix
