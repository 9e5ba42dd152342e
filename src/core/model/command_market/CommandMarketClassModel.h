#pragma once

#include "platform/common/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavrix {

// One category of the command market, as the account server lists it. Not stored
// locally. The server's object also carries "userId", "sort", "createTime" and
// "updateTime"; they are checked for their kinds and not kept, so a server that sends a
// broken category is noticed rather than half read.
struct CommandMarketClassModel {
    qint64 id = 0;
    QString name;

    // Fails when "id" or "sort" is not an integer, "name", "createTime" or "updateTime"
    // not a text, or "userId" neither missing, null nor an integer.
    static Result<CommandMarketClassModel> fromJson(const QJsonObject &json);
    // The whole list, or the failure of its first bad element: one broken category fails
    // the list, as one broken entry fails its page.
    static Result<QList<CommandMarketClassModel>> listFromJson(const QJsonArray &list);

    friend bool operator==(const CommandMarketClassModel &, const CommandMarketClassModel &) = default;
};

} // namespace tavrix
