#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavrix::test::detail {

// Starts the task and keeps its result in out once it is there, for waits that turn the
// event loop until out holds a value.
template<typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await task);
}

} // namespace tavrix::test::detail
