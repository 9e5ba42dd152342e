#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "platform/ping/PingPool.h"

#include <QCoroSignal>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Pings that end when the test releases them; addresses starting "fail" fail.
class PingGate : public QObject {
    Q_OBJECT
public:
    QStringList started;
    std::shared_ptr<ping::PingPool> pool()
    {
        return std::make_shared<ping::PingPool>([this](QString address) -> QCoro::Task<Result<int>> {
            started.append(address);
            co_await qCoro(this, &PingGate::released);
            if (address.startsWith(QLatin1String("fail")))
                co_return makeError(Error::Kind::Usage, QStringLiteral("cannot run"));
            if (address.startsWith(QLatin1String("silent")))
                co_return ping::NoReply;
            co_return 42;
        });
    }

Q_SIGNALS:
    void released();
};

struct Opened {
    QString hostId;
    int tabRow;
};

QStringList ids(const QList<std::shared_ptr<HostModel>> &hosts)
{
    QStringList out;
    for (const auto &h : hosts)
        out.append(h->id);
    return out;
}

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

class TestHostsLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    QList<Opened> m_opened;
    std::shared_ptr<HostsLogic> m_logic;

    std::shared_ptr<HostServiceLogic> hosts() { return ServiceContainer::instance().ensure<HostServiceLogic>(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_opened.clear();
        HostsLogic::setCreateTerm([this](const std::shared_ptr<HostModel> &host, int row) {
            m_opened.append({host->id, row});
        });
        m_logic = ServiceContainer::instance().ensure<HostsLogic>();
    }

    void cleanup()
    {
        m_logic.reset();
        HostsLogic::setCreateTerm({});
        m_fixture.stop();
    }

    void registeringTwiceChecksForUpdatesOnceAndKeepsTheState()
    {
        auto configs = ServiceContainer::instance().find<ConfigsLogic>();
        QVERIFY(configs);
        QCOMPARE(configs->checkUpdateCalls(), 1);
        m_logic->state->groupFilter.set(QStringLiteral("g1"));
        auto again = ServiceContainer::instance().put(std::make_shared<HostsLogic>());
        QCOMPARE(again.get(), m_logic.get());
        QCOMPARE(configs->checkUpdateCalls(), 1);
        QCOMPARE(again->state->groupFilter.value(), QStringLiteral("g1"));
    }

    void hostsListByOrderWithNoneAsZero()
    {
        TVX_OK(hosts()->addHost(makeHost("a", "two", "10.0.0.1", "default", 2)));
        TVX_OK(hosts()->addHost(makeHost("b", "none", "10.0.0.2", "default", std::nullopt)));
        TVX_OK(hosts()->addHost(makeHost("c", "one", "10.0.0.3", "default", 1)));
        QCOMPARE(ids(m_logic->visibleHosts()), QStringList({"b", "c", "a"}));
    }

    void keywordAndGroupFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty shows all") << ""
                                         << "all" << QStringList({"web", "db", "cache"});
        QTest::newRow("name") << "web"
                              << "all" << QStringList({"web"});
        QTest::newRow("blanks around are dropped") << "  web \t"
                                                   << "all" << QStringList({"web"});
        QTest::newRow("case matters") << "WEB"
                                      << "all" << QStringList();
        QTest::newRow("address") << "192.168"
                                 << "all" << QStringList({"db"});
        QTest::newRow("remark") << "缓存"
                                << "all" << QStringList({"cache"});
        QTest::newRow("no match") << "nothing"
                                  << "all" << QStringList();
        QTest::newRow("group") << ""
                               << "g1" << QStringList({"web", "cache"});
        QTest::newRow("group and keyword") << "ca"
                                           << "g1" << QStringList({"cache"});
        QTest::newRow("unknown group") << ""
                                       << "gx" << QStringList();
    }

    void keywordAndGroupFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, group);
        QFETCH(QStringList, shown);
        TVX_OK(hosts()->addHost(makeHost("web", "web-1", "10.0.0.1", "g1", 0)));
        TVX_OK(hosts()->addHost(makeHost("db", "db-1", "192.168.1.5", "g2", 1)));
        TVX_OK(hosts()->addHost(makeHost("cache", "cache-1", "10.0.0.9", "g1", 2, QStringLiteral("缓存服务器"))));
        m_logic->state->searchController.set(typed);
        QCOMPARE(m_logic->state->searchKeyword.value(), typed.trimmed());
        m_logic->state->groupFilter.set(group);
        QCOMPARE(ids(m_logic->visibleHosts()), shown);
    }

    void connectingOpensTheMainRowAndShowsTheTerminal()
    {
        TVX_OK(hosts()->addHost(makeHost("h1")));
        auto menu = ServiceContainer::instance().find<MenuLogic>();
        auto index = ServiceContainer::instance().find<IndexLogic>();
        m_logic->newConnectTerm(QStringLiteral("h1"));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().hostId, QStringLiteral("h1"));
        QCOMPARE(m_opened.first().tabRow, 0);
        QCOMPARE(menu->state->selectedMenu.value(), QStringLiteral("term"));
        QCOMPARE(index->state->currentRoute.value(), QStringLiteral("/term"));
    }

    void connectingADeletedHostDoesNothing()
    {
        TVX_OK(hosts()->addHost(makeHost("h1")));
        TVX_OK(hosts()->deleteHost(QStringLiteral("h1")));
        m_logic->newConnectTerm(QStringLiteral("h1"));
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(ServiceContainer::instance().find<MenuLogic>()->state->selectedMenu.value(), QStringLiteral("hosts"));
        QCOMPARE(ServiceContainer::instance().find<IndexLogic>()->state->currentRoute.value(), QStringLiteral("/hosts"));
    }

    void batchConnectOpensInSelectionOrderAndSkipsDeleted()
    {
        for (const char *id : {"first", "second", "third", "gone"})
            TVX_OK(hosts()->addHost(makeHost(QString::fromLatin1(id))));
        m_logic->setSelected(QStringLiteral("first"), true);
        m_logic->setSelected(QStringLiteral("second"), true);
        m_logic->setSelected(QStringLiteral("gone"), true);
        m_logic->setSelected(QStringLiteral("third"), true);
        m_logic->setSelected(QStringLiteral("second"), false);
        m_logic->setSelected(QStringLiteral("second"), true);
        TVX_OK(hosts()->deleteHost(QStringLiteral("gone")));
        m_logic->batchConnect();
        QStringList order;
        for (const Opened &o : m_opened)
            order.append(o.hostId);
        QCOMPARE(order, QStringList({"first", "third", "second"}));
        QVERIFY(m_logic->state->selectedHosts.isEmpty());
        QCOMPARE(ServiceContainer::instance().find<IndexLogic>()->state->currentRoute.value(), QStringLiteral("/term"));
    }

    void pingResultsAreStoredAndShared_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("stored");
        QTest::newRow("reply") << "10.0.0.1" << 42;
        QTest::newRow("no reply") << "silent.example" << -1;
        // A ping that cannot run is remembered too, so redraws start no new one.
        QTest::newRow("failure") << "fail.example" << -1;
    }

    void pingResultsAreStoredAndShared()
    {
        QFETCH(QString, address);
        QFETCH(int, stored);
        PingGate gate;
        m_logic->setPingPool(gate.pool());
        auto results = std::make_shared<QList<int>>();
        auto collect = [results](QCoro::Task<int> task) -> QCoro::Task<void> { results->append(co_await std::move(task)); };
        // Two hosts with one address: one ping serves both.
        collect(m_logic->getPing(address));
        collect(m_logic->getPing(address));
        QCOMPARE(gate.started.size(), 1);
        QVERIFY(!m_logic->state->pingResults.contains(address));
        Q_EMIT gate.released();
        QTRY_COMPARE(results->size(), 2);
        QCOMPARE(results->at(0), stored);
        QCOMPARE(results->at(1), stored);
        QCOMPARE(m_logic->state->pingResults.value(address, 999), stored);

        m_logic->clearPingResults();
        QVERIFY(m_logic->state->pingResults.isEmpty());
    }

    void autoSyncSwitchWritesTheStoredSetting()
    {
        auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        TVX_OK(config->initBox());
        QCoro::waitFor(m_logic->setAutoSync(true));
        QVERIFY(m_logic->state->autoSyncEnabled.value());
        auto stored = QCoro::waitFor(config->loadConfig(QStringLiteral("open_sync")));
        QVERIFY(stored.ok() && stored.value());
        QCOMPARE(stored.value()->value.toBool(), true);

        m_logic->state->autoSyncEnabled.set(false);
        QCoro::waitFor(m_logic->loadAutoSync());
        QVERIFY(m_logic->state->autoSyncEnabled.value());
    }
};

} // namespace

QTEST_GUILESS_MAIN(TestHostsLogic)
#include "tst_hostslogic.moc"
