#pragma once

#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/model/command_market/CommandMarketClassModel.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// The six command-market calls of the account server, each one request through the
// process-wide HttpService (so with "itoken" while a user is signed in). Those that give
// the reply give the decoded envelope ("success", "data", "message"), or nothing when the
// request failed or no service is made; callers test ReplyEnvelope::succeeded and show
// the envelope's "message" on a refusal.
//
// Ids that go into a path are sent as one percent-encoded path segment: an id holding
// "/" or "?" names that one entry, never another endpoint or a query; the ids "." and
// ".." are not sent at all (nothing, as for no reply).
class CommandMarketApi {
public:
    // GET "/command-class/list": the categories in the server's order. After no reply, a
    // refusal or a category that cannot be read, the error toast "失败" /
    // "命令分类加载失败，请稍后重试" and an empty list.
    static QCoro::Task<QList<CommandMarketClassModel>> listCommandMarketClass();
    // GET "/command/page?current=..&size=..&share=..&keyword=..&classId=..", in this order,
    // the keyword as typed: "data" holds "records" and "total".
    static QCoro::Task<std::optional<QJsonValue>> pageCommandMarket(CommandMarketPageQuery query);
    // POST "/command/use" {"commandId": the entry's id, "syncCommandId": the id of the
    // local snippet made from it}: after a download.
    static QCoro::Task<std::optional<QJsonValue>> useCommandMarket(QString commandId, QString syncCommandId);
    // POST "/command/delete/<syncCommandId>" without a body: takes the user's own shared
    // entry off the market.
    static QCoro::Task<std::optional<QJsonValue>> removeCommandMarket(QString syncCommandId);
    // POST "/command" {"title", "content", "share": 1, "classId", "syncCommandId"}: shares
    // a local snippet (name, command text, its id) into a server category.
    static QCoro::Task<std::optional<QJsonValue>> shareCommandMarket(QString title, QString content, qint64 classId,
                                                                     QString syncCommandId);
    // POST "/command/unUse/<localSnippetId>" without a body: the local snippet made by a
    // download is gone.
    static QCoro::Task<std::optional<QJsonValue>> unUseCommandMarket(QString localSnippetId);

    // The calls CommandMarketLogic makes, for its constructor.
    static CommandMarketLogic::ServerCalls logicCalls();
};

// Registers the market's controller with the account-server calls, or finds the one
// registered. The first registration in the process loads page 1 and the categories.
std::shared_ptr<CommandMarketLogic> registerCommandMarketLogic();

} // namespace tavrix
