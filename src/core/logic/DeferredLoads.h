#pragma once

#include "LogicBox.h"
#include "core/reactive/ServiceContainer.h"

#include <functional>

namespace tavrix {

// The first reading of the data logics' boxes, held back while start-up paints the
// window: ten thousand stored hosts take longer to decode than the whole rest of a start,
// and the first frame (the menu on an empty page) shows none of them. Outside start-up
// nothing is held and a load runs at once. UI thread only.
class DeferredLoads {
public:
    // From now on loads wait for release().
    static void hold();
    // Runs the waiting loads in the order they were asked for; later ones run at once.
    static void release();
    static bool isHeld();
    // Runs the load now, or at release() while held.
    static void run(std::function<void()> load);
};

// A logic's first reading of its box at registration, behind DeferredLoads. The logic is
// looked up when the load runs: the container may have been emptied meanwhile.
template<typename Logic>
void loadBoxWhenAllowed(const char *what)
{
    DeferredLoads::run([what] {
        if (const std::shared_ptr<Logic> logic = ServiceContainer::instance().find<Logic>())
            finishInBackground(what, logic->initBox());
    });
}

} // namespace tavrix
