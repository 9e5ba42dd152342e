#include "ForwardModel.h"

#include "core/model/JsonFields.h"

namespace tavrix {

OrderedJson ForwardModel::toJson() const
{
    return OrderedJson::object({
        {"uuid", uuid},
        {"name", name},
        {"hostUUID", hostUUID},
        {"type", type},
        {"localIP", localIP},
        {"localPort", localPort},
        {"remoteHost", remoteHost},
        {"remotePort", remotePort},
        {"isRunning", isRunning},
    });
}

Result<std::shared_ptr<ForwardModel>> ForwardModel::fromJson(const QJsonObject &json)
{
    return readJson("ForwardModel", [&] {
        const JsonFields f(json);
        auto forward = std::make_shared<ForwardModel>();
        forward->uuid = f.text("uuid");
        forward->name = f.text("name");
        forward->hostUUID = f.text("hostUUID");
        forward->type = f.text("type");
        forward->localIP = f.text("localIP");
        forward->localPort = f.text("localPort");
        forward->remoteHost = f.text("remoteHost");
        forward->remotePort = f.text("remotePort");
        forward->isRunning = f.booleanOr("isRunning", false);
        return forward;
    });
}

QString ForwardModel::toString() const
{
    return QStringLiteral("Forward{uuid: ") + uuid + QStringLiteral(", name: ") + name
         + QStringLiteral(", hostUUID: ") + hostUUID + QStringLiteral(", type: ") + type
         + QStringLiteral(", localIP: ") + localIP + QStringLiteral(", localPort: ") + localPort
         + QStringLiteral(", remoteHost: ") + remoteHost + QStringLiteral(", remotePort: ") + remotePort
         + QStringLiteral(", isRunning: ") + (isRunning ? QStringLiteral("true") : QStringLiteral("false"))
         + QLatin1Char('}');
}

} // namespace tavrix
