#pragma once

#include <QCoroTask>

namespace tavrix {

// Answers a data logic's request for an automatic upload (SyncRequests): when the setting
// "sync_time" is 2 (sync on every change) and "open_sync" is true, starts
// HttpService::autoSync on the process-wide service. Reads both settings afresh on every
// call. Callers do not wait.
QCoro::Task<void> autoSyncCloud();

} // namespace tavrix
