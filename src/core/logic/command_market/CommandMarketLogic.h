#pragma once

#include "CommandMarketState.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavrix {

// The query of one market page, as "/command/page" takes it.
struct CommandMarketPageQuery {
    qint64 current = 1;
    qint64 size = 20;
    qint64 share = 1;
    QString keyword; // sent as typed, also when empty
    qint64 classId = 0;

    friend bool operator==(const CommandMarketPageQuery &, const CommandMarketPageQuery &) = default;
};

// The command market's controller: loads pages of shared snippets by keyword, category
// and page number into its state, and the category bar. One per process in the service
// container; the first registration loads page 1 and the categories, later ones find it
// as it was. The market page, the snippets panel and the share dialog all work through
// the same instance (register it with registerCommandMarketLogic() of core/http, which
// hands in the account-server calls).
//
// A page load asked for while one runs is not dropped: it is remembered (at most one),
// and when the running load ends one more runs with the state as it then stands, so the
// list always ends up showing the query the user last made.
class CommandMarketLogic : public std::enable_shared_from_this<CommandMarketLogic> {
public:
    // The two server calls the logic makes; the other market calls are made by the
    // pages directly (CommandMarketApi).
    struct ServerCalls {
        // GET "/command/page": the "data" of a reply whose "success" is true; nothing for
        // no reply or any other reply.
        std::function<QCoro::Task<std::optional<QJsonValue>>(CommandMarketPageQuery)> pageCommandMarket;
        // GET "/command-class/list": the categories; empty after a failure, which the call
        // has already shown to the user.
        std::function<QCoro::Task<QList<CommandMarketClassModel>>()> listCommandMarketClass;
        // Why the last page call gave nothing, as one line for the page (no server set, no
        // answer, the server's refusal).
        std::function<QString()> pageFailureText;
    };

    // The two fixed entries of the category bar, "全部" and "我上传的": values of the
    // query's "classId", not categories a snippet can be shared into.
    static constexpr qint64 AllClassId = 0;
    static constexpr qint64 MineClassId = 1;
    static constexpr qint64 PageSize = 20;

    explicit CommandMarketLogic(ServerCalls calls);

    // Runs once, at the first registration: starts the first page and the categories.
    void onInit();

    // Loads page `current` of the entries matching `keyword` and `classId` into items and
    // total. A page with entries replaces both; an empty page empties items and keeps
    // total; a failure (no reply, "success" not true, a reply or entry that cannot be
    // read) keeps both and puts the reason in problem. Asked for while a load runs, it returns at once and the running
    // load runs once more when it ends; the task then ends with that first load.
    QCoro::Task<void> loadMoreCommandMarket();
    // categories := the server's list behind "全部" and "我上传的"; an empty or failed
    // list stays empty, without the two.
    QCoro::Task<void> loadCommandMarketClass();

    // Pages 1 to totalPages: empties items and loads that page (the current one
    // included). Anything else is ignored.
    void jumpToPage(qint64 page);
    // Page 1 of that category; items stay until the new page is in.
    void selectByClassId(qint64 classId);
    // Page 1 of the entries matching the text, untrimmed.
    void searchCommandMarket(const QString &text);

    // Whether a load waits for the running one to end.
    bool hasWaitingLoad() const { return m_loadWaiting; }

    const std::shared_ptr<CommandMarketState> state;
    // Where the market list was scrolled to, kept for the page's next opening.
    int scrollOffset = 0;

private:
    // Reads a page reply into the state; false when it cannot be used.
    bool takePage(const std::optional<QJsonValue> &data);
    CommandMarketPageQuery currentQuery() const;

    ServerCalls m_calls;
    bool m_loadWaiting = false;
};

} // namespace tavrix
