#pragma once

#include "OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// One saved server: where to connect, how to log in, how to show it. Stored in the box
// "hosts" under its id by HostModelAdapter (type id 0); the password is a secret, sealed
// at rest and shown by no text form. Fields are listed in stored order; the defaults are
// those of a new host.
class HostModel : public StoredObject {
public:
    QString id;
    QString ipAddress;
    qint64 port = 22;
    QString groupId;
    QString username;
    std::optional<QString> password;
    QString name;
    std::optional<QString> remark;
    std::optional<QDateTime> lastConnection;
    std::optional<qint64> order;
    // 0 password, 1 private key, 2 keyboard-interactive.
    qint64 connectionType = 0;
    QString encoding;
    qint64 syncStatus = 0;
    std::optional<QString> certificateId;
    qint64 version = 1;
    // Not stored: 0 for a host read from its box.
    qint64 connectStatus = 0;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<HostModel>> fromJson(const QJsonObject &json);

    // For console output only; never shows the password.
    QString toString() const;
};

} // namespace tavrix
