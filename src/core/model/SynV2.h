#pragma once

#include "OrderedJson.h"
#include "platform/common/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace tavrix {

// One cloud snapshot as the account server lists it. Not stored locally.
struct SynV2 {
    QString id;
    qint64 userId = 0;
    // The encrypted snapshot; empty when the server sends none.
    QString content;
    QDateTime createAt;
    // JSON text of the record counts of the snapshot and its size in kilobytes.
    QString numberContent;

    OrderedJson toJson() const;
    static Result<SynV2> fromJson(const QJsonObject &json);
    QString toString() const;
};

} // namespace tavrix
