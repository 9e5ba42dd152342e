#pragma once

// Waiting for the measured work on the benchmark's own thread. QTest::qWaitFor sleeps
// between rounds of events, which caps a transfer whose bytes pass through this thread:
// these turn the event loop without pauses.

#include "support/StoreResult.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavrix::bench {

// Runs the event loop until done() holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// The task's result once it is there, or nothing when the time ran out.
template<typename T>
std::optional<T> awaitTask(QCoro::Task<T> &&task, int timeoutMs)
{
    auto out = std::make_shared<std::optional<T>>();
    test::detail::storeResult(std::move(task), out);
    if (!waitUntil([&] { return out->has_value(); }, timeoutMs))
        return std::nullopt;
    return std::move(**out);
}

} // namespace tavrix::bench
