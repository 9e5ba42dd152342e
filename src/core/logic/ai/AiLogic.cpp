#include "AiLogic.h"

namespace tavrix {

AiLogic::AiLogic()
    : state(std::make_shared<AiState>())
{
}

void AiLogic::ask(const QString &question)
{
    state->question.set(question);
    state->question.set(QString());
}

} // namespace tavrix
