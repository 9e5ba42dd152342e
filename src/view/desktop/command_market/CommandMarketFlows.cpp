/*
 * Carries out a confirmed download or removal as a coroutine: ask the server, suspend until it
 * answers, then reload the market only if it accepted. A download also builds a local snippet and
 * starts storing it before the server is asked.
 */
#include "CommandMarketFlows.h"

#include "core/common/util/FormatUtil.h"
#include "core/common/util/Toast.h"
#include "core/http/CommandMarketApi.h"
#include "core/http/ReplyEnvelope.h"
#include "core/logic/LogicBox.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "platform/crypto/Random.h"

namespace tavrix::command_market_flows {

// Every call draws a new id, so downloading the same entry twice makes two separate snippets.
std::shared_ptr<CommandModel> snippetFrom(const CommandMarketModel &entry)
{
    auto snippet = std::make_shared<CommandModel>();
    snippet->id = crypto::uuidV4();
    snippet->name = entry.title;
    snippet->code = entry.content;
    snippet->codeParams = CommandParameter::parse(entry.content);
    snippet->createTime = getCurrentTimeStr();
    snippet->groupId = QString::fromLatin1(CommandModel::RootGroupId);
    snippet->share = 0;
    snippet->syncStatus = 0;
    snippet->version = 1;
    return snippet;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle once it suspends.
QCoro::Task<void> download(CommandMarketModel entry, std::shared_ptr<CommandServiceLogic> commands,
                           std::shared_ptr<CommandMarketLogic> market)
{
    const std::shared_ptr<CommandModel> snippet = snippetFrom(entry);
    const QString snippetId = snippet->id;
    // The snippet is stored and the server told at the same time; neither waits.
    finishInBackground("Storing a downloaded command", commands->addCommand(snippet));
    // The server gets both the market entry's id and the id of the new local snippet.
    auto telling = CommandMarketApi::useCommandMarket(entry.id, snippetId);
    const std::optional<QJsonValue> reply = co_await std::move(telling);
    if (!reply) {
        showToastFlat(QStringLiteral("下载失败"), QStringLiteral("无法连接服务器，请检查网络后重试"), ToastKind::Error);
        co_return;
    }
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success) {
        showToastFlat(QStringLiteral("下载失败"), envelope.message, ToastKind::Error);
        co_return;
    }
    showToastFlat(QStringLiteral("下载成功"), QStringLiteral("下载成功，可在快捷命令中查看"), ToastKind::Success);
    // Reached only after an accepted reply; both failure paths have returned by now.
    market->loadMoreCommandMarket();
}

// Identifies the entry by syncCommandId, whereas download sends entry.id. A failure ends quietly,
// without a toast.
QCoro::Task<void> remove(CommandMarketModel entry, std::shared_ptr<CommandMarketLogic> market)
{
    auto asking = CommandMarketApi::removeCommandMarket(entry.syncCommandId);
    const std::optional<QJsonValue> reply = co_await std::move(asking);
    if (ReplyEnvelope::succeeded(reply))
        market->loadMoreCommandMarket();
}

} // namespace tavrix::command_market_flows
