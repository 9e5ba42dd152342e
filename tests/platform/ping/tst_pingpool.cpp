#include "FakePing.h"
#include "platform/ping/PingPool.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QtTest>

#include <memory>

using namespace tavrix;
using namespace tavrix::ping;

namespace {

// A runner whose pings end only when the test says so.
class Gate : public QObject {
    Q_OBJECT
public:
    QStringList started;

    PingPool::Runner runner()
    {
        return [this](QString address) -> QCoro::Task<Result<int>> {
            started.append(address);
            co_await qCoro(this, &Gate::released);
            if (address.startsWith(QLatin1String("fail")))
                co_return makeError(Error::Kind::Network, QStringLiteral("no route"));
            co_return static_cast<int>(address.size());
        };
    }

Q_SIGNALS:
    void released();
};

// Collects the outcome of a ping started and left to run.
QCoro::Task<void> collect(PingPool &pool, QString address, std::shared_ptr<QList<Result<int>>> into)
{
    into->append(co_await pool.ping(std::move(address)));
}

} // namespace

class TestPingPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneAddressIsPingedOnceForAllWhoAsk()
    {
        Gate gate;
        PingPool pool(gate.runner());
        auto outcomes = std::make_shared<QList<Result<int>>>();
        collect(pool, QStringLiteral("10.0.0.1"), outcomes);
        collect(pool, QStringLiteral("10.0.0.1"), outcomes);
        collect(pool, QStringLiteral("10.0.0.1"), outcomes);
        QCOMPARE(pool.started(), 1);
        QVERIFY(pool.isPending(QStringLiteral("10.0.0.1")));
        Q_EMIT gate.released();
        QTRY_COMPARE(outcomes->size(), 3);
        for (const auto &outcome : *outcomes)
            QCOMPARE(outcome.value(), 8);
        QVERIFY(!pool.isPending(QStringLiteral("10.0.0.1")));

        // Once it has ended, the next request pings again.
        collect(pool, QStringLiteral("10.0.0.1"), outcomes);
        QCOMPARE(pool.started(), 2);
        Q_EMIT gate.released();
        QTRY_COMPARE(outcomes->size(), 4);
    }

    void atMostEightRunAtOnceAndTheRestWaitInOrder()
    {
        Gate gate;
        PingPool pool(gate.runner());
        auto outcomes = std::make_shared<QList<Result<int>>>();
        for (int i = 0; i < 11; ++i)
            collect(pool, QStringLiteral("host-%1").arg(i), outcomes);
        QCOMPARE(pool.running(), 8);
        QCOMPARE(pool.waiting(), 3);
        QCOMPARE(gate.started.size(), 8);
        QCOMPARE(gate.started.last(), QStringLiteral("host-7"));

        Q_EMIT gate.released();
        // The eight end; the three waiting start in the order they came.
        QTRY_COMPARE(gate.started.size(), 11);
        QCOMPARE(gate.started.mid(8), QStringList({"host-8", "host-9", "host-10"}));
        QCOMPARE(pool.running(), 3);
        Q_EMIT gate.released();
        QTRY_COMPARE(outcomes->size(), 11);
        QCOMPARE(pool.running(), 0);
        QCOMPARE(pool.started(), 11);
    }

    void aFailureReachesEveryWaiter()
    {
        Gate gate;
        PingPool pool(gate.runner());
        auto outcomes = std::make_shared<QList<Result<int>>>();
        collect(pool, QStringLiteral("fail.example"), outcomes);
        collect(pool, QStringLiteral("fail.example"), outcomes);
        Q_EMIT gate.released();
        QTRY_COMPARE(outcomes->size(), 2);
        QVERIFY(!outcomes->at(0).ok());
        QVERIFY(!outcomes->at(1).ok());
    }

    void twoRequestsForOneAddressStartOneProcess()
    {
        FakePing fake;
        fake.closeGate();
        PingPool pool(PingPool::programRunner(fake.program()));
        auto outcomes = std::make_shared<QList<Result<int>>>();
        collect(pool, QStringLiteral("127.0.0.1"), outcomes);
        collect(pool, QStringLiteral("127.0.0.1"), outcomes);
        // The first process is held at the gate until it has logged its arguments.
        QTRY_COMPARE_WITH_TIMEOUT(fake.calls().size(), 1, 10000);
        fake.openGate();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes->size(), 2, 10000);
        QCOMPARE(outcomes->at(0).value(), 7);
        QCOMPARE(outcomes->at(1).value(), 7);
        QCOMPARE(fake.calls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPingPool)
#include "tst_pingpool.moc"
