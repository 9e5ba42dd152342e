#pragma once

#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace tavrix {

// A named group of notes. Stored in the box "note_groups" under its id by
// NoteGroupModelAdapter (type id 12); a stored group may lack its last two fields, which
// then take the defaults below.
class NoteGroupModel : public StoredObject {
public:
    QString id;
    QString name;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 syncStatus = 0;
    qint64 version = 0;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<NoteGroupModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
