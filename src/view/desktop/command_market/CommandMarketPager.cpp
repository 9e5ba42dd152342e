/*
 * Computes the page-button row as plain numbers, without any widgets.
 */
#include "CommandMarketPager.h"

#include <algorithm>

namespace tavrix::command_market_pager {

QList<qint64> pageButtons(qint64 c, qint64 t)
{
    QList<qint64> row;
    if (t <= 0)
        return row;
    if (c > 4) {
        row.append(1);
        // At c = 5 the window starts at 2 and joins page 1 directly; at c = 6 it starts at 3, so
        // the dots stand for page 2.
        if (c > 5)
            row.append(Ellipsis);
    }
    for (qint64 p = std::max<qint64>(1, c - 3); p <= std::min(t, c + 3); ++p)
        row.append(p);
    if (c < t - 3) {
        if (c < t - 4)
            row.append(Ellipsis);
        row.append(t);
    }
    return row;
}

} // namespace tavrix::command_market_pager
