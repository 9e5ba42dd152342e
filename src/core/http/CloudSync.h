#pragma once

#include "CloudMerge.h"
#include "SyncPassword.h"

#include <QCoroTask>
#include <QString>

namespace tavrix {

class HttpService;

// Cloud sync of one HttpService: an upload of the encrypted snapshot ("/synV2") and the
// restore of a backup ("/synV2/one/<id>"), each reported to the user by toasts and
// snackbars. The snapshot is written, encrypted, decrypted and read on the thread pool;
// the UI thread only copies the records out and merges them back in slices.
class CloudSync {
public:
    CloudSync(HttpService &http, SyncPassword password, CloudMerge merge);

    SyncPassword &password() { return m_password; }
    CloudMerge &merger() { return m_merge; }

    // Asks for the password, uploads a snapshot and reports by toasts.
    QCoro::Task<void> autoSync();
    // Builds, encrypts and posts one snapshot; true only when the server took it.
    QCoro::Task<bool> syncToServer(QString pwd);
    // Fetches, decrypts and merges one backup, then reports by a snackbar; true when it
    // was merged.
    QCoro::Task<bool> syncFromServer(QString id);

private:
    HttpService &m_http;
    SyncPassword m_password;
    CloudMerge m_merge;
};

} // namespace tavrix
