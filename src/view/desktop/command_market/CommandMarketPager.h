#pragma once

#include <QList>

namespace tavrix::command_market_pager {

// What the page-button row of the market shows, left to right, for the current page c
// and T pages: page numbers, with Ellipsis standing for a "..." text. Page 1 when c > 4
// (then "..." when c > 5), the pages from max(1, c − 3) to min(T, c + 3), and when
// c < T − 3 a "..." (when c < T − 4) and page T. Nothing for T = 0.
inline constexpr qint64 Ellipsis = 0;

QList<qint64> pageButtons(qint64 current, qint64 totalPages);

} // namespace tavrix::command_market_pager
