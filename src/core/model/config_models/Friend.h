#pragma once

#include "core/model/OrderedJson.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

namespace tavrix {

// One partner entry of the settings page, as the account server sends it. Not stored.
struct Friend {
    qint64 id = 0;
    QString name;
    QString description;
    // Logo addresses for the dark and the light theme.
    QString svgBlack;
    QString svgWhite;
    QString url;
    qint64 state = 0;
    qint64 sort = 0;

    OrderedJson toJson() const;
    static Result<Friend> fromJson(const QJsonObject &json);
};

} // namespace tavrix
