#pragma once

#include "platform/common/Result.h"

#include <libssh/libssh.h>

#include <QString>

// What one libssh session says about itself, in the words a connection reports. Used by
// the session worker and the parts it owns, all on the connection's I/O thread.
namespace tavrix::sshdetail::SshSessionStatus {

// Connected, and neither side has closed the transport.
bool alive(ssh_session session);
// libssh's last error of the session; without one the session has simply gone.
QString lastError(ssh_session session);
Error networkError(const QString &text);

} // namespace tavrix::sshdetail::SshSessionStatus
