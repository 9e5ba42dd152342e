#include "LogicBox.h"

#include <QCoroTimer>

Q_LOGGING_CATEGORY(lcLogic, "tavrix.logic")

namespace tavrix {

void logFailure(const char *what, const Result<void> &result)
{
    if (!result)
        qCWarning(lcLogic).noquote() << what << "failed:" << result.error().message;
}

QCoro::Task<void> BulkWriteSlice::pause()
{
    if (m_since.elapsed() < SliceMs)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    m_since.restart();
}

} // namespace tavrix
