#include "core/logic/menu/MenuLogic.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tavrix;

class TestMenuLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectionAndHover()
    {
        MenuLogic logic;
        QCOMPARE(logic.state->selectedMenu.value(), QStringLiteral("hosts"));
        QVERIFY(!logic.state->hoveredMenu.value());
        QSignalSpy spy(&logic.state->selectedMenu, &ObservableBase::changed);
        logic.selectMenu(QStringLiteral("login"));
        QCOMPARE(logic.state->selectedMenu.value(), QStringLiteral("login"));
        QCOMPARE(spy.count(), 1);
        logic.setHover(QStringLiteral("term"));
        QCOMPARE(logic.state->hoveredMenu.value(), std::optional<QString>(QStringLiteral("term")));
        logic.setHover(std::nullopt);
        QVERIFY(!logic.state->hoveredMenu.value());
    }
};

QTEST_GUILESS_MAIN(TestMenuLogic)
#include "tst_menulogic.moc"
