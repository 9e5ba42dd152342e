#include "PingPool.h"

#include <QCoroSignal>
#include <QPointer>

namespace tavrix::ping {

PingPool::PingPool(Runner runner, int maxRunning, QObject *parent)
    : QObject(parent)
    , m_runner(runner ? std::move(runner) : programRunner())
    , m_maxRunning(std::max(1, maxRunning))
{
}

PingPool::Runner PingPool::programRunner(QString program)
{
    return [program = std::move(program)](QString address) { return pingOnce(std::move(address), program); };
}

QCoro::Task<Result<int>> PingPool::ping(QString address)
{
    std::shared_ptr<PendingPing> pending = m_pending.value(address);
    if (!pending) {
        pending = std::make_shared<PendingPing>(address);
        m_pending.insert(address, pending);
        m_queue.enqueue(pending);
        pump();
    }
    // The runner may have finished already when it needed no waiting.
    if (!m_pending.contains(address) || m_pending.value(address) != pending)
        co_return pending->outcome;
    co_await qCoro(pending.get(), &PendingPing::done);
    co_return pending->outcome;
}

void PingPool::pump()
{
    while (m_running < m_maxRunning && !m_queue.isEmpty()) {
        ++m_running;
        ++m_started;
        run(m_queue.dequeue());
    }
}

QCoro::Task<void> PingPool::run(std::shared_ptr<PendingPing> pending)
{
    // The pool may go away while the program runs (a test resetting the program state).
    const QPointer<PingPool> self(this);
    Result<int> outcome = co_await m_runner(pending->address);
    pending->outcome = std::move(outcome);
    if (!self) {
        Q_EMIT pending->done();
        co_return;
    }
    m_pending.remove(pending->address);
    --m_running;
    Q_EMIT pending->done();
    pump();
}

} // namespace tavrix::ping
