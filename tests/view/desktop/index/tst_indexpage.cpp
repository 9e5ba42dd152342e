#include "core/logic/index/IndexLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/desktop/index/IndexPage.h"

#include <QLabel>
#include <QtTest>

using namespace tavrix;

class TestIndexPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
            auto *w = new QLabel(QStringLiteral("hosts"));
            w->setObjectName(QStringLiteral("hostsPage"));
            return w;
        });
        IndexPage::registerRoute(QStringLiteral("/term"), [] {
            auto *w = new QLabel(QStringLiteral("term"));
            w->setObjectName(QStringLiteral("termPage"));
            return w;
        });
    }

    void startsOnTheHostListAndMakesNewPages()
    {
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        IndexPage page(new QLabel(QStringLiteral("menu")));
        page.resize(1300, 800);
        page.show();
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        QCOMPARE(logic->state->currentRoute.value(), QStringLiteral("/hosts"));

        QPointer<QWidget> first = page.currentPage();
        logic->navigate(QStringLiteral("/hosts"));
        QVERIFY(page.currentPage() != first.data());
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));

        logic->navigate(QStringLiteral("/term"));
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("termPage"));
        logic->navigate(QStringLiteral("/nowhere"));
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        QCOMPARE(logic->state->currentRoute.value(), QStringLiteral("/nowhere"));
    }

    void menuColumnAnimatesAndKeepsItsLayout()
    {
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        auto *menu = new QLabel(QStringLiteral("menu"));
        IndexPage page(menu);
        page.resize(1300, 800);
        page.show();
        QCOMPARE(page.menuWidth(), 250);
        logic->state->leftMenuWidth.set(0);
        QTRY_COMPARE_WITH_TIMEOUT(page.menuWidth(), 0, 2000);
        QCOMPARE(menu->width(), 250);
        logic->state->leftMenuWidth.set(250);
        QTRY_COMPARE_WITH_TIMEOUT(page.menuWidth(), 250, 2000);
    }
};

QTEST_MAIN(TestIndexPage)
#include "tst_indexpage.moc"
