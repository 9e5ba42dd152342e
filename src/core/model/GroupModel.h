#pragma once

#include "OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// A host group: a name and a colour as eight upper-case hexadecimal digits AARRGGBB
// without "#". Stored in the box "groups" under its id by GroupModelAdapter (type id 1).
// The group "default" is not a stored record.
class GroupModel : public StoredObject {
public:
    QString id;
    QString name;
    QString color;
    qint64 syncStatus = 0;
    qint64 version = 1;
    // 0 when made by this program; none in a stored record that lacks it.
    std::optional<qint64> hostNum = 0;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<GroupModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
