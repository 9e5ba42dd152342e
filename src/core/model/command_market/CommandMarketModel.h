#pragma once

#include "platform/common/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavrix {

// One snippet shared on the command market, as the account server sends it on a page of
// "/command/page". Not stored locally. Reading is strict: every field but userId, title
// and remark must be present with its own kind (an integer is a JSON number without a
// fraction), so a page holding one broken entry is refused whole instead of being shown
// with made-up values.
struct CommandMarketModel {
    QString id;
    qint64 parentId = 0;
    qint64 userId = 0; // missing or null: 0
    qint64 classId = 0;
    QString title;  // missing or null: empty
    QString remark; // missing or null: empty
    // The command text, with "{[$name]}" parameters as in a local snippet.
    QString content;
    qint64 share = 0;
    qint64 score = 0;
    qint64 useNum = 0; // downloads
    qint64 likeNum = 0;
    QString createTime;
    QString updateTime; // shown as it comes
    qint64 deleted = 0;
    QString commandClassName;
    bool myself = false; // shared by the signed-in user
    bool use = false;    // already downloaded by the signed-in user
    bool like = false;
    QString userName;
    // Id of the sharer's local snippet the entry was made from.
    QString syncCommandId;

    static Result<CommandMarketModel> fromJson(const QJsonObject &json);
    // Every entry of the list in order, or the failure of the first one that cannot be read.
    static Result<QList<CommandMarketModel>> listFromJson(const QJsonArray &list);

    // For the console: every field but syncCommandId.
    QString toString() const;

    friend bool operator==(const CommandMarketModel &, const CommandMarketModel &) = default;
};

} // namespace tavrix
