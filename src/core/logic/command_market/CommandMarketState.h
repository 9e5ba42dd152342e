#pragma once

#include "core/model/command_market/CommandMarketClassModel.h"
#include "core/model/command_market/CommandMarketModel.h"
#include "core/reactive/Observable.h"

#include <QString>

#include <optional>

namespace tavrix {

// What the command market shows: the query (keyword, category, page) and its result. One
// per process, owned by CommandMarketLogic, so the market page reopens where it was left.
class CommandMarketState {
public:
    Observable<QString> keyword;
    // True exactly while a page request is out.
    Observable<bool> loading{false};
    // The selected category; 0 "全部" and 1 "我上传的" are the two fixed ones.
    Observable<qint64> classId{0};
    ObservableList<CommandMarketModel> items;
    ObservableList<CommandMarketClassModel> categories;
    // The entry under the pointer on the market page.
    Observable<std::optional<CommandMarketModel>> hoveredItem;
    // Counted from 1.
    Observable<qint64> current{1};
    Observable<qint64> size{20};
    // How many entries the server counted for the query.
    Observable<qint64> total{0};
    // Why the last page load gave nothing, one line for the page; empty once a page came.
    Observable<QString> problem;

    // The number of pages, rounded up; 0 while total is 0.
    qint64 totalPages() const
    {
        const qint64 perPage = size.value() > 0 ? size.value() : 1;
        return total.value() <= 0 ? 0 : (total.value() + perPage - 1) / perPage;
    }
};

} // namespace tavrix
