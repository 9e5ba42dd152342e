/*
 * Checks that observables signal at the right moments and that the service container keeps one
 * instance per type. The observable tests attach a QSignalSpy to the changed signal, mutate the
 * object and compare the running signal count with its contents. The container tests share the
 * ServiceContainer singleton, so cleanup() empties it after each test function and no registration
 * carries over to the next.
 */
#include "core/reactive/Observable.h"
#include "core/reactive/ServiceContainer.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace tavrix;

namespace {

// Counts constructions across all instances in made and hook calls per instance in inits, so a
// test can tell a rebuilt object from one initialised twice.
struct Counted {
    static inline int made = 0;
    int inits = 0;
    int tag = 0;
    explicit Counted(int t = 0)
        : tag(t)
    {
        ++made;
    }
    void onInit() { ++inits; }
};

struct NoHook {
    int tag = 0;
};

// An init hook that registers another type, as logics that need a sibling do.
struct Registrar {
    std::shared_ptr<NoHook> sibling;
    // This put runs while the container is still handling the Registrar's own put, so registration
    // must tolerate re-entry. The returned pointer is kept because it may be an earlier NoHook
    // rather than the one with tag 7.
    void onInit() { sibling = ServiceContainer::instance().put(std::make_shared<NoHook>(NoHook{7})); }
};

} // namespace

class TestReactive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { ServiceContainer::instance().clear(); }

    void observableNotifiesOnlyOnChange()
    {
        Observable<QString> route(QStringLiteral("/hosts"));
        QSignalSpy spy(&route, &ObservableBase::changed);
        route.set(QStringLiteral("/hosts"));
        QCOMPARE(spy.count(), 0);
        route.set(QStringLiteral("/term"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(route.value(), QStringLiteral("/term"));
        // An explicit notify signals even though the value is unchanged, taking the count from 1
        // to 2.
        route.notify();
        QCOMPARE(spy.count(), 2);
    }

    void listNotifiesOnEveryChange()
    {
        ObservableList<int> list;
        QSignalSpy spy(&list, &ObservableBase::changed);
        list.set({1, 2});
        list.set({1, 2}); // a reload with the same content still tells the views
        list.append(3);
        list.removeAt(0);
        QCOMPARE(spy.count(), 4);
        // {1, 2} becomes {1, 2, 3} after the append, then loses index 0.
        QCOMPARE(list.value(), QList<int>({2, 3}));
        list.clear();
        QCOMPARE(spy.count(), 5);
        QVERIFY(list.isEmpty());
    }

    void mapNotifiesOnChange()
    {
        ObservableMap<QString, int> map;
        QSignalSpy spy(&map, &ObservableBase::changed);
        map.insert(QStringLiteral("b"), 2);
        map.insert(QStringLiteral("a"), 1);
        // Keys come back sorted, although "b" was inserted first.
        QCOMPARE(map.keys(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(!map.remove(QStringLiteral("x")));
        // Only the two inserts count: removing an absent key returns false and stays silent.
        QCOMPARE(spy.count(), 2);
        QVERIFY(map.remove(QStringLiteral("a")));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(map.value(QStringLiteral("b")), 2);
    }

    void registerKeepsFirstAndInitsOnce()
    {
        auto &c = ServiceContainer::instance();
        QVERIFY(!c.find<Counted>());
        auto first = c.put(std::make_shared<Counted>(1));
        auto second = c.put(std::make_shared<Counted>(2));
        // The second put hands back the registered instance, so the object with tag 2 is dropped
        // and the hook does not run again.
        QCOMPARE(first.get(), second.get());
        QCOMPARE(second->tag, 1);
        QCOMPARE(first->inits, 1);
        QCOMPARE(c.find<Counted>().get(), first.get());
    }

    void ensureConstructsOnlyWhenMissing()
    {
        auto &c = ServiceContainer::instance();
        // The counter is static and outlives cleanup(), so constructions from other tests must be
        // zeroed first.
        Counted::made = 0;
        auto a = c.ensure<Counted>();
        auto b = c.ensure<Counted>();
        QCOMPARE(a.get(), b.get());
        QCOMPARE(Counted::made, 1);
        QCOMPARE(a->inits, 1);
    }

    void removeThenRegisterRunsInitAgain()
    {
        auto &c = ServiceContainer::instance();
        auto first = c.put(std::make_shared<Counted>(1));
        QVERIFY(c.remove<Counted>());
        QVERIFY(!c.remove<Counted>());
        QVERIFY(!c.isRegistered<Counted>());
        auto next = c.put(std::make_shared<Counted>(2));
        // Holding first keeps its memory in use, so the new object cannot reuse that address and
        // the comparison is meaningful.
        QVERIFY(next.get() != first.get());
        QCOMPARE(next->inits, 1);
        QCOMPARE(first->inits, 1); // the dropped one stays alive for its holder
    }

    void typesWithoutHookAndNestedRegistration()
    {
        auto &c = ServiceContainer::instance();
        // Must precede the Registrar: its hook then receives this tag 3 instance instead of
        // registering its own 7.
        c.put(std::make_shared<NoHook>(NoHook{3}));
        auto r = c.put(std::make_shared<Registrar>());
        QCOMPARE(r->sibling->tag, 3); // the sibling registered first wins
        QCOMPARE(c.find<Registrar>().get(), r.get());
    }
};

QTEST_GUILESS_MAIN(TestReactive)
#include "tst_reactive.moc"
