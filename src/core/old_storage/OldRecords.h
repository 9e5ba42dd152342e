#pragma once

#include "core/model/OrderedJson.h"
#include "platform/common/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The record types of the previous release, as its key-value file holds them. They are
// only read, to be turned into this release's records; a required member that is missing
// or of another kind makes the read fail, naming the member but never its value.
namespace tavrix::old {

struct SSHAccount {
    QString uuid;
    QString host;
    qint64 port = 0;
    QString username;
    std::optional<QString> password;
    std::optional<QString> keyPath;
    std::optional<QString> name;
    std::optional<QString> remark;
    std::optional<QString> group;
    std::optional<QDateTime> lastTime;
    qint64 syncStatus = 0;
    qint64 timestamp = 0;
    bool isSyn = false;
    bool keyBoard = false;
    qint64 version = 0;

    static Result<SSHAccount> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
};

struct Group {
    QString uuid;
    QString name;
    // 32-bit ARGB.
    qint64 color = 0;
    qint64 hostCount = 0;
    QDateTime lastTime;
    qint64 timestamp = 0;
    bool isSyn = false;
    qint64 version = 0;

    static Result<Group> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
};

struct SecureItem {
    QString uuid;
    QString name;
    QString type;
    qint64 length = 0;
    QString privateKey;
    QString privateKeyPassword;
    qint64 timestamp = 0;
    bool isSyn = false;
    qint64 version = 0;

    static Result<SecureItem> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
};

struct CommandFolder {
    QString name;
    QString uuid;
    qint64 timestamp = 0;
    bool isSyn = false;
    qint64 version = 0;

    static Result<CommandFolder> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
};

struct Command {
    QString name;
    QString statement;
    qint64 parameterCount = 0;
    QString uuid;
    QString folderId = QStringLiteral("0");
    qint64 timestamp = 0;
    bool isSyn = false;
    qint64 version = 0;
    // The previous release wrote it; nothing here reads it.
    qint64 type = 0;

    static Result<Command> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
};

// A new random version-4 UUID, the id of an old record that carries none.
QString newRecordId();

} // namespace tavrix::old
