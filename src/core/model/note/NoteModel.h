#pragma once

#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace tavrix {

// One note: rich text (type 0, the document as delta JSON text) or markdown (type 1), with
// a plain-text copy for searching. Stored in the box "notes" under its id by
// NoteModelAdapter (type id 11). A stored note may lack its last four fields (older
// records); they then take the defaults below. A note always has a value in every field.
class NoteModel : public StoredObject {
public:
    static constexpr qint64 RichText = 0;
    static constexpr qint64 Markdown = 1;

    QString id;
    QString title;
    QString content;
    QDateTime createdAt;
    // The note list is ordered by it, newest first.
    QDateTime updatedAt;
    QString groupId;
    QString plainText;
    qint64 syncStatus = 0;
    qint64 version = 0;
    qint64 type = RichText;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<NoteModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
