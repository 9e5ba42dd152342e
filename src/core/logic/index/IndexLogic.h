#pragma once

#include "core/reactive/Observable.h"

#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

// What the inner navigator shows and how wide the side menu is.
class IndexState {
public:
    static constexpr double MenuOpenWidth = 250;
    static constexpr double MenuClosedWidth = 0;

    // The route last asked for.
    Observable<QString> currentRoute{QStringLiteral("/hosts")};
    // 250 open, 0 folded; the index page animates the menu column to it.
    Observable<double> leftMenuWidth{MenuOpenWidth};

    // The inner navigator of the index page: set while that page exists. It replaces its
    // current page by a new page for the route it is given.
    std::function<void(const QString &route)> navigator;
};

// The inner navigation: every change of the inner page goes through navigate().
class IndexLogic {
public:
    IndexLogic();

    // Records the route and, once the index page is built, has its navigator make a new
    // page for it (also when the route is the current one). Unknown routes are the
    // route table's business.
    void navigate(const QString &route);

    const std::shared_ptr<IndexState> state;
};

} // namespace tavrix
