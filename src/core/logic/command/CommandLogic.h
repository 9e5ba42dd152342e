#pragma once

#include "CommandViewState.h"

#include <memory>

namespace tavrix {

// The snippets panel's controller: holds the one view state that the panel, the editor
// and the send dialog share for the life of the process (the service logic's own view
// state, read at its start, stays apart). Kept in the service container.
class CommandLogic {
public:
    const std::shared_ptr<CommandViewState> state = std::make_shared<CommandViewState>();

    // The editor's left menu: 0 the snippet form, 1 folder management.
    void changeAddSelectedTab(int index) { state->addSelectedTab.set(index); }
};

} // namespace tavrix
