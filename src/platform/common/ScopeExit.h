#pragma once

#include <functional>
#include <utility>

namespace tavrix {

// Runs a function when it goes out of scope. qScopeGuard's type carries the type of its
// lambda, which has no linkage; a coroutine keeps its locals in a frame, and GCC warns
// (-Wsubobject-linkage) about a frame holding such a type wherever the source is not the
// main file, as in every unity batch. This one holds the function type-erased.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> run)
        : m_run(std::move(run))
    {
    }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    ~ScopeExit()
    {
        if (m_run)
            m_run();
    }

private:
    std::function<void()> m_run;
};

} // namespace tavrix
