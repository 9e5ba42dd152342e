/*
 * Wraps the command market's server endpoints and supplies them to the market's logic as
 * replaceable calls. Most wrappers pass the raw reply on; the category list and the page call
 * given to the logic also open the reply envelope and tell a refusal from an answer. Ids and query
 * values are percent-encoded before they enter a path. Registration creates the logic once and
 * shares it through the service container.
 */
#include "CommandMarketApi.h"

#include "HttpService.h"
#include "ReplyEnvelope.h"
#include "core/common/util/Toast.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/common/CoroutineLog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace tavrix {

namespace command_market_api {

// One path segment: everything but the unreserved characters percent-encoded. "." and
// ".." would still name the folder or its parent (an encoded dot is read back as a dot),
// so they give nothing: such an id is no entry's.
std::optional<QString> pathSegment(const QString &id)
{
    // Only a whole id of one or two dots is refused; "..a" is an ordinary name. Percent-encoding
    // would not help here, as it leaves dots unchanged, whereas "a/b" becomes "a%2Fb" and stays
    // one segment.
    if (id == QLatin1String(".") || id == QLatin1String("..")) {
        qCWarning(lcHttp) << "A market id that is a dot segment is not sent.";
        return std::nullopt;
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// POST of the base path followed by the id as one segment, without a body.
QCoro::Task<std::optional<QJsonValue>> postToIdPath(QString base, QString id)
{
    // Without a segment no request is made, and the caller gets the same empty optional as for a
    // call without an answer.
    const std::optional<QString> segment = pathSegment(id);
    if (!segment)
        co_return std::nullopt;
    auto sending = serverPostJson(base + *segment, std::nullopt);
    co_return co_await std::move(sending);
}

// The value is encoded so that it cannot end its item: the keyword "a&b" goes out as
// keyword=a%26b. The key is written as it is and must need no encoding.
QString queryItem(const char *key, const QString &value)
{
    return QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace command_market_api

// No reply, a refusal, data that is no array and a malformed entry all fall through to the same
// toast and an empty list. A genuinely empty list returns early without a toast, so the return
// value alone does not tell the two apart.
QCoro::Task<QList<CommandMarketClassModel>> CommandMarketApi::listCommandMarketClass()
{
    auto asking = serverGet(QStringLiteral("/command-class/list"));
    const std::optional<QJsonValue> reply = co_await std::move(asking);
    if (reply) {
        const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
        if (envelope.success && envelope.data.isArray()) {
            auto categories = CommandMarketClassModel::listFromJson(envelope.data.toArray());
            if (categories) {
                QList<CommandMarketClassModel> list = std::move(categories).value();
                co_return list;
            }
            // Only a malformed list has a parse message to log; one bad entry rejects the whole
            // list.
            coDebug(lcHttp) << categories.error().message;
        }
    }
    showToastFlat(QStringLiteral("失败"), QStringLiteral("命令分类加载失败，请稍后重试"), ToastKind::Error);
    co_return QList<CommandMarketClassModel>();
}

QCoro::Task<std::optional<QJsonValue>> CommandMarketApi::pageCommandMarket(CommandMarketPageQuery query)
{
    using command_market_api::queryItem;
    // The query is written here, not as a map, so that its items go out in this order.
    const QString path = QStringLiteral("/command/page?") + queryItem("current", QString::number(query.current))
                       + QLatin1Char('&') + queryItem("size", QString::number(query.size)) + QLatin1Char('&')
                       + queryItem("share", QString::number(query.share)) + QLatin1Char('&') + queryItem("keyword", query.keyword)
                       + QLatin1Char('&') + queryItem("classId", QString::number(query.classId));
    return serverGet(path);
}

QCoro::Task<std::optional<QJsonValue>> CommandMarketApi::useCommandMarket(QString commandId, QString syncCommandId)
{
    return serverPostJson(QStringLiteral("/command/use"),
                          QJsonObject{{QStringLiteral("commandId"), commandId},
                                      {QStringLiteral("syncCommandId"), syncCommandId}});
}

QCoro::Task<std::optional<QJsonValue>> CommandMarketApi::removeCommandMarket(QString syncCommandId)
{
    // The helper takes both strings by value into its own coroutine frame, so its task can be
    // returned directly without depending on this function's locals.
    return command_market_api::postToIdPath(QStringLiteral("/command/delete/"), std::move(syncCommandId));
}

QCoro::Task<std::optional<QJsonValue>> CommandMarketApi::shareCommandMarket(QString title, QString content,
                                                                            qint64 classId, QString syncCommandId)
{
    // Written in this order: the server reads the members as they come.
    return serverPostJsonFields(QStringLiteral("/command"), {{QStringLiteral("title"), title},
                                                             {QStringLiteral("content"), content},
                                                             {QStringLiteral("share"), 1},
                                                             {QStringLiteral("classId"), classId},
                                                             {QStringLiteral("syncCommandId"), syncCommandId}});
}

QCoro::Task<std::optional<QJsonValue>> CommandMarketApi::unUseCommandMarket(QString localSnippetId)
{
    return command_market_api::postToIdPath(QStringLiteral("/command/unUse/"), std::move(localSnippetId));
}

// The page call and the failure text are two separate functions that share one string through a
// shared pointer, which lives as long as either of them does.
CommandMarketLogic::ServerCalls CommandMarketApi::logicCalls()
{
    CommandMarketLogic::ServerCalls calls;
    // Why the last page call gave nothing; the page shows it.
    auto failure = std::make_shared<QString>();
    // The captured pointer sits in the closure and not in the coroutine frame, and it is used
    // after the suspension, so the stored call must outlive the tasks it returns.
    calls.pageCommandMarket = [failure](CommandMarketPageQuery query) -> QCoro::Task<std::optional<QJsonValue>> {
        auto asking = pageCommandMarket(std::move(query));
        const std::optional<QJsonValue> reply = co_await std::move(asking);
        if (!reply) {
            *failure = serverUnansweredText();
            co_return std::nullopt;
        }
        const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
        // A refusal becomes an empty result like a missing reply; the difference survives only in
        // the text. A refusal without a message gets a general one, so the page has something to
        // show.
        if (!envelope.success) {
            *failure = envelope.message.isEmpty() ? QStringLiteral("账号服务器拒绝了请求") : envelope.message;
            co_return std::nullopt;
        }
        // The logic gets the data without its envelope. The failure text is not cleared on
        // success, so it is meaningful only after a call that gave nothing.
        co_return envelope.data;
    };
    calls.listCommandMarketClass = [] { return listCommandMarketClass(); };
    calls.pageFailureText = [failure] { return *failure; };
    return calls;
}

std::shared_ptr<CommandMarketLogic> registerCommandMarketLogic()
{
    auto &container = ServiceContainer::instance();
    // Repeated registration returns the instance already in the container, so its state is kept
    // and the server calls are built only for the first one.
    if (auto existing = container.find<CommandMarketLogic>())
        return existing;
    return container.put(std::make_shared<CommandMarketLogic>(CommandMarketApi::logicCalls()));
}

} // namespace tavrix
