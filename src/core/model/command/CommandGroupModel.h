#pragma once

#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace tavrix {

// A folder of command snippets, one level deep. Stored in the box "commandGroups" under
// its id by CommandGroupModelAdapter (type id 8, field numbers 0, 1, 5, 6, 7). The root
// folder "0" is not stored.
class CommandGroupModel : public StoredObject {
public:
    QString id;
    QString name;
    // Local creation time, "yyyy-MM-dd HH:mm:ss".
    QString createTime;
    qint64 version = 1;
    qint64 syncStatus = 0;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<CommandGroupModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
