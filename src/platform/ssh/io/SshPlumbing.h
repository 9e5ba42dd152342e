#pragma once

#include "platform/common/Result.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// How the UI-side objects and the I/O thread of one SSH connection talk: functors posted
// as queued calls (PostBox) and one-shot answers that a UI coroutine awaits (Completer and
// Reply). Nothing here blocks either thread.
namespace tavrix::sshdetail {

// A way to post calls to an object on another thread that may be destroyed at any time.
// The owner detaches it first thing in its destructor; posting afterwards does nothing.
// A call already posted when the object dies is dropped with the object's posted events.
// The target may be an interface of the object (what the I/O side may call of a UI-side
// object); the calls then run on the thread of the QObject named beside it.
template<typename T>
class PostBox {
public:
    PostBox() = default;
    // A target that is a QObject itself (it may be incomplete here).
    explicit PostBox(T *target)
        : m_target(target)
    {
    }
    PostBox(T *target, QObject *context)
        : m_target(target)
        , m_context(context)
    {
    }

    template<typename F>
    bool post(F &&fn)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_target)
            return false;
        T *target = m_target;
        QObject *context = m_context;
        if constexpr (std::is_base_of_v<QObject, T>) {
            if (!context)
                context = target;
        }
        QMetaObject::invokeMethod(
            context, [target, fn = std::forward<F>(fn)]() mutable { fn(*target); }, Qt::QueuedConnection);
        return true;
    }

    void detach() { bind(nullptr, nullptr); }
    // For a box made before its target exists (channels the server opens).
    void bind(T *target, QObject *context)
    {
        QMutexLocker lock(&m_mutex);
        m_target = target;
        m_context = context;
    }

private:
    QMutex m_mutex;
    T *m_target = nullptr;
    QObject *m_context = nullptr;
};

inline Error connectionClosedError()
{
    return makeError(Error::Kind::Cancelled, QStringLiteral("The SSH connection is closed"));
}

// Shared between a waiting coroutine (UI thread) and whoever produces the answer.
template<typename T>
struct ReplyState {
    std::optional<T> value;
    std::coroutine_handle<> waiter;
};

// The producing side of one answer. Copies share one answer; the first call wins. When
// the last copy goes away unanswered (the I/O thread dropped the job, the connection
// closed) the waiter gets connectionClosedError(), so no coroutine waits for ever. The
// waiter is resumed on the application's thread through its event queue, never inside
// the producer's call.
template<typename T>
class Completer {
public:
    Completer() = default;
    explicit Completer(std::shared_ptr<ReplyState<T>> state)
        : m_guard(std::make_shared<Guard>(std::move(state)))
    {
    }

    void operator()(T value) const
    {
        if (m_guard)
            m_guard->resolve(std::move(value));
    }
    explicit operator bool() const { return m_guard && !m_guard->done; }

private:
    struct Guard {
        explicit Guard(std::shared_ptr<ReplyState<T>> s)
            : state(std::move(s))
        {
        }
        ~Guard()
        {
            if (!done)
                resolve(T(connectionClosedError()));
        }
        void resolve(T value)
        {
            QMutexLocker lock(&mutex);
            if (done)
                return;
            done = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = state, value = std::make_shared<T>(std::move(value))]() mutable {
                    state->value.emplace(std::move(*value));
                    if (auto waiter = std::exchange(state->waiter, {}))
                        waiter.resume();
                },
                Qt::QueuedConnection);
        }
        std::shared_ptr<ReplyState<T>> state;
        QMutex mutex;
        bool done = false;
    };
    std::shared_ptr<Guard> m_guard;
};

// What a UI coroutine co_awaits. Resumes on the UI thread with the produced value.
template<typename T>
class Reply {
public:
    Reply()
        : m_state(std::make_shared<ReplyState<T>>())
    {
    }

    Completer<T> completer() const { return Completer<T>(m_state); }

    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
    T await_resume() { return std::move(*m_state->value); }

private:
    std::shared_ptr<ReplyState<T>> m_state;
};

} // namespace tavrix::sshdetail
