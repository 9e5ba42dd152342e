#include "IndexLogic.h"

namespace tavrix {

IndexLogic::IndexLogic()
    : state(std::make_shared<IndexState>())
{
}

void IndexLogic::navigate(const QString &route)
{
    state->currentRoute.set(route);
    if (state->navigator)
        state->navigator(route);
}

} // namespace tavrix
