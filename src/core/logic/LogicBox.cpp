#include "LogicBox.h"

Q_LOGGING_CATEGORY(lcLogic, "tavrix.logic")

namespace tavrix {

void logFailure(const char *what, const Result<void> &result)
{
    if (!result)
        qCWarning(lcLogic).noquote() << what << "failed:" << result.error().message;
}

} // namespace tavrix
