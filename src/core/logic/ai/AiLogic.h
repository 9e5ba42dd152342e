#pragma once

#include "core/reactive/Observable.h"

#include <QString>

#include <memory>

namespace tavrix {

// The question handed to the AI chat from outside it (a terminal's selection). Writers set
// a text and at once set it back to ""; listeners act on the non-empty value only, so the
// same question asked twice still reaches them twice.
class AiState {
public:
    Observable<QString> question;
};

// The AI panel's controller, one per process in the service container: the side menu, the
// terminal and the chat find the same state whichever of them registers it first.
class AiLogic {
public:
    AiLogic();

    // Hands a question to the listeners, leaving the state empty again afterwards.
    void ask(const QString &question);

    const std::shared_ptr<AiState> state;
};

} // namespace tavrix
