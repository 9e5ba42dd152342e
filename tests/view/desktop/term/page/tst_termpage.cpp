/*
 * Puts tabs and panel settings into the state held by a shared fixture, builds a page on it and
 * reads the outcome back from the page's widgets. Tabs enter through the fixture and leave through
 * closeTerm, while the right panel is steered by a width and an index in the state. Some tests
 * fill the state before makePage, to check how a page is built; others change it afterwards, to
 * check that a living page follows. Results that are due at once are compared directly, but
 * animated widths, some layout results and the deletion of a closed tab's view are waited for. The
 * fixture is started before each test function or data row and stopped after it, so no tab or
 * ratio carries over.
 */
#include "PageTestFixture.h"
#include "view/desktop/monitoring/CpuInfoWidget.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/TermWidget.h"
#include "view/desktop/term/input_box/ExpandableInputBox.h"
#include "view/desktop/term/term_tab/TermTab.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

using namespace tavrix;
using namespace tavrix::test;

// The terminal page's layout: the split and its divider, which row shows a terminal or
// the quick-connect card, and the right panel and status bar that follow the main row's
// current tab only.
class TestTermPage : public QObject {
    Q_OBJECT

    PageTestFixture fixture;

    // Tells whether a widget is the page its stack currently displays and is really on screen.
    // Both checks matter: the current page of a stack inside a hidden column is still current, yet
    // not visible. A widget whose parent is not a QStackedWidget, or that has no parent, gives
    // false.
    static bool shows(QWidget *stackChild)
    {
        auto *stack = qobject_cast<QStackedWidget *>(stackChild->parentWidget());
        return stack && stack->currentWidget() == stackChild && stackChild->isVisible();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    // Qt Test calls init and cleanup around each data row too, so every drag row starts again from
    // the ratio of a new page.
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // Each row lists drags in pixels, applied in order, and the left share expected after the last
    // one, starting from 0.5.
    void dividerDrag_data()
    {
        QTest::addColumn<QList<double>>("drags");
        QTest::addColumn<double>("left");
        // The window is 1000 wide: a drag of d moves the share by d / 2000.
        QTest::newRow("one drag right") << QList<double>{100} << 0.55;
        QTest::newRow("one drag left") << QList<double>{-200} << 0.4;
        // The sum is 80 pixels, and 80 / 2000 = 0.04 on top of 0.5.
        QTest::newRow("updates add up") << QList<double>{50, 50, -20} << 0.54;
        QTest::newRow("far left stops at 0.3") << QList<double>{-5000} << 0.3;
        // The first drag gives 0.5 + 0.15 = 0.65, still inside the range; the second is cut off at
        // 0.7.
        QTest::newRow("far right stops at 0.7") << QList<double>{300, 5000} << 0.7;
        // The limit applies after each drag, and the overshoot is forgotten: -5000 stops at 0.3,
        // then 200 / 2000 adds 0.1. If the raw distances were summed first, the result would still
        // be 0.3.
        QTest::newRow("back from the stop") << QList<double>{-5000, 200} << 0.4;
    }
    void dividerDrag()
    {
        QFETCH(QList<double>, drags);
        QFETCH(double, left);
        // The expected shares are worked out for this width, so another window size would make the
        // rows below meaningless.
        QCOMPARE(fixture.window->width(), 1000);
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"));
        TermPage *page = fixture.makePage();
        QCOMPARE(page->leftRatio(), 0.5);
        for (double d : drags)
            page->dragDivider(d);
        // The ratio is a sum of floating-point steps, so it is compared within a small tolerance
        // instead of exactly.
        QVERIFY2(qAbs(page->leftRatio() - left) < 1e-9, qPrintable(QString::number(page->leftRatio())));
        QVERIFY(qAbs(page->leftRatio() + page->rightRatio() - 1) < 1e-12);
    }

    // The same arithmetic as dividerDrag, but reached through real mouse events on the divider,
    // which also checks that its handlers pass the distance on.
    void dividerDragByPointer()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"));
        TermPage *page = fixture.makePage();
        QWidget *divider = page->divider();
        QTRY_VERIFY(divider->isVisible());
        QCOMPARE(divider->width(), TermPage::DividerWidth);
        QCOMPARE(divider->cursor().shape(), Qt::SizeHorCursor);
        const QPoint start(5, 100);
        QTest::mousePress(divider, Qt::LeftButton, {}, start);
        // Built by hand to look like a move with the left button held: no button changes in this
        // event, but the left one is in the set of pressed buttons. The global position is
        // computed before the event is sent, while the divider is still in its old place, so local
        // and global coordinates both lie 100 pixels right of the press.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(100, 0)), divider->mapToGlobal(QPointF(start + QPoint(100, 0))),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(100, 0));
        // 100 / 2000 = 0.05 is counted once: the release at the same point adds nothing to the
        // move.
        QVERIFY2(qAbs(page->leftRatio() - 0.55) < 1e-9, qPrintable(QString::number(page->leftRatio())));
    }

    void flexFactors_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<int>("mainFlex");
        QTest::addColumn<int>("splitFlex");
        // Both factors are cut down to whole percent, not rounded: 0.555 gives 55 and 0.445 gives
        // 44. They add up to 99 here, so one factor can't be derived as 100 minus the other.
        QTest::newRow("0.555") << 0.555 << 55 << 44;
        QTest::newRow("start") << 0.5 << 50 << 50;
        QTest::newRow("lower stop") << 0.3 << 30 << 70;
        QTest::newRow("upper stop") << 0.7 << 70 << 30;
    }
    void flexFactors()
    {
        QFETCH(double, left);
        QFETCH(int, mainFlex);
        QFETCH(int, splitFlex);
        QCOMPARE(TermPage::flexFactor(left), mainFlex);
        QCOMPARE(TermPage::flexFactor(1 - left), splitFlex);
    }

    // The columns really share the row by the flex factors.
    void columnsFollowTheFlexFactors()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"));
        TermPage *page = fixture.makePage();
        page->dragDivider(110); // 0.5 + 110 / 2000 = 0.555
        QVERIFY(qAbs(page->leftRatio() - 0.555) < 1e-9);
        QWidget *main = page->findChild<QWidget *>(QStringLiteral("mainColumn"));
        QWidget *split = page->splitColumn();
        QTRY_VERIFY(split->width() > 0);
        // Widths are whole pixels, so the ratio can only come close to 1.25. With a split column
        // near 440 pixels, moving one pixel between the columns changes it by about 0.005, well
        // within the tolerance.
        QTRY_VERIFY2(qAbs(double(main->width()) / split->width() - 55.0 / 44.0) < 0.02,
                     qPrintable(QStringLiteral("%1 / %2").arg(main->width()).arg(split->width())));
        // The columns and the divider fill the page exactly, which also means that the closed
        // right panel takes no width.
        QCOMPARE(main->width() + split->width() + TermPage::DividerWidth, page->width());
    }

    // Inputs are the keys in each row and the current key of each; outputs are which parts are
    // visible. The status column has the same value as mainTerminal in each case, whatever the
    // split row holds.
    void rowContents_data()
    {
        QTest::addColumn<QStringList>("mainKeys");
        QTest::addColumn<QString>("mainCurrent");
        QTest::addColumn<QStringList>("splitKeys");
        QTest::addColumn<QString>("splitCurrent");
        QTest::addColumn<bool>("mainTerminal");
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("splitTerminal");
        QTest::addColumn<bool>("status");
        QTest::newRow("both rows empty") << QStringList{} << "" << QStringList{} << "" << false << false << false << false;
        QTest::newRow("main row only") << QStringList{"m1", "m2"} << "m2" << QStringList{} << "" << true << false << false
                                       << true;
        QTest::newRow("split row only") << QStringList{} << "" << QStringList{"s1"} << "s1" << false << true << true
                                        << false;
        QTest::newRow("both rows") << QStringList{"m1"} << "m1" << QStringList{"s1", "s2"} << "s1" << true << true
                                   << true << true;
        // The split column appears because its row has a tab, but with no current key it shows the
        // quick-connect card instead of a terminal.
        QTest::newRow("split row without a current key")
            << QStringList{"m1"} << "m1" << QStringList{"s1"} << "" << true << true << false << true;
        // A key that names no tab in the row counts as no current tab, so the card shows and the
        // status bar stays hidden even though the key isn't empty.
        QTest::newRow("main row's key left over from a closed tab")
            << QStringList{} << "gone" << QStringList{"s1"} << "s1" << false << true << true << false;
    }
    void rowContents()
    {
        QFETCH(QStringList, mainKeys);
        QFETCH(QString, mainCurrent);
        QFETCH(QStringList, splitKeys);
        QFETCH(QString, splitCurrent);
        QFETCH(bool, mainTerminal);
        QFETCH(bool, split);
        QFETCH(bool, splitTerminal);
        QFETCH(bool, status);
        for (const QString &key : mainKeys)
            fixture.tab(TermLogic::MainRow, key);
        for (const QString &key : splitKeys)
            fixture.tab(TermLogic::SplitRow, key);
        // Set after the tabs are added, because adding a tab also changes the current key; the
        // other order would lose the values of the data row.
        fixture.term->state->currentKey.set(mainCurrent);
        fixture.term->state->splitCurrentKey.set(splitCurrent);
        // Open, so only "the main row has a current tab" decides whether it shows.
        fixture.term->state->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        TermPage *page = fixture.makePage();

        QCOMPARE(shows(page->mainQuickConnect()), !mainTerminal);
        QCOMPARE(page->currentView() != nullptr, mainTerminal);
        if (mainTerminal)
            QCOMPARE(page->currentView(), page->viewOf(mainCurrent));
        QCOMPARE(page->divider()->isVisible(), split);
        QCOMPARE(page->splitColumn()->isVisible(), split);
        // The card can only be checked while its column is visible, since shows() is false for
        // anything in a hidden one.
        if (split) {
            QCOMPARE(shows(page->splitQuickConnect()), !splitTerminal);
            QCOMPARE(page->splitCurrentView() != nullptr, splitTerminal);
        }
        QCOMPARE(page->supervisoryControl()->isVisible(), status);
        // The target width is settled as soon as the page is built; the real width may still be on
        // its way there, so the next check waits.
        QCOMPARE(page->targetRightPanelWidth(), status ? 300 : 0);
        QTRY_COMPARE(page->rightPanel()->width(), status ? 300 : 0);
        if (status)
            QCOMPARE(page->supervisoryControl()->termModel(), fixture.term->state->currentTerm());
    }

    // The page follows the rows as they change, not only when it is built.
    void followsTheRows()
    {
        TermPage *page = fixture.makePage();
        QVERIFY(shows(page->mainQuickConnect()));
        QVERIFY(!page->supervisoryControl()->isVisible());
        // Adding a tab makes it current, so the page must switch to its view without any further
        // call.
        const auto first = fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        QCOMPARE(page->currentView(), page->viewOf(QStringLiteral("m1")));
        QVERIFY(page->supervisoryControl()->isVisible());
        const auto second = fixture.tab(TermLogic::MainRow, QStringLiteral("m2"));
        QCOMPARE(page->currentView(), page->viewOf(QStringLiteral("m2")));
        QCOMPARE(page->supervisoryControl()->termModel(), second);
        // The guarded pointer serves two checks: that returning to m1 brings back the same widget,
        // and later that closing the tab really destroys it.
        QPointer<TerminalView> firstView = page->viewOf(QStringLiteral("m1"));
        fixture.term->state->currentKey.set(QStringLiteral("m1"));
        // Switching keeps each tab's view.
        QCOMPARE(page->currentView(), firstView.data());
        QCOMPARE(page->supervisoryControl()->termModel(), first);
        // m1 is the current tab here, so closing it must also move the page on to the remaining
        // m2.
        fixture.term->closeTerm(QStringLiteral("m1"));
        // The page forgets the view at once, but the widget itself may be deleted later from the
        // event loop, hence the wait that follows.
        QCOMPARE(page->viewOf(QStringLiteral("m1")), nullptr);
        QTRY_VERIFY(firstView.isNull());
        QCOMPARE(page->currentView(), page->viewOf(QStringLiteral("m2")));
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"));
        QVERIFY(page->divider()->isVisible());
        fixture.term->closeTerm(QStringLiteral("s1"));
        QVERIFY(!page->divider()->isVisible());
        QVERIFY(!page->splitColumn()->isVisible());
        fixture.term->closeTerm(QStringLiteral("m2"));
        QVERIFY(shows(page->mainQuickConnect()));
        QVERIFY(!page->supervisoryControl()->isVisible());
    }

    // The ratio belongs to the page and not to the split tabs: -100 / 2000 takes it to 0.45, and
    // it is still there when a new tab reopens the split column.
    void ratiosSurviveTheSplitRowEmptying()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"));
        TermPage *page = fixture.makePage();
        page->dragDivider(-100);
        fixture.term->closeTerm(QStringLiteral("s1"));
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s2"));
        QVERIFY(qAbs(page->leftRatio() - 0.45) < 1e-9);
    }

    void quickConnectCard()
    {
        TermPage *page = fixture.makePage();
        auto *panel = page->mainQuickConnect()->findChild<QWidget *>(QStringLiteral("blurredPanel"));
        QVERIFY(panel);
        QTRY_COMPARE(panel->width(), 380);
        // The height is 70 percent of the window's, cut down to whole pixels.
        QCOMPARE(panel->height(), int(fixture.window->height() * 0.7));
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("fastConnection")));
        const QRect inCard = panel->geometry();
        // Halving whole-pixel sizes can put either centre off by a fraction, so one pixel of
        // difference is allowed.
        QVERIFY(qAbs(inCard.center().x() - page->mainQuickConnect()->width() / 2) <= 1);
    }

    void rightPanelViews_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("view");
        QTest::newRow("monitoring") << 0 << "monitoringPanel";
        QTest::newRow("SFTP files") << 1 << "sftpPanel";
        QTest::newRow("command snippets") << 2 << "commandPanel";
        // An index outside 0 to 2 is not an error: the panel falls back to a label asking for a
        // view type.
        QTest::newRow("no such view") << 3 << "unknownPanelView";
    }
    void rightPanelViews()
    {
        QFETCH(int, index);
        QFETCH(QString, view);
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        fixture.term->state->rightPanelIndex.set(index);
        fixture.term->state->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        TermPage *page = fixture.makePage();
        QCOMPARE(page->rightPanelContent()->objectName(), view);
        if (index == 3)
            QCOMPARE(qobject_cast<QLabel *>(page->rightPanelContent())->text(), QStringLiteral("请选择一个视图类型"));
        // Without a current tab in the main row the panel holds an empty text.
        fixture.term->closeTerm(QStringLiteral("m1"));
        QCOMPARE(page->rightPanelContent()->objectName(), QStringLiteral("noPanelView"));
        QCOMPARE(qobject_cast<QLabel *>(page->rightPanelContent())->text(), QString());
    }

    void rightPanelViewRebuiltOnlyWhenTheIndexChanges()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        fixture.term->state->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        TermPage *page = fixture.makePage();
        // If the panel were rebuilt, this pointer would turn null on deletion and the comparison
        // below would fail, even if the new widget landed at the same address.
        QPointer<QWidget> monitoring = page->rightPanelContent();
        fixture.tab(TermLogic::MainRow, QStringLiteral("m2"));
        // Closing the panel only takes its width away; the widget inside must survive.
        fixture.term->state->rightPanelWidth.set(0);
        QCOMPARE(page->rightPanelContent(), monitoring.data());
        // The same monitoring panel now shows the new current tab.
        auto *panel = qobject_cast<CpuInfoWidget *>(monitoring.data());
        QVERIFY(panel);
        QCOMPARE(panel->termModel(), fixture.term->state->currentTerm());
        QCOMPARE(panel->termModel()->tabKey, QStringLiteral("m2"));
        fixture.term->state->rightPanelIndex.set(1);
        QCOMPARE(page->rightPanelContent()->objectName(), QStringLiteral("sftpPanel"));
    }

    // Checks the slide in both directions, including that the panel passes through widths in
    // between instead of jumping.
    void rightPanelSlides()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        TermPage *page = fixture.makePage();
        QWidget *panel = page->rightPanel();
        QCOMPARE(panel->width(), 0);
        QElapsedTimer clock;
        // Started before the width is set, so the measured time covers the whole animation.
        clock.start();
        fixture.term->state->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        // The view is laid out at the open width from the start; only the panel grows.
        QCOMPARE(page->rightPanelContent()->width(), 300);
        QCOMPARE(page->rightPanelContent()->y(), 30);
        QVERIFY(panel->width() < 300);
        bool between = false;
        // The condition is evaluated again and again while events are processed, and each pass
        // notes whether the panel was seen partly open. It ends at the full width or fails after
        // five seconds.
        QVERIFY(QTest::qWaitFor([&] {
            between = between || (panel->width() > 0 && panel->width() < 300);
            return panel->width() == 300;
        },
                                5000));
        QVERIFY(between);
        // The 20 milliseconds of slack allow for timer granularity.
        QVERIFY(clock.elapsed() >= TermPage::PanelAnimationMs - 20);
        QCOMPARE(page->rightPanelContent()->width(), 300);
        // With the content starting at y 30 and 50 pixels shorter than the panel, 20 pixels stay
        // free below it.
        QCOMPARE(page->rightPanelContent()->height(), panel->height() - 50);

        fixture.term->state->rightPanelWidth.set(0);
        QCOMPARE(page->targetRightPanelWidth(), 0);
        QTRY_COMPARE(panel->width(), 0);
    }

    void statusBarOpensPanels()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        TermPage *page = fixture.makePage();
        auto *snippets = page->supervisoryControl()->findChild<QToolButton *>(QStringLiteral("snippetsButton"));
        QVERIFY(snippets);
        snippets->click();
        QCOMPARE(fixture.term->state->rightPanelIndex.value(), 2);
        // One click both selects the snippets view and opens the panel from its closed start; the
        // target is read because the slide has only begun.
        QCOMPARE(page->targetRightPanelWidth(), 300);
        QCOMPARE(page->rightPanelContent()->objectName(), QStringLiteral("commandPanel"));
    }

    // Every tab of either row gets its view with the tab's features, also tabs that come
    // after the page, and the status bar holds the send-to-all box.
    void everyTabGetsItsView()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("m1"));
        TermPage *page = fixture.makePage();
        QList<QPair<QString, int>> signalled;
        // Connected after the page is built, so the view of m1, made during construction, is not
        // reported here.
        connect(page, &TermPage::terminalViewCreated, this,
                [&](TerminalView *view, std::shared_ptr<TermModel> model, int group) {
                    // A receiver of the signal can already look the view up by its key. A mismatch
                    // leaves the handler before the append, so the list compared at the end would
                    // be short as well.
                    QCOMPARE(page->viewOf(model->tabKey), view);
                    signalled.append({model->tabKey, group});
                });
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s1"));
        fixture.tab(TermLogic::MainRow, QStringLiteral("m2"));
        const QList<QPair<QString, int>> expected{{"m1", 0}, {"s1", 1}, {"m2", 0}};
        QList<QPair<QString, int>> made;
        for (const auto &[key, group] : expected) {
            TerminalView *view = page->viewOf(key);
            QVERIFY(view);
            // The group number doubles as the row number, 0 for the main row and 1 for the split
            // row; the view must show the very terminal its tab owns.
            QVERIFY(view->model() == fixture.term->state->row(group).value(key)->terminal());
            QVERIFY(view->findChild<TermWidget *>(QString(), Qt::FindDirectChildrenOnly));
            // The group is read from where the view sits in the widget tree, so a view placed in
            // the wrong column shows up in the comparison.
            made.append({key, page->splitColumn()->isAncestorOf(view) ? 1 : 0});
        }
        QCOMPARE(made, expected);
        // Only the two later tabs were signalled, in the order they were added, so the first
        // expected entry is left out.
        QCOMPARE(signalled, expected.mid(1));
        QVERIFY(page->supervisoryControl()->findChild<ExpandableInputBox *>());
    }
};

QTEST_MAIN(TestTermPage)
#include "tst_termpage.moc"
