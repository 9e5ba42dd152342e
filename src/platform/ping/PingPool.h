#pragma once

#include "PingProgram.h"

#include <QHash>
#include <QObject>
#include <QQueue>

#include <functional>
#include <memory>

namespace tavrix::ping {

// One address being pinged or waiting for its turn; everyone who asked for it waits on
// the same outcome.
class PendingPing : public QObject {
    Q_OBJECT
public:
    explicit PendingPing(QString address)
        : address(std::move(address))
    {
    }

    const QString address;
    Result<int> outcome;

Q_SIGNALS:
    void done();
};

// Pings addresses through the system program with two limits: one ping per address at a
// time (a second request for an address being pinged waits for that ping's outcome) and
// at most maxRunning programs at once (further addresses wait in the order they came).
// A host list full of rows therefore never starts a storm of processes.
class PingPool : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMaxRunning = 8;

    // Runs one ping; the pool calls it at most maxRunning times at once.
    using Runner = std::function<QCoro::Task<Result<int>>(QString address)>;

    // Without a runner the pool runs the system ping program.
    explicit PingPool(Runner runner = {}, int maxRunning = DefaultMaxRunning, QObject *parent = nullptr);

    // The runner of the system ping program (or another program with ping's output).
    static Runner programRunner(QString program = QStringLiteral("ping"));

    QCoro::Task<Result<int>> ping(QString address);

    int running() const { return m_running; }
    int waiting() const { return m_queue.size(); }
    // Pings started since the pool was made.
    int started() const { return m_started; }
    bool isPending(const QString &address) const { return m_pending.contains(address); }

private:
    void pump();
    QCoro::Task<void> run(std::shared_ptr<PendingPing> pending);

    Runner m_runner;
    int m_maxRunning;
    int m_running = 0;
    int m_started = 0;
    QHash<QString, std::shared_ptr<PendingPing>> m_pending;
    QQueue<std::shared_ptr<PendingPing>> m_queue;
};

} // namespace tavrix::ping
