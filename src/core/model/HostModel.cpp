#include "HostModel.h"

#include "DateTimeText.h"
#include "JsonFields.h"

namespace tavrix {

OrderedJson HostModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"ipAddress", ipAddress},
        {"port", port},
        {"groupId", groupId},
        {"username", username},
        {"password", password},
        {"name", name},
        {"remark", remark},
        {"lastConnection", lastConnection ? OrderedJson(dateTimeToText(*lastConnection)) : OrderedJson()},
        {"order", order},
        {"connectionType", connectionType},
        {"encoding", encoding},
        {"syncStatus", syncStatus},
        {"certificateId", certificateId},
        {"version", version},
        {"connectStatus", connectStatus},
    });
}

Result<std::shared_ptr<HostModel>> HostModel::fromJson(const QJsonObject &json)
{
    return readJson("HostModel", [&] {
        const JsonFields f(json);
        auto host = std::make_shared<HostModel>();
        host->id = f.text("id");
        host->ipAddress = f.text("ipAddress");
        host->port = f.integerOr("port", 22);
        host->groupId = f.text("groupId");
        host->username = f.text("username");
        host->password = f.optionalText("password");
        host->name = f.text("name");
        host->remark = f.optionalText("remark");
        host->lastConnection = f.optionalDateTime("lastConnection");
        host->order = f.optionalInteger("order");
        host->connectionType = f.integer("connectionType");
        host->encoding = f.text("encoding");
        host->syncStatus = f.integer("syncStatus");
        host->certificateId = f.optionalText("certificateId");
        host->version = f.integer("version");
        host->connectStatus = f.integer("connectStatus");
        return host;
    });
}

QString HostModel::toString() const
{
    return QStringLiteral("HostModel{id: ") + id + QStringLiteral(", ipAddress: ") + ipAddress
         + QStringLiteral(", port: ") + QString::number(port) + QStringLiteral(", username: ") + username
         + QStringLiteral(", name: ") + name + QStringLiteral(", connectionType: ") + QString::number(connectionType)
         + QStringLiteral(", connectStatus: ") + QString::number(connectStatus) + QLatin1Char('}');
}

} // namespace tavrix
