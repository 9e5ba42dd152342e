#include "CommandMarketLogic.h"

#include "core/model/JsonFields.h"
#include "platform/common/CoroutineLog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCommandMarket, "tavrix.market")

namespace tavrix {

CommandMarketLogic::CommandMarketLogic(ServerCalls calls)
    : state(std::make_shared<CommandMarketState>())
    , m_calls(std::move(calls))
{
}

void CommandMarketLogic::onInit()
{
    scrollOffset = 0;
    loadMoreCommandMarket();
    loadCommandMarketClass();
}

CommandMarketPageQuery CommandMarketLogic::currentQuery() const
{
    CommandMarketPageQuery q;
    q.current = state->current.value();
    q.size = state->size.value();
    q.share = 1;
    q.keyword = state->keyword.value();
    q.classId = state->classId.value();
    return q;
}

QCoro::Task<void> CommandMarketLogic::loadMoreCommandMarket()
{
    if (state->loading.value()) {
        // The running load would answer an older query; one more runs after it.
        m_loadWaiting = true;
        co_return;
    }
    // Kept alive while the request is out, whoever lets go of the logic meanwhile.
    const auto self = shared_from_this();
    state->loading.set(true);
    do {
        m_loadWaiting = false;
        std::optional<QJsonValue> data;
        if (m_calls.pageCommandMarket) {
            const CommandMarketPageQuery query = currentQuery();
            auto asking = m_calls.pageCommandMarket(query);
            data = co_await std::move(asking);
        }
        if (takePage(data)) {
            state->problem.set(QString());
        } else {
            coDebug(lcCommandMarket) << "A market page could not be loaded; the list stays as it was.";
            state->problem.set(!data && m_calls.pageFailureText ? m_calls.pageFailureText()
                                                                : QStringLiteral("命令市场的数据无法读取"));
        }
    } while (m_loadWaiting);
    state->loading.set(false);
}

bool CommandMarketLogic::takePage(const std::optional<QJsonValue> &data)
{
    if (!data || !data->isObject())
        return false;
    const QJsonObject page = data->toObject();
    const QJsonValue records = page.value(QLatin1String("records"));
    if (!records.isArray())
        return false;
    auto entries = CommandMarketModel::listFromJson(records.toArray());
    if (!entries) {
        qCDebug(lcCommandMarket) << entries.error().message;
        return false;
    }
    if (entries->isEmpty()) {
        // No match: the list empties, the page count stays as it was.
        state->items.set({});
        return true;
    }
    const std::optional<qint64> total = jsonInteger(page.value(QLatin1String("total")));
    if (!total)
        return false;
    state->items.set(std::move(entries).value());
    state->total.set(*total);
    return true;
}

QCoro::Task<void> CommandMarketLogic::loadCommandMarketClass()
{
    const auto self = shared_from_this();
    QList<CommandMarketClassModel> categories;
    if (m_calls.listCommandMarketClass) {
        auto asking = m_calls.listCommandMarketClass();
        categories = co_await std::move(asking);
    }
    if (!categories.isEmpty()) {
        categories.prepend(CommandMarketClassModel{MineClassId, QStringLiteral("我上传的")});
        categories.prepend(CommandMarketClassModel{AllClassId, QStringLiteral("全部")});
    }
    state->categories.set(std::move(categories));
}

void CommandMarketLogic::jumpToPage(qint64 page)
{
    if (page < 1 || page > state->totalPages())
        return;
    state->current.set(page);
    state->items.set({});
    loadMoreCommandMarket();
}

void CommandMarketLogic::selectByClassId(qint64 classId)
{
    state->current.set(1);
    state->size.set(PageSize);
    state->classId.set(classId);
    loadMoreCommandMarket();
}

void CommandMarketLogic::searchCommandMarket(const QString &text)
{
    state->keyword.set(text);
    state->current.set(1);
    loadMoreCommandMarket();
}

} // namespace tavrix
