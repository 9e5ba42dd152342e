#pragma once

#include "core/model/OrderedJson.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

namespace tavrix {

// One chat-group QR code of the settings page, as the account server sends it. Not stored.
struct QRCodeModel {
    qint64 id = 0;
    QString name;
    // Address of the QR-code picture.
    QString url;
    qint64 type = 0;
    qint64 state = 0;

    OrderedJson toJson() const;
    static Result<QRCodeModel> fromJson(const QJsonObject &json);
};

} // namespace tavrix
