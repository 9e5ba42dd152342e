/*
 * Drives an IndexPage through navigation, painting and timers, and checks which page it shows,
 * when the first one is made and how wide the menu column is. The tests act on the IndexLogic that
 * ServiceContainer hands out, by route or by menu width, and read the effect back from the page.
 * Page makers sit in a route table that outlives a single test, while the fixture is started and
 * stopped around each one. QTRY macros wait for something that must happen; plain waits give time
 * to something that must not.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/model/config_models/ConfigKeys.h"
#include "core/reactive/ServiceContainer.h"
#include "view/desktop/index/IndexPage.h"

#include <QLabel>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// Notes whether a page was there when the index page was first painted.
class IndexFirstPaintProbe : public QObject {
public:
    explicit IndexFirstPaintProbe(IndexPage *page)
        : m_page(page)
    {
        // A Qt event filter runs before the watched object handles the event, so the probe sees
        // the page as it was before it reacted to its own paint.
        page->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only the first paint counts. A later one would find a page in place and overwrite the
        // answer the tests ask for.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            pageAtFirstPaint = m_page->currentPage() != nullptr;
        }
        // False passes the event on. True would swallow the paint, and the index page would never
        // learn that it had been painted.
        return false;
    }

    bool painted = false;
    bool pageAtFirstPaint = false;

private:
    // Borrowed, not owned. The tests declare the probe after the page, so the probe is destroyed
    // first.
    IndexPage *m_page;
};

class TestIndexPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    // Called before a page is made and again while it is alive, so that the stored value and the
    // one the page read can differ.
    void storeAutoClose(bool on)
    {
        const auto configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        TVX_OK(configs->updateConfig(ConfigKeys::termAutoCloseMenu(), on));
    }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row; when the check fails, that test body
    // is skipped.
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // The maker returns a label without a parent. The object name is what the tests recognise
        // a page by, since each visit makes a new widget.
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
        // Nothing has navigated yet and nothing is awaited: with the default first-page mode the
        // host list is already there.
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        QCOMPARE(logic->state->currentRoute.value(), QStringLiteral("/hosts"));

        // A QPointer turns null when the old page is deleted. A raw pointer could equal the new
        // page if that were allocated at the same address, and the check below would fail for no
        // reason.
        QPointer<QWidget> first = page.currentPage();
        logic->navigate(QStringLiteral("/hosts"));
        QVERIFY(page.currentPage() != first.data());
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));

        logic->navigate(QStringLiteral("/term"));
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("termPage"));
        logic->navigate(QStringLiteral("/nowhere"));
        // A route without a maker falls back to the host list, yet the state keeps the route that
        // was asked for, "/nowhere".
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        QCOMPARE(logic->state->currentRoute.value(), QStringLiteral("/nowhere"));
    }

    void firstPageComesAfterTheFirstPaint()
    {
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        IndexPage page(new QLabel(QStringLiteral("menu")), nullptr, IndexPage::FirstPage::AfterFirstPaint);
        // The spy is set up before show(), so it cannot miss the signal for the first page.
        QSignalSpy shown(&page, &IndexPage::pageShown);
        IndexFirstPaintProbe probe(&page);
        page.resize(1300, 800);
        // In this mode the constructor leaves the page area empty, so currentPage() is null until
        // the paint or the timer has had its turn.
        QVERIFY(!page.currentPage());
        page.show();
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(probe.painted);
        // With the painted flag set, this proves the order: first a paint without a page, then the
        // page.
        QVERIFY(!probe.pageAtFirstPaint);
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        QCOMPARE(page.currentPageRoute(), QStringLiteral("/hosts"));
        QCOMPARE(logic->state->currentRoute.value(), QStringLiteral("/hosts"));
        // Only once: later paints make no page.
        page.update();
        // Past the bound's timer too, which would make the page had no paint come: real
        // time passes for it.
        QTest::qWait(IndexPage::FirstPageLatestMs + 100);
        QCOMPARE(shown.count(), 1);
    }

    // The window at start-up: the first page is there with the first frame, shown as it
    // stays (no fade from nothing), made inside the navigator by a maker that takes it,
    // and the first frame is told once, after it was painted.
    void stillFirstPageIsInTheFirstFrame()
    {
        // The maker registered below writes to this local by reference, so it must not stay in the
        // table once the test has returned.
        QWidget *madeIn = nullptr;
        IndexPage::registerRoute(QStringLiteral("/hosts"), [&madeIn](QWidget *navigator) {
            madeIn = navigator;
            auto *w = new QLabel(QStringLiteral("hosts"), navigator);
            w->setObjectName(QStringLiteral("hostsPage"));
            return w;
        });
        // The table outlives this test: its own maker comes back however the test ends.
        struct RouteBack {
            // Locals are destroyed in reverse order: the page goes first, then this puts the plain
            // maker back, then madeIn goes. The table thus never holds a maker with a dangling
            // reference.
            ~RouteBack()
            {
                IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
                    auto *w = new QLabel(QStringLiteral("hosts"));
                    w->setObjectName(QStringLiteral("hostsPage"));
                    return w;
                });
            }
        } routeBack;
        QWidget *menuColumn = nullptr;
        IndexPage page(
            [&menuColumn](QWidget *column) {
                menuColumn = column;
                return new QLabel(QStringLiteral("menu"), column);
            },
            nullptr, IndexPage::FirstPage::Still);
        QSignalSpy framed(&page, &IndexPage::firstFramePainted);
        IndexFirstPaintProbe probe(&page);
        // Checked before show(): in the Still mode the constructor itself makes the page.
        QVERIFY(page.currentPage());
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        QVERIFY(!page.currentPage()->graphicsEffect());
        // The page must sit below the widget its maker was given. A page made without a parent and
        // moved elsewhere would not pass.
        QVERIFY(madeIn && madeIn->isAncestorOf(page.currentPage()));
        QVERIFY(menuColumn && page.isAncestorOf(menuColumn));
        // Having a page is not the same as having painted one: this stays false until the window
        // is shown and drawn.
        QVERIFY(!page.framePainted());
        page.resize(1300, 800);
        page.show();
        QTRY_COMPARE(framed.count(), 1);
        QVERIFY(probe.painted);
        // The reverse of the AfterFirstPaint test, where the same flag must be false.
        QVERIFY(probe.pageAtFirstPaint);
        QVERIFY(page.framePainted());
        page.update();
        // Past the bound's timer too, which would tell a frame had no paint come.
        QTest::qWait(IndexPage::FirstPageLatestMs + 100);
        QCOMPARE(framed.count(), 1);
    }

    void firstPageWithoutAPaintOrAfterANavigation()
    {
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        {
            // Never shown: the page is made all the same, at the latest after the bound.
            IndexPage page(new QLabel(QStringLiteral("menu")), nullptr, IndexPage::FirstPage::AfterFirstPaint);
            // Twenty times the bound only guards against a hang on a slow machine; the page is due
            // after about one.
            QTRY_VERIFY_WITH_TIMEOUT(page.currentPage(), IndexPage::FirstPageLatestMs * 20);
            QCOMPARE(page.currentPage()->objectName(), QStringLiteral("hostsPage"));
        }
        // A page navigated to before the first paint stands.
        IndexPage page(new QLabel(QStringLiteral("menu")), nullptr, IndexPage::FirstPage::AfterFirstPaint);
        // The count starts before the navigation, so the final 1 is the page for "/term" and
        // leaves no room for a host list made later by the paint or the timer.
        QSignalSpy shown(&page, &IndexPage::pageShown);
        logic->navigate(QStringLiteral("/term"));
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("termPage"));
        page.resize(1300, 800);
        page.show();
        // As above: the paint and the bound's timer have both had their turn by then.
        QTest::qWait(IndexPage::FirstPageLatestMs + 100);
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("termPage"));
        QCOMPARE(shown.count(), 1);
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
        // The column has shrunk to 0 but the label inside still measures 250: the menu is covered,
        // not squeezed, so its content is not laid out again.
        QCOMPARE(menu->width(), 250);
        logic->state->leftMenuWidth.set(250);
        // Revealed over 300 ms, not at once: widths in between are seen on the way.
        QVERIFY(page.menuWidth() < 250);
        // QTRY evaluates its expression again on each poll, so the lambda samples the width every
        // time. One sample strictly between 0 and 250 is enough to tell an animation from a jump.
        bool between = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            ([&] {
                between = between || (page.menuWidth() > 0 && page.menuWidth() < 250);
                return page.menuWidth() == 250;
            }()),
            2000);
        QVERIFY(between);
        QCOMPARE(menu->width(), 250);
    }

    // "term_auto_close_menu" counts as it was when the page was made: a later change
    // reaches "/term" only with the next page, as after a restart.
    void termFoldsTheMenuByTheSettingReadAtStart_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("on at start") << true;
        QTest::newRow("off at start") << false;
    }
    void termFoldsTheMenuByTheSettingReadAtStart()
    {
        QFETCH(bool, atStart);
        const auto configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        // The box is opened before the first value is stored in it.
        TVX_OK(configs->initBox());
        storeAutoClose(atStart);
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        logic->state->leftMenuWidth.set(250);
        {
            // The inner block destroys this page before the next is made, so only one page at a
            // time reacts to the route.
            auto page = std::make_unique<IndexPage>(new QLabel(QStringLiteral("menu")));
            // The setting arrives after construction, so the test waits for it; navigating sooner
            // could meet a page that does not know its value yet.
            QTRY_VERIFY(page->settingsRead());
            QCOMPARE(page->autoCloseMenu(), atStart);
            // The stored value now contradicts the one read. With "on at start" the store says
            // off, but this page must still fold the menu to 0.
            storeAutoClose(!atStart);
            logic->navigate(QStringLiteral("/term"));
            QCOMPARE(page->currentPage()->objectName(), QStringLiteral("termPage"));
            QCOMPARE(logic->state->leftMenuWidth.value(), atStart ? 0.0 : 250.0);
        }
        // The first round may have left the width at 0, which would hide whether the next page
        // folds it.
        logic->state->leftMenuWidth.set(250);
        auto next = std::make_unique<IndexPage>(new QLabel(QStringLiteral("menu")));
        QTRY_VERIFY(next->settingsRead());
        logic->navigate(QStringLiteral("/term"));
        // The expectation is turned round: with "on at start" the store has said off since the
        // flip, so the next page leaves 250.
        QCOMPARE(logic->state->leftMenuWidth.value(), atStart ? 250.0 : 0.0);
        // Other routes never fold it.
        logic->state->leftMenuWidth.set(250);
        logic->navigate(QStringLiteral("/hosts"));
        QCOMPARE(logic->state->leftMenuWidth.value(), 250.0);
    }

    void settingNotStoredLeavesTheMenuOpen()
    {
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        logic->state->leftMenuWidth.set(250);
        IndexPage page(new QLabel(QStringLiteral("menu")));
        QTRY_VERIFY(page.settingsRead());
        // This test stores no value, and a missing one must count as off.
        QVERIFY(!page.autoCloseMenu());
        logic->navigate(QStringLiteral("/term"));
        QCOMPARE(logic->state->leftMenuWidth.value(), 250.0);
    }

    // Screens still to come show a placeholder until they register; registering replaces it.
    void placeholdersUntilTheScreensRegister_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("notes") << "/note";
        QTest::newRow("settings") << "/setting";
        QTest::newRow("market") << "/command_market";
    }
    // The makers registered here stay in the table after the test. Each row uses a route of its
    // own, so no row finds the screen of an earlier one.
    void placeholdersUntilTheScreensRegister()
    {
        QFETCH(QString, route);
        auto logic = ServiceContainer::instance().ensure<IndexLogic>();
        IndexPage page(new QLabel(QStringLiteral("menu")));
        logic->navigate(route);
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("placeholderPage"));
        QPointer<QWidget> first = page.currentPage();
        logic->navigate(route);
        QVERIFY(page.currentPage() != first.data());
        IndexPage::registerRoute(route, [] {
            auto *w = new QLabel(QStringLiteral("screen"));
            w->setObjectName(QStringLiteral("realScreen"));
            return w;
        });
        // The test navigates again before it looks for the screen, because the maker is asked when
        // a page is made.
        logic->navigate(route);
        QCOMPARE(page.currentPage()->objectName(), QStringLiteral("realScreen"));
        QCOMPARE(logic->state->currentRoute.value(), route);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// it.
QTEST_MAIN(TestIndexPage)
#include "tst_indexpage.moc"
