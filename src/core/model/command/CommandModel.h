#pragma once

#include "CommandParameter.h"
#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// One command snippet: a name, the command text with its "{[$name]}" parameters, the
// folder it is filed in ("0" is the root, not a stored folder) and its creation time as
// "yyyy-MM-dd HH:mm:ss" text. Stored in the box "commands" under its id by
// CommandModelAdapter (type id 4). A snippet stored or received without a folder reads as
// one of the root, so it stays listed; the stored bytes change only when it is written.
class CommandModel : public StoredObject {
public:
    static constexpr const char *RootGroupId = "0";

    QString id;
    QString name;
    QString code;
    // The parameters found in code, in the order they stand there; none from JSON without.
    std::optional<QList<CommandParameter>> codeParams;
    QString groupId = QString::fromLatin1(RootGroupId);
    QString createTime;
    qint64 version = 1;
    qint64 syncStatus = 0;
    qint64 share = 0;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<CommandModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
