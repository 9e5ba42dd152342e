#pragma once

#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace tavrix {

// One saved port forward of a host: local ("0") or remote ("1"), with its addresses and
// ports as texts. Stored in the box "forwards" under its uuid by ForwardModelAdapter
// (type id 13).
class ForwardModel : public StoredObject {
public:
    static constexpr const char *LocalType = "0";
    static constexpr const char *RemoteType = "1";

    QString uuid;
    // The forward's name or remark; may be empty.
    QString name;
    // The id of the host the forward belongs to.
    QString hostUUID;
    QString type;
    QString localIP;
    QString localPort;
    QString remoteHost;
    QString remotePort;
    bool isRunning = false;

    OrderedJson toJson() const;
    // The eight texts are required; "isRunning" missing or null gives false.
    static Result<std::shared_ptr<ForwardModel>> fromJson(const QJsonObject &json);
    QString toString() const;
};

} // namespace tavrix
