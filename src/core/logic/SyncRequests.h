#pragma once

#include <QObject>

namespace tavrix {

// Where a data logic asks for an automatic upload after one of its records changed. The
// logics never reach the account server themselves: the process-wide HTTP service
// listens here and decides, from the sync settings, whether an upload starts. So the
// record layer needs nothing of the server layer.
class SyncRequests : public QObject {
    Q_OBJECT
public:
    static SyncRequests &instance();

    void requestAutoSync() { Q_EMIT autoSyncRequested(); }

Q_SIGNALS:
    void autoSyncRequested();

private:
    SyncRequests() = default;
};

// Asks for an automatic upload; the caller does not wait.
inline void requestAutoSync()
{
    SyncRequests::instance().requestAutoSync();
}

} // namespace tavrix
