#include "core/logic/index/IndexLogic.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tavrix;

class TestIndexLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsOnHostsWithMenuOpen()
    {
        IndexLogic logic;
        QCOMPARE(logic.state->currentRoute.value(), QStringLiteral("/hosts"));
        QCOMPARE(logic.state->leftMenuWidth.value(), 250.0);
    }

    void navigateBeforeThePageOnlyRecords()
    {
        IndexLogic logic;
        QSignalSpy spy(&logic.state->currentRoute, &ObservableBase::changed);
        logic.navigate(QStringLiteral("/login"));
        QCOMPARE(logic.state->currentRoute.value(), QStringLiteral("/login"));
        QCOMPARE(spy.count(), 1);
    }

    void navigatorMakesAPageEachTime()
    {
        IndexLogic logic;
        QStringList shown;
        logic.state->navigator = [&](const QString &route) { shown << route; };
        logic.navigate(QStringLiteral("/term"));
        logic.navigate(QStringLiteral("/term"));
        logic.navigate(QStringLiteral("/nowhere"));
        QCOMPARE(shown, QStringList({QStringLiteral("/term"), QStringLiteral("/term"), QStringLiteral("/nowhere")}));
        QCOMPARE(logic.state->currentRoute.value(), QStringLiteral("/nowhere"));
    }
};

QTEST_GUILESS_MAIN(TestIndexLogic)
#include "tst_indexlogic.moc"
