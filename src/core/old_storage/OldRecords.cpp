#include "OldRecords.h"

#include "core/model/DateTimeText.h"
#include "core/model/JsonFields.h"
#include "platform/common/Clock.h"

#include <QUuid>

namespace tavrix::old {

namespace {

OrderedJson timeJson(const std::optional<QDateTime> &time)
{
    return time ? OrderedJson(dateTimeToText(*time)) : OrderedJson();
}

} // namespace

QString newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Result<SSHAccount> SSHAccount::fromJson(const QJsonObject &json)
{
    return readJson("SSHAccount", [&] {
        const JsonFields f(json);
        SSHAccount a;
        a.uuid = f.optionalText("uuid").value_or(newRecordId());
        a.host = f.text("host");
        a.port = f.integer("port");
        a.username = f.text("username");
        a.password = f.optionalText("password");
        a.keyPath = f.optionalText("keyPath");
        a.name = f.optionalText("name");
        a.remark = f.optionalText("remark");
        a.group = f.optionalText("group");
        a.lastTime = f.optionalDateTime("lastTime");
        a.syncStatus = f.integerOr("syncStatus", 0);
        a.timestamp = f.integerOr("timestamp", 0);
        a.isSyn = f.booleanOr("isSyn", false);
        a.keyBoard = f.booleanOr("keyBoard", false);
        a.version = f.integerOr("version", 0);
        return a;
    });
}

OrderedJson SSHAccount::toJson() const
{
    return OrderedJson::object({
        {"uuid", uuid},
        {"host", host},
        {"port", port},
        {"username", username},
        {"password", password},
        {"keyPath", keyPath},
        {"name", name},
        {"remark", remark},
        {"group", group},
        {"lastTime", timeJson(lastTime)},
        {"syncStatus", syncStatus},
        {"timestamp", timestamp},
        {"isSyn", isSyn},
        {"keyBoard", keyBoard},
        {"version", version},
    });
}

Result<Group> Group::fromJson(const QJsonObject &json)
{
    return readJson("Group", [&] {
        const JsonFields f(json);
        Group g;
        g.uuid = f.optionalText("uuid").value_or(newRecordId());
        g.name = f.text("name");
        g.color = f.integer("color");
        g.hostCount = f.integer("hostCount");
        g.lastTime = f.optionalDateTime("lastTime").value_or(Clock::now());
        g.timestamp = f.integerOr("timestamp", 0);
        g.isSyn = f.booleanOr("isSyn", false);
        g.version = f.integerOr("version", 0);
        return g;
    });
}

OrderedJson Group::toJson() const
{
    return OrderedJson::object({
        {"uuid", uuid},
        {"name", name},
        {"color", color},
        {"hostCount", hostCount},
        {"lastTime", timeJson(lastTime)},
        {"timestamp", timestamp},
        {"isSyn", isSyn},
        {"version", version},
    });
}

Result<SecureItem> SecureItem::fromJson(const QJsonObject &json)
{
    return readJson("SecureItem", [&] {
        const JsonFields f(json);
        SecureItem s;
        s.uuid = f.optionalText("uuid").value_or(newRecordId());
        s.name = f.text("name");
        s.type = f.text("type");
        s.length = f.integer("length");
        s.privateKey = f.text("privateKey");
        s.privateKeyPassword = f.text("privateKeyPassword");
        s.timestamp = f.integerOr("timestamp", 0);
        s.isSyn = f.booleanOr("isSyn", false);
        s.version = f.integerOr("version", 0);
        return s;
    });
}

OrderedJson SecureItem::toJson() const
{
    return OrderedJson::object({
        {"uuid", uuid},
        {"name", name},
        {"type", type},
        {"length", length},
        {"privateKey", privateKey},
        {"privateKeyPassword", privateKeyPassword},
        {"timestamp", timestamp},
        {"isSyn", isSyn},
        {"version", version},
    });
}

Result<CommandFolder> CommandFolder::fromJson(const QJsonObject &json)
{
    return readJson("CommandFolder", [&] {
        const JsonFields f(json);
        CommandFolder c;
        c.name = f.text("name");
        c.uuid = f.optionalText("uuid").value_or(newRecordId());
        c.timestamp = f.integerOr("timestamp", 0);
        c.isSyn = f.booleanOr("isSyn", false);
        c.version = f.integerOr("version", 0);
        return c;
    });
}

OrderedJson CommandFolder::toJson() const
{
    return OrderedJson::object({
        {"name", name},
        {"uuid", uuid},
        {"timestamp", timestamp},
        {"isSyn", isSyn},
        {"version", version},
    });
}

Result<Command> Command::fromJson(const QJsonObject &json)
{
    return readJson("Command", [&] {
        const JsonFields f(json);
        Command c;
        c.name = f.text("name");
        c.statement = f.text("statement");
        c.parameterCount = f.integer("parameterCount");
        c.uuid = f.optionalText("uuid").value_or(newRecordId());
        c.folderId = f.textOr("folderId", QStringLiteral("0"));
        c.timestamp = f.integerOr("timestamp", 0);
        c.isSyn = f.booleanOr("isSyn", false);
        c.version = f.integerOr("version", 0);
        return c;
    });
}

OrderedJson Command::toJson() const
{
    // The previous release wrote the folder last, after the kind.
    return OrderedJson::object({
        {"name", name},
        {"statement", statement},
        {"parameterCount", parameterCount},
        {"uuid", uuid},
        {"timestamp", timestamp},
        {"isSyn", isSyn},
        {"version", version},
        {"type", type},
        {"folderId", folderId},
    });
}

} // namespace tavrix::old
