/*
 * Drives the strip widgets and the quick-connect widgets with simulated mouse and focus events,
 * then checks what they display against the shared state they act on. PageTestFixture supplies the
 * window, a host and the terminal logic, while the route, the selected menu and the left menu's
 * width come from the ServiceContainer. A typical test adds tabs to the terminal state, builds a
 * widget on the fixture's window, acts on it and compares. A few build the widget first, to see it
 * follow a later change. The fixture is started before each run and stopped after it, so a test
 * begins with its own tabs.
 */
#include "PageTestFixture.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "view/desktop/term/term_tab/FastConnection.h"
#include "view/desktop/term/term_tab/QuickConnectOverlay.h"
#include "view/desktop/term/term_tab/TabChip.h"
#include "view/desktop/term/term_tab/TermTab.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

using namespace tavrix;
using namespace tavrix::test;

// Qt Test keeps the columns of a data table as QVariant, so both types must be known to the
// meta-type system before addColumn() and QFETCH can use them. The macro has to stand at global
// scope, outside the class.
Q_DECLARE_METATYPE(TermTab::MenuItem)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

// The tab strips with their chips, close badges and menus, and the quick-connect list
// and overlay.
class TestTermTabStrip : public QObject {
    Q_OBJECT

    PageTestFixture fixture;

    // Looked up at each call, so the suite holds no state pointer of its own from one test to the
    // next.
    std::shared_ptr<IndexState> index() { return ServiceContainer::instance().ensure<IndexLogic>()->state; }
    std::shared_ptr<MenuState> menu() { return ServiceContainer::instance().ensure<MenuLogic>()->state; }

    // The strip is a child of the fixture's window, which owns it, so tests don't delete it. It is
    // shown because several checks depend on isVisible() and on a finished layout.
    TermTab *strip(int group)
    {
        auto *tab = new TermTab(group, fixture.window);
        // The width matters to chipsWrapOntoLines(), whose twelve chips must not fit on one line
        // of 600.
        tab->setGeometry(0, 0, 600, 80);
        tab->show();
        return tab;
    }

    // Puts the route and menu where the terminal page has them.
    void onTermPage()
    {
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/term"));
        ServiceContainer::instance().ensure<MenuLogic>()->selectMenu(QStringLiteral("term"));
        // Zero differs from the 250 that closeBadge() expects after a return to the hosts page, so
        // a change of page can be told from no change.
        index()->leftMenuWidth.set(0);
    }

    // Stores a host under a fresh id and hands back what the logic returns for that id, or nullptr
    // when the add fails. Passing std::nullopt for last makes a host that has not been connected
    // yet.
    std::shared_ptr<HostModel> storeHost(const QString &name, const QString &address, std::optional<QDateTime> last)
    {
        auto host = std::make_shared<HostModel>();
        host->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        host->name = name;
        host->ipAddress = address;
        host->username = QStringLiteral("ops");
        host->lastConnection = last;
        // Blocks until the coroutine has finished, so the host is stored before the caller builds
        // a list from it.
        const auto added = QCoro::waitFor(fixture.hosts->addHost(host));
        return added.ok() ? fixture.hosts->getHostById(host->id) : nullptr;
    }

    // Polls for up to five seconds, since the menu may open only once events are processed. A
    // popup of another class casts to nullptr and the wait goes on; on a timeout the result is
    // nullptr, which callers must check before use.
    static QMenu *shownMenu()
    {
        QMenu *found = nullptr;
        (void)QTest::qWaitFor([&] {
            found = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return found != nullptr;
        },
                              5000);
        return found;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    // Runs before each test function and, for a table-driven one, before each of its rows.
    void init() { QVERIFY(fixture.start()); }
    void cleanup()
    {
        // tappingARowConnects() installs a static callback that refers to one of its local
        // variables. It has to go here, because this also runs when a failed check has left the
        // test early.
        HostsLogic::setCreateTerm(nullptr);
        // A menu left open by a failed check would keep grabbing the mouse in the next test, so it
        // is closed while the window still exists.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        fixture.stop();
    }

    void chipsShowTheRowInOrder()
    {
        // A copy, so blanking the name leaves the fixture's own host as it was.
        auto other = std::make_shared<HostModel>(*fixture.host);
        other->name = QString();
        fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        fixture.tab(TermLogic::MainRow, QStringLiteral("b"), other);
        fixture.tab(TermLogic::MainRow, QStringLiteral("c"));
        // Set before the strip exists: the chips must pick up the current key when they are built,
        // not only when it changes.
        fixture.term->state->currentKey.set(QStringLiteral("b"));
        // The split tab must not turn up among the main strip's keys below.
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s"));
        TermTab *main = strip(TermLogic::MainRow);
        QStringList keys, labels;
        for (TabChip *chip : main->chips()) {
            keys << chip->key();
            labels << chip->label();
        }
        QCOMPARE(keys, (QStringList{"a", "b", "c"}));
        // An empty host name gives an empty label; a name is shown isolated.
        QCOMPARE(labels, (QStringList{"\u2068alpha\u2069", "", "\u2068alpha\u2069"}));
        QVERIFY(!main->chip("a")->isSelected());
        QVERIFY(main->chip("b")->isSelected());
        QCOMPARE(strip(TermLogic::SplitRow)->chips().size(), 1);
    }

    void pressingAChipSelectsIt_data()
    {
        // The rows are numbered 0 for main and 1 for split, which lets the test reach the opposite
        // row as 1 - group.
        QTest::addColumn<int>("group");
        QTest::newRow("main row") << int(TermLogic::MainRow);
        QTest::newRow("split row") << int(TermLogic::SplitRow);
    }
    void pressingAChipSelectsIt()
    {
        QFETCH(int, group);
        fixture.tab(group, QStringLiteral("a"));
        fixture.tab(group, QStringLiteral("b"));
        TermTab *tab = strip(group);
        Observable<QString> &current = fixture.term->state->rowCurrentKey(group);
        // Created after the tabs are added, so it counts only the changes that the clicks cause.
        QSignalSpy changes(&current, &ObservableBase::changed);
        // chipRect() is in the chip's own coordinates, as mouseClick() expects.
        QTest::mouseClick(tab->chip("a"), Qt::LeftButton, {}, tab->chip("a")->chipRect().center());
        QCOMPARE(current.value(), QStringLiteral("a"));
        QVERIFY(tab->chip("a")->isSelected());
        QVERIFY(!tab->chip("b")->isSelected());
        QCOMPARE(changes.size(), 1);
        // The selected chip again: nothing happens.
        QTest::mouseClick(tab->chip("a"), Qt::LeftButton, {}, tab->chip("a")->chipRect().center());
        QCOMPARE(changes.size(), 1);
        // The other row is left alone.
        QVERIFY(fixture.term->state->rowCurrentKey(1 - group).value().isEmpty());
    }

    void selectedLabelColour_data()
    {
        QTest::addColumn<QColor>("selected");
        QTest::addColumn<QColor>("label");
        QTest::newRow("primary blue") << QColor(0xFF2B64F6) << QColor(Qt::white);
        QTest::newRow("yellow") << QColor(Qt::yellow) << QColor(Qt::black);
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
    }
    // Covers both outcomes: the light yellow needs a black label, while the blue and the black
    // need a white one.
    void selectedLabelColour()
    {
        QFETCH(QColor, selected);
        QFETCH(QColor, label);
        QCOMPARE(TabChip::labelColorOn(selected), label);
    }

    void closeBadgeShowsWhileHovered()
    {
        fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        TermTab *tab = strip(TermLogic::MainRow);
        TabChip *chip = tab->chip("a");
        QVERIFY(!chip->isHovered());
        QVERIFY(!chip->closeBadge()->isVisible());
        // The enter event is made by hand and sent straight to the chip, so the test doesn't
        // depend on where the real pointer is. sendEvent() delivers at once, so the result can be
        // checked on the next line.
        QEnterEvent enter(QPointF(5, 10), QPointF(5, 10), chip->mapToGlobal(QPointF(5, 10)));
        QApplication::sendEvent(chip, &enter);
        QVERIFY(chip->isHovered());
        QVERIFY(chip->closeBadge()->isVisible());
        // 18 square, standing 4 outside the chip's top and right edges.
        const QRect badge = chip->closeBadge()->geometry();
        QCOMPARE(badge.size(), QSize(18, 18));
        QCOMPARE(badge.top(), chip->chipRect().top() - 4);
        // QRect::right() is left + width - 1 on both sides of the comparison, so the one-pixel
        // difference cancels out and the offset is exactly 4.
        QCOMPARE(badge.right(), chip->chipRect().right() + 4);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chip, &leave);
        QVERIFY(!chip->isHovered());
        QVERIFY(!chip->closeBadge()->isVisible());
    }

    // The way back to the hosts page depends on both rows together. Closing "a" while the split
    // row still holds "s" stays on the terminal page; closing "a" with an empty split row goes to
    // the hosts.
    void closeBadge_data()
    {
        QTest::addColumn<QStringList>("mainKeys");
        QTest::addColumn<QStringList>("splitKeys");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<bool>("backToHosts");
        QTest::newRow("last tab of both rows") << QStringList{"a"} << QStringList{} << 0 << "a" << true;
        QTest::newRow("last main tab, split row has tabs") << QStringList{"a"} << QStringList{"s"} << 0 << "a" << false;
        QTest::newRow("last split tab, main row has tabs") << QStringList{"a"} << QStringList{"s"} << 1 << "s" << false;
        QTest::newRow("last split tab of both rows") << QStringList{} << QStringList{"s"} << 1 << "s" << true;
        QTest::newRow("one of two") << QStringList{"a", "b"} << QStringList{} << 0 << "b" << false;
    }
    void closeBadge()
    {
        QFETCH(QStringList, mainKeys);
        QFETCH(QStringList, splitKeys);
        QFETCH(int, group);
        QFETCH(QString, closed);
        QFETCH(bool, backToHosts);
        for (const QString &key : mainKeys)
            fixture.tab(TermLogic::MainRow, key);
        for (const QString &key : splitKeys)
            fixture.tab(TermLogic::SplitRow, key);
        onTermPage();
        TermTab *tab = strip(group);
        TabChip *chip = tab->chip(closed);
        // The badge is hidden until the chip is hovered, so the pointer has to enter before the
        // click.
        QEnterEvent enter(QPointF(5, 10), QPointF(5, 10), chip->mapToGlobal(QPointF(5, 10)));
        QApplication::sendEvent(chip, &enter);
        QTest::mouseClick(chip->closeBadge(), Qt::LeftButton);
        QVERIFY(!fixture.term->state->row(group).contains(closed));
        // Looked up again by key, because the old chip pointer may no longer be valid once its tab
        // is closed. The lookup must give null for a key that has gone.
        QVERIFY(!tab->chip(closed));
        QCOMPARE(index()->currentRoute.value(), backToHosts ? QStringLiteral("/hosts") : QStringLiteral("/term"));
        QCOMPARE(menu()->selectedMenu.value(), backToHosts ? QStringLiteral("hosts") : QStringLiteral("term"));
        // 250 is the open menu's width; 0 is what onTermPage() set and must be left untouched when
        // the page stays.
        QCOMPARE(index()->leftMenuWidth.value(), backToHosts ? 250.0 : 0.0);
    }

    void menuItems_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QList<TermTab::MenuItem>>("items");
        // Each pair is the text shown and the value that runMenuAction() receives. The order
        // counts, as the lists are compared item by item.
        QTest::newRow("main row") << 0
                                  << QList<TermTab::MenuItem>{{"关闭", "close"},
                                                              {"关闭其他标签", "closeOther"},
                                                              {"复制为新标签", "copy"},
                                                              {"复制IP地址", "copy_ip"},
                                                              {"分屏到右侧", "split"}};
        QTest::newRow("split row") << 1 << QList<TermTab::MenuItem>{{"关闭", "close"}};
    }
    // A right click on a chip opens the row's menu at the pointer, items 48 high.
    void menuItems()
    {
        QFETCH(int, group);
        QFETCH(QList<TermTab::MenuItem>, items);
        // Checks the plain list first, then the real popup below, so a failure tells whether the
        // items or the building of the menu went wrong.
        QCOMPARE(TermTab::menuItems(group), items);
        fixture.tab(group, QStringLiteral("a"));
        TermTab *tab = strip(group);
        TabChip *chip = tab->chip("a");
        const QPoint at = chip->chipRect().center();
        QTest::mouseClick(chip, Qt::RightButton, {}, at);
        QMenu *shown = shownMenu();
        QVERIFY(shown);
        QList<TermTab::MenuItem> listed;
        for (QAction *action : shown->actions()) {
            // The value travels in the action's data; menuActions() finds its item the same way,
            // independent of the text.
            listed.append({action->text(), action->data().toString()});
            QVERIFY2(shown->actionGeometry(action).height() >= 48,
                     qPrintable(QString::number(shown->actionGeometry(action).height())));
        }
        QCOMPARE(listed, items);
        // Allows two pixels in all, horizontal and vertical together, between the click and the
        // menu's corner.
        QVERIFY((shown->pos() - chip->mapToGlobal(at)).manhattanLength() <= 2);
        // Dismissing does nothing.
        shown->close();
        QVERIFY(fixture.term->state->row(group).contains(QStringLiteral("a")));
    }

    // The menu is opened on "b" of a, b, c. In mainAfter a "*" stands for a key made at run time,
    // splitAfter is a count of split tabs, and an empty clipboard means that the old text must
    // survive.
    void menuActions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("mainAfter");
        QTest::addColumn<int>("splitAfter");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("close") << "close" << QStringList{"a", "c"} << 0 << "";
        QTest::newRow("close others") << "closeOther" << QStringList{"b"} << 0 << "";
        QTest::newRow("copy as a new tab") << "copy" << QStringList{"a", "b", "c", "*"} << 0 << "";
        QTest::newRow("copy the address") << "copy_ip" << QStringList{"a", "b", "c"} << 0 << "127.0.0.1";
        QTest::newRow("split to the right") << "split" << QStringList{"a", "b", "c"} << 1 << "";
    }
    // Each item of a main-row chip's menu, chosen in the real menu.
    void menuActions()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, mainAfter);
        QFETCH(int, splitAfter);
        QFETCH(QString, clipboard);
        // A known text, so that an action which wrongly writes to the clipboard is noticed.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        for (const char *key : {"a", "b", "c"})
            fixture.tab(TermLogic::MainRow, QString::fromLatin1(key));
        onTermPage();
        // Has to follow onTermPage(), which sets 0. Starting from 250 lets the split case show
        // that it folds the menu away.
        index()->leftMenuWidth.set(250);
        TermTab *tab = strip(TermLogic::MainRow);
        QTest::mouseClick(tab->chip("b"), Qt::RightButton, {}, tab->chip("b")->chipRect().center());
        QMenu *shown = shownMenu();
        QVERIFY(shown);
        QAction *chosen = nullptr;
        for (QAction *action : shown->actions()) {
            if (action->data().toString() == value)
                chosen = action;
        }
        QVERIFY(chosen);
        chosen->trigger();
        // Triggering the action directly doesn't hide the popup as a click would, so it is closed
        // here.
        shown->close();

        QStringList keys = fixture.term->state->terms.keys();
        if (mainAfter.endsWith(QStringLiteral("*"))) {
            // A new tab of the same host, current.
            QCOMPARE(keys.size(), 4);
            // Only the three old keys can be compared by name. The copy must come after them, so
            // for "b" the order is a, b, c, new and not a, b, new, c.
            QCOMPARE(keys.mid(0, 3), mainAfter.mid(0, 3));
            QCOMPARE(fixture.term->state->terms.value(keys.last())->host, fixture.host);
            QCOMPARE(fixture.term->state->currentKey.value(), keys.last());
        } else {
            QCOMPARE(keys, mainAfter);
        }
        // Splitting opens a second tab of the same host and leaves "b" in the main row, which is
        // why mainAfter still lists all three keys.
        QCOMPARE(fixture.term->state->splitTerms.size(), splitAfter);
        if (splitAfter) {
            QCOMPARE(fixture.term->state->splitTerms.values().first()->host, fixture.host);
            QCOMPARE(index()->leftMenuWidth.value(), 0.0);
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard.isEmpty() ? QStringLiteral("before") : clipboard);
        // The menu never leaves the terminal page.
        QCOMPARE(index()->currentRoute.value(), QStringLiteral("/term"));
    }

    void menuCloseOfTheLastTabStaysOnThePage_data()
    {
        QTest::addColumn<int>("group");
        QTest::newRow("main row") << 0;
        QTest::newRow("split row") << 1;
    }
    // Unlike the close badge, which goes to the hosts page when both rows become empty, closing
    // through the menu changes neither the route nor the selected menu nor the width.
    void menuCloseOfTheLastTabStaysOnThePage()
    {
        QFETCH(int, group);
        fixture.tab(group, QStringLiteral("a"));
        onTermPage();
        TermTab *tab = strip(group);
        // Calls the action without opening the popup; the route through the real menu is covered
        // by menuActions().
        tab->runMenuAction(QStringLiteral("a"), QStringLiteral("close"));
        QVERIFY(fixture.term->state->terms.isEmpty() && fixture.term->state->splitTerms.isEmpty());
        QCOMPARE(index()->currentRoute.value(), QStringLiteral("/term"));
        QCOMPARE(menu()->selectedMenu.value(), QStringLiteral("term"));
        QCOMPARE(index()->leftMenuWidth.value(), 0.0);
    }

    // The split row's menu offers closing alone, whatever value reaches it.
    void splitRowMenuOnlyCloses()
    {
        fixture.tab(TermLogic::SplitRow, QStringLiteral("s"));
        TermTab *tab = strip(TermLogic::SplitRow);
        // These are the main row's other values, passed in directly since the split row's menu has
        // no items for them. The empty main row afterwards shows that "copy" did not open a tab
        // there.
        for (const char *value : {"closeOther", "copy", "copy_ip", "split"})
            tab->runMenuAction(QStringLiteral("s"), QString::fromLatin1(value));
        QCOMPARE(fixture.term->state->splitTerms.keys(), QStringList{"s"});
        QVERIFY(fixture.term->state->terms.isEmpty());
    }

    void menuToggle()
    {
        TermTab *main = strip(TermLogic::MainRow);
        QVERIFY(main->menuToggle());
        // Only the main strip has the button; for the split strip the getter must return null.
        QVERIFY(!strip(TermLogic::SplitRow)->menuToggle());
        // The width is changed from outside the button, whose menuOpen property must follow the
        // state and not just its own clicks.
        index()->leftMenuWidth.set(250);
        QCOMPARE(main->menuToggle()->property("menuOpen").toBool(), true);
        main->menuToggle()->click();
        QCOMPARE(index()->leftMenuWidth.value(), 0.0);
        QCOMPARE(main->menuToggle()->property("menuOpen").toBool(), false);
        main->menuToggle()->click();
        QCOMPARE(index()->leftMenuWidth.value(), 250.0);
    }

    void rightPadding_data()
    {
        QTest::addColumn<bool>("split");
        QTest::addColumn<double>("panel");
        QTest::addColumn<int>("padding");
        // The strip keeps 100 free on the right only when nothing stands beside it. A split tab or
        // an open panel brings that down to 20, and both together still give 20.
        QTest::newRow("nothing to the right") << false << 0.0 << 100;
        QTest::newRow("split row") << true << 0.0 << 20;
        QTest::newRow("right panel") << false << 300.0 << 20;
        QTest::newRow("both") << true << 300.0 << 20;
    }
    void rightPadding()
    {
        QFETCH(bool, split);
        QFETCH(double, panel);
        QFETCH(int, padding);
        // Built before the split tab and the panel width are set, so the margins have to follow
        // the changes.
        TermTab *tab = strip(TermLogic::MainRow);
        if (split)
            fixture.tab(TermLogic::SplitRow, QStringLiteral("s"));
        fixture.term->state->rightPanelWidth.set(panel);
        QCOMPARE(tab->layout()->contentsMargins(), QMargins(5, 5, padding, 5));
    }

    void chipsWrapOntoLines()
    {
        for (int i = 0; i < 12; ++i)
            fixture.tab(TermLogic::MainRow, QStringLiteral("k%1").arg(i));
        TermTab *tab = strip(TermLogic::MainRow);
        // Retries, because the layout places the chips only when its events are processed. A
        // larger y for the last chip means at least one line break.
        QTRY_VERIFY(tab->chips().last()->y() > tab->chips().first()->y());
        // Side by side 8 apart.
        const QList<TabChip *> chips = tab->chips();
        // Moves both rectangles into the strip's coordinates and counts the pixels between them.
        // right() is the last pixel inside, hence the extra 1: a chip ending at 99 and the next
        // starting at 108 give 108 - 99 - 1 = 8.
        QCOMPARE(chips.at(1)->chipRect().translated(chips.at(1)->pos()).left()
                     - chips.at(0)->chipRect().translated(chips.at(0)->pos()).right() - 1,
                 8);
    }

    void recentHosts()
    {
        // Host i was connected i minutes after noon, so h10 at 12:10 is the newest and h0 at 12:00
        // the oldest.
        const QDateTime base(QDate(2024, 3, 1), QTime(12, 0));
        QList<std::shared_ptr<HostModel>> hosts;
        for (int i = 0; i < 11; ++i)
            hosts.append(storeHost(QStringLiteral("h%1").arg(i), QStringLiteral("10.0.0.%1").arg(i), base.addSecs(i * 60)));
        // Two hosts without a connection must not take up places in the list.
        storeHost(QStringLiteral("never1"), QStringLiteral("10.0.1.1"), std::nullopt);
        storeHost(QStringLiteral("never2"), QStringLiteral("10.0.1.2"), std::nullopt);
        auto *list = new FastConnection(fixture.window);
        list->show();
        QStringList shown;
        for (QWidget *row : list->rows())
            shown << row->findChild<QLabel *>(QStringLiteral("fastConnectionTitle"))->text();
        // The fixture's own host has no connection yet either.
        QStringList expected;
        // Eleven hosts qualify but ten are shown: h10 down to h1, with h0 cut off.
        for (int i = 10; i >= 1; --i)
            expected << QStringLiteral("\u2068h%1\u2069").arg(i);
        QCOMPARE(shown, expected);
        QCOMPARE(list->rows().first()->findChild<QLabel *>(QStringLiteral("fastConnectionSubtitle"))->text(),
                 QStringLiteral("IP: 10.0.0.10 | 最后连接: 2024-03-01 12:10"));
        QCOMPARE(list->rows().first()->property("hostId").toString(), hosts.last()->id);

        // A new connection moves a host to the top: the list follows the host list.
        hosts.first()->lastConnection = base.addDays(1);
        TVX_OK(fixture.hosts->updateHost(hosts.first()));
        QTRY_COMPARE(list->rows().first()->findChild<QLabel *>(QStringLiteral("fastConnectionTitle"))->text(),
                     QStringLiteral("\u2068h0\u2069"));
        // h0, now a day newer than the rest, comes in at the top and pushes another host out, so
        // the length stays at ten.
        QCOMPARE(list->rows().size(), 10);
    }

    void noConnectedHostGivesAnEmptyList()
    {
        storeHost(QStringLiteral("never"), QStringLiteral("10.0.1.1"), std::nullopt);
        auto *list = new FastConnection(fixture.window);
        QVERIFY(list->rows().isEmpty());
    }

    // The expected titles wrap a name in U+2068 and U+2069, the Unicode isolates that keep
    // right-to-left text in a name from reordering what surrounds it.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QDateTime>>("last");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The seconds are dropped, not rounded: 09:07:41 shows as 09:07.
        QTest::newRow("named") << "web" << std::optional(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 41)))
                               << "W"
                               << "\u2068web\u2069"
                               << "IP: 10.1.2.3 | 最后连接: 2024-03-05 09:07";
        QTest::newRow("never connected") << "db" << std::optional<QDateTime>() << "D"
                                         << "\u2068db\u2069"
                                         << "IP: 10.1.2.3 | 最后连接: 无";
        // Without a name the badge falls back to "?" and the title to the bare address, which gets
        // no isolates.
        QTest::newRow("no name") << "" << std::optional(QDateTime(QDate(2023, 12, 31), QTime(23, 59)))
                                 << "?"
                                 << "10.1.2.3"
                                 << "IP: 10.1.2.3 | 最后连接: 2023-12-31 23:59";
        // Characters that would reorder or break the line are spelt out as code points, so a
        // newline becomes <U+000A> and the title stays on one line.
        QTest::newRow("hostile name") << "名字\u202Eevil\nline" << std::optional<QDateTime>() << "名"
                                      << "\u2068名字<U+202E>evil<U+000A>line\u2069"
                                      << "IP: 10.1.2.3 | 最后连接: 无";
        // A name that starts with an override: the badge takes the first letter that shows.
        QTest::newRow("override first") << "\u202E\nab" << std::optional<QDateTime>() << "A"
                                        << "\u2068<U+202E><U+000A>ab\u2069"
                                        << "IP: 10.1.2.3 | 最后连接: 无";
        // The year is not padded to four digits, while month, day, hour and minute are padded to
        // two.
        QTest::newRow("Chinese name") << "北京" << std::optional(QDateTime(QDate(987, 1, 2), QTime(3, 4)))
                                      << "北"
                                      << "\u2068北京\u2069"
                                      << "IP: 10.1.2.3 | 最后连接: 987-01-02 03:04";
    }
    void rowTexts()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QDateTime>, last);
        QFETCH(QString, initial);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        // The three functions are static and need only the host's fields, so nothing is stored and
        // no widget is built.
        HostModel host;
        host.name = name;
        host.ipAddress = QStringLiteral("10.1.2.3");
        host.lastConnection = last;
        QCOMPARE(FastConnection::initial(host), initial);
        QCOMPARE(FastConnection::title(host), title);
        QCOMPARE(FastConnection::subtitle(host), subtitle);
    }

    void tappingARowConnects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("byArrow");
        QTest::addColumn<QString>("message");
        QTest::newRow("row") << "web" << false << "连接\n正在连接 \u2068web\u2069...";
        QTest::newRow("arrow") << "web" << true << "连接\n正在连接 \u2068web\u2069...";
        QTest::newRow("no name") << "" << false << "连接\n正在连接 10.9.9.9...";
    }
    void tappingARowConnects()
    {
        QFETCH(QString, name);
        QFETCH(bool, byArrow);
        QFETCH(QString, message);
        // A connection time is needed for the host to be listed at all. It is the only one that
        // has any, so exactly one row is expected.
        const auto host = storeHost(name, QStringLiteral("10.9.9.9"), QDateTime::currentDateTime());
        QList<QPair<QString, int>> opened;
        // Records the request instead of opening a terminal. It captures opened by reference, so
        // it must not outlive this test; cleanup() removes it.
        HostsLogic::setCreateTerm([&](const std::shared_ptr<HostModel> &h, int row) { opened.append({h->id, row}); });
        // Starts away from the terminal page, so that the move to it can be seen.
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        auto *list = new FastConnection(fixture.window);
        list->resize(400, 400);
        list->show();
        QCOMPARE(list->rows().size(), 1);
        QWidget *row = list->rows().first();
        // The click below lands at x = 60, so the row must have been laid out to a real width
        // first.
        QTRY_VERIFY(row->isVisible() && row->width() > 100);
        if (byArrow)
            row->findChild<QToolButton *>(QStringLiteral("fastConnectionArrow"))->click();
        else
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, row->height() / 2));
        // Comparing the whole list also catches a double request, such as an arrow click that
        // counts as a click on the row too. The 0 is the main row.
        QCOMPARE(opened, (QList<QPair<QString, int>>{{host->id, 0}}));
        QCOMPARE(index()->currentRoute.value(), QStringLiteral("/term"));
        QCOMPARE(menu()->selectedMenu.value(), QStringLiteral("term"));
        QStringList snackbars;
        for (auto *bar : fixture.window->findChildren<QLabel *>(QStringLiteral("snackbar")))
            snackbars << bar->text();
        QVERIFY2(snackbars.contains(message), qPrintable(snackbars.join(u'|')));
    }

    void quickConnectOverlay()
    {
        QWidget *window = fixture.window;
        // Widgets receive keyboard focus only in an active window, and the overlay's life depends
        // on focus, so the test can't go on before the window is active.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        TermTab *tab = strip(TermLogic::MainRow);
        tab->addButton()->click();
        // A QPointer turns null when its object is destroyed, which is how the test sees that an
        // overlay has closed.
        QPointer<QuickConnectOverlay> first = window->findChild<QuickConnectOverlay *>();
        QVERIFY(first);
        QTRY_VERIFY(first->hasFocus());
        // 500 wide, half the window high, left edge at (W − 380) / 2, bottom H / 4 above the window's.
        QCOMPARE(first->geometry(), QRect((1000 - 380) / 2, 700 - 175 - 350, 500, 350));
        QVERIFY(first->list());

        // A click inside takes the focus back; a control inside may have it meanwhile.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(250, 5));
        QVERIFY(first->hasFocus());

        // A press on a part of the window that takes no focus leaves it open.
        QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() - 2, tab->height() - 2));
        QVERIFY(first);
        QVERIFY(first->isVisible());

        // A second overlay takes the focus and the first one goes.
        tab->addButton()->click();
        QTRY_VERIFY(first.isNull());
        // Searching the window again shows that one overlay is left, not two on top of each other.
        auto overlays = window->findChildren<QuickConnectOverlay *>();
        QCOMPARE(overlays.size(), 1);
        QPointer<QuickConnectOverlay> second = overlays.first();
        QTRY_VERIFY(second->hasFocus());

        // Another control taking the focus closes it.
        auto *field = new QLineEdit(window);
        // A hidden widget can't take the focus, so the field is shown first.
        field->show();
        field->setFocus();
        QTRY_VERIFY(second.isNull());
    }

    void quickConnectOverlayFollowsTheWindow()
    {
        // A window of its own, so the test can choose its sizes; the overlay opened on it goes
        // with it at the end of the function.
        QWidget window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QuickConnectOverlay *overlay = QuickConnectOverlay::open(&window);
        // For 1200 x 800: left (1200 - 380) / 2 = 410, height 800 / 2 = 400, top 800 - 200 - 400 =
        // 200.
        QCOMPARE(overlay->geometry(), QRect(410, 200, 500, 400));
        window.resize(1400, 1000);
        // Position and height follow the new size, while the width stays 500. Retries because the
        // overlay may adjust only after the resize events arrive.
        QTRY_COMPARE(overlay->geometry(), QRect(510, 250, 500, 500));
    }
};

// Creates the QApplication that the widgets need, then runs the private slots as tests, pairing
// each with its _data function where there is one.
QTEST_MAIN(TestTermTabStrip)
#include "tst_termtabstrip.moc"
