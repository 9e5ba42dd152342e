#include "CommandMarketModel.h"

#include "core/model/JsonFields.h"

namespace tavrix {

Result<CommandMarketModel> CommandMarketModel::fromJson(const QJsonObject &json)
{
    return readJson("CommandMarketModel", [&] {
        const JsonFields f(json);
        CommandMarketModel m;
        m.id = f.text("id");
        m.parentId = f.integer("parentId");
        m.userId = f.integerOr("userId", 0);
        m.classId = f.integer("classId");
        m.title = f.textOr("title", QString());
        m.remark = f.textOr("remark", QString());
        m.content = f.text("content");
        m.share = f.integer("share");
        m.score = f.integer("score");
        m.useNum = f.integer("useNum");
        m.likeNum = f.integer("likeNum");
        m.createTime = f.text("createTime");
        m.updateTime = f.text("updateTime");
        m.deleted = f.integer("deleted");
        m.commandClassName = f.text("commandClassName");
        m.myself = f.boolean("myself");
        m.use = f.boolean("use");
        m.like = f.boolean("like");
        m.userName = f.text("userName");
        m.syncCommandId = f.text("syncCommandId");
        return m;
    });
}

Result<QList<CommandMarketModel>> CommandMarketModel::listFromJson(const QJsonArray &list)
{
    QList<CommandMarketModel> entries;
    entries.reserve(list.size());
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("CommandMarketModel: not an object"));
        auto entry = fromJson(element.toObject());
        if (!entry)
            return entry.error();
        entries.append(std::move(entry).value());
    }
    return entries;
}

QString CommandMarketModel::toString() const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto number = [](qint64 n) { return QString::number(n); };
    return QStringLiteral("CommandMarketModel{id: ") + id + QStringLiteral(", parentId: ") + number(parentId)
         + QStringLiteral(", userId: ") + number(userId) + QStringLiteral(", classId: ") + number(classId)
         + QStringLiteral(", title: ") + title + QStringLiteral(", remark: ") + remark
         + QStringLiteral(", content: ") + content + QStringLiteral(", share: ") + number(share)
         + QStringLiteral(", score: ") + number(score) + QStringLiteral(", useNum: ") + number(useNum)
         + QStringLiteral(", likeNum: ") + number(likeNum) + QStringLiteral(", createTime: ") + createTime
         + QStringLiteral(", updateTime: ") + updateTime + QStringLiteral(", deleted: ") + number(deleted)
         + QStringLiteral(", commandClassName: ") + commandClassName + QStringLiteral(", myself: ") + flag(myself)
         + QStringLiteral(", use: ") + flag(use) + QStringLiteral(", like: ") + flag(like)
         + QStringLiteral(", userName: ") + userName + QLatin1Char('}');
}

} // namespace tavrix
