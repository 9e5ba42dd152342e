#include "DeferredLoads.h"

#include <utility>
#include <vector>

namespace tavrix {

namespace {

struct Gate {
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

Gate &gate()
{
    static Gate instance;
    return instance;
}

} // namespace

void DeferredLoads::hold()
{
    gate().held = true;
}

void DeferredLoads::release()
{
    Gate &g = gate();
    g.held = false;
    // A load may ask for another (a logic registering the one it needs); that one runs at
    // once, as the gate is open by then.
    std::vector<std::function<void()>> waiting = std::exchange(g.waiting, {});
    for (const auto &load : waiting)
        load();
}

bool DeferredLoads::isHeld()
{
    return gate().held;
}

void DeferredLoads::run(std::function<void()> load)
{
    if (gate().held)
        gate().waiting.push_back(std::move(load));
    else
        load();
}

} // namespace tavrix
