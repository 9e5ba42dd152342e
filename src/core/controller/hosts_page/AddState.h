#pragma once

#include "HostsState.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrix {

// The form of one opening of the host dialog. Nothing here is stored until a save.
class AddState {
public:
    // The host being edited; empty while adding.
    Observable<QString> hostId;
    TextController addressController;
    TextController portController;
    // "default" is the default group, which is no stored record.
    Observable<QString> groupId{QStringLiteral("default")};
    TextController usernameController;
    TextController passwordController;
    // The edited host's stored password cannot be opened in this run (no keychain, another
    // key): the field shows it as not available, and left empty it stays as stored.
    Observable<bool> passwordUnavailable{false};
    TextController nameController;
    TextController orderController;
    TextController remarkController;
    // 0 password, 1 certificate, 2 keyboard-interactive.
    Observable<int> authType{0};
    Observable<QString> encoding{QStringLiteral("utf-8")};
    // Empty: none chosen.
    Observable<QString> certificateId;
    // The edited host's last connection, carried over unchanged.
    Observable<std::optional<QDateTime>> lastConnection;
};

} // namespace tavrix
