/*
 * Tests the side menu in an index page: its items, folding, hover, AI panel, notice card and user
 * card. init() prepares the fixture, a local account server and the HTTP service but no window, so
 * a test can first change the notice or the server and then call buildWindow(), which returns once
 * the notice request has ended and the AI panel exists. Taps go to the widgets, and the results
 * are read from the shared menu and index state as well as from the widgets. Highlights, widths
 * and panel heights change over time, so their end values are polled for.
 */
#include "view/desktop/term/TermTestFixture.h"
#include "core/http/HttpService.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/logic/ai/AiLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/ai/AiPanel.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/menu/MenuItem.h"
#include "view/desktop/menu/MenuPage.h"
#include "view/desktop/menu/NoticeCard.h"
#include "view/desktop/menu/UserCard.h"
#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/user/components/UserInfo.h"
#include "support/TestSupport.h"
#include "support/UnansweredServer.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

class TestMenuPage : public QObject {
    Q_OBJECT

    TermTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    // Both pointers are valid only between buildWindow() and dropWindow(). The index page holds
    // the menu in its column, so deleting the page deletes the menu as well.
    IndexPage *m_index = nullptr;
    MenuPage *m_menu = nullptr;
    // The addresses the notice card asked to open, in order. buildWindow() empties it, so a
    // restart begins with a new list.
    QStringList m_opened;

    // The logics live in one container for the whole process. The two helpers below fetch the
    // state anew on each call, so they still return the current objects after restart() has
    // cleared the container.
    static ServiceContainer &container() { return ServiceContainer::instance(); }
    std::shared_ptr<MenuState> menuState() { return container().ensure<MenuLogic>()->state; }
    std::shared_ptr<IndexState> indexState() { return container().ensure<IndexLogic>()->state; }

    // The window as the program builds it: the index page with this menu in its column.
    void buildWindow()
    {
        m_opened.clear();
        m_menu = new MenuPage;
        m_index = new IndexPage(m_menu, m_fixture.window);
        m_index->setGeometry(m_fixture.window->rect());
        m_index->show();
        // Replaces the opening of a browser: the address is only noted, and true reports it as
        // opened.
        m_menu->noticeCard()->setUrlOpener([this](const QUrl &url) {
            m_opened.append(url.toString());
            return true;
        });
        // The request counts as done when it has failed, too; failedNoticeSaysWhy() relies on
        // that. The panel is polled for as well, because it need not exist as soon as the menu has
        // been constructed.
        QTRY_VERIFY_WITH_TIMEOUT(m_menu->noticeRequestDone(), 10000);
        QTRY_VERIFY(m_menu->aiPanel());
    }

    // May be called without a window: deleting a null pointer does nothing, which is what
    // cleanup() meets after a test that never called buildWindow().
    void dropWindow()
    {
        delete m_index;
        m_index = nullptr;
        m_menu = nullptr;
    }

    // A restart on the same data folder: new logics, a new HTTP service, a new window.
    void restart()
    {
        // The folder is read before anything is torn down, and the store is opened on it again
        // after the container has been cleared. That way the new logics find the old records, such
        // as the notice marked as read, but nothing kept in memory. The account server is left
        // alone and keeps its notice.
        const QString folder = RecordStoreHelper::instance().store().folder();
        dropWindow();
        resetHttpService();
        ServiceContainer::instance().clear();
        RecordStoreHelper::instance().initStore(folder);
        makeHttpService();
        buildWindow();
    }

    static void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Only "/hosts" and "/login" get pages here. Other routes, such as "/note", fall back to
        // the index page's own placeholder, which tapsSelectAndNavigate() recognises by its object
        // name.
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
            auto *w = new QLabel(QStringLiteral("hosts"));
            w->setObjectName(QStringLiteral("hostsPage"));
            return w;
        });
        IndexPage::registerRoute(QStringLiteral("/login"), [] {
            auto *w = new QLabel(QStringLiteral("login"));
            w->setObjectName(QStringLiteral("loginPage"));
            return w;
        });
    }

    // Leaves the window to the tests, because the menu asks for its notice while being built. By
    // then the server address has to be set and the HTTP service made.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_fixture.window->resize(1300, 800);
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        (void)m_server->accountServer();
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
    }

    // The window goes first, as its widgets use the logics and the service. The server goes after
    // the service that connects to it.
    void cleanup()
    {
        dropWindow();
        m_fixture.stop();
        resetHttpService();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    // The window's first frame shows the selected item as it stays: a selection made
    // before the menu is on the screen is not animated in.
    void selectionBeforeTheFirstFrameIsNotAnimated()
    {
        // Never shown and not placed in an index page. The values are compared without polling, so
        // the full highlight of "hosts" must be there from the start and not be the end of an
        // animation.
        MenuPage menu;
        QVERIFY(!menu.isVisible());
        QCOMPARE(menu.item("hosts")->highlight(), 1.0);
        QCOMPARE(menu.item("note")->highlight(), 0.0);
    }

    void startsOnTheHostListInThePrimaryColour()
    {
        buildWindow();
        QStringList labels;
        for (MenuItem *item : m_menu->items())
            labels.append(item->label());
        QCOMPARE(labels, (QStringList{"主机列表", "终端", "AI助手", "笔记", "命令市场", "设置"}));
        MenuItem *hosts = m_menu->item("hosts");
        QVERIFY(hosts->isSelected());
        QCOMPARE(hosts->foreground(), AppContext::theme().primary);
        // Polled, unlike the selection and the colour above, because the highlight may still be on
        // its way.
        QTRY_COMPARE(hosts->highlight(), 1.0);
        for (MenuItem *item : m_menu->items()) {
            if (item != hosts) {
                QVERIFY(!item->isSelected());
                QVERIFY(item->foreground() != AppContext::theme().primary);
            }
            // Holds for the whole list: "note" must carry the beta mark and no other item may.
            QCOMPARE(item->hasBeta(), item->key() == QLatin1String("note"));
        }
        // The item exists and is in the list, but stays hidden as long as no terminal tab is open.
        QVERIFY(!m_menu->item("term")->isVisible());
        QCOMPARE(m_menu->searchField()->placeholderText(), QStringLiteral("搜索"));

        // "login" highlights nothing.
        container().ensure<MenuLogic>()->selectMenu(QStringLiteral("login"));
        // A key that belongs to no item is valid: the earlier selection is cleared and nothing
        // takes its place.
        for (MenuItem *item : m_menu->items())
            QVERIFY(!item->isSelected());
    }

    void foldedMenuKeepsItsLayout()
    {
        buildWindow();
        // Waits for the layout to have given the items a size; otherwise the geometries stored for
        // comparison would be empty.
        QTRY_VERIFY(m_menu->item("hosts")->width() > 0);
        QList<QRect> before;
        for (MenuItem *item : m_menu->items())
            before.append(item->geometry());
        indexState()->leftMenuWidth.set(0);
        QTRY_COMPARE(m_index->menuWidth(), 0);
        // Folding narrows the column to 0 while the menu inside keeps its 250 pixels. The items
        // are therefore cut off instead of squeezed, and their geometries stay equal to the stored
        // ones.
        QCOMPARE(m_menu->width(), 250);
        for (int i = 0; i < m_menu->items().size(); ++i)
            QCOMPARE(m_menu->items()[i]->geometry(), before[i]);
        indexState()->leftMenuWidth.set(250);
        // Widths in between are seen on the way.
        bool between = false;
        // The lambda runs at every poll and remembers whether a width strictly between 0 and 250
        // was ever seen. A column that jumped straight to 250 would end the wait but leave the
        // flag false.
        QTRY_VERIFY(([&] {
            between = between || (m_index->menuWidth() > 0 && m_index->menuWidth() < 250);
            return m_index->menuWidth() == 250;
        }()));
        QVERIFY(between);
        for (int i = 0; i < m_menu->items().size(); ++i)
            QCOMPARE(m_menu->items()[i]->geometry(), before[i]);
    }

    void hoverHighlightsOverTwoHundredMs()
    {
        buildWindow();
        MenuItem *note = m_menu->item("note");
        QCOMPARE(note->highlight(), 0.0);
        // The event is built by hand and sent directly, so the test does not depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(note, &enter);
        QCOMPARE(menuState()->hoveredMenu.value(), std::optional<QString>(QStringLiteral("note")));
        // Over time, not at once: the highlight has not reached its end when the hover is
        // taken, and gets there. (Whether a poll sees a value on the way depends on how
        // busy the machine is: a loaded one may stall past the whole 200 ms.)
        QVERIFY(note->highlight() < 1.0);
        QTRY_COMPARE(note->highlight(), 1.0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(note, &leave);
        // Leaving empties the optional instead of storing an empty key, so "nothing hovered" has a
        // value of its own.
        QVERIFY(!menuState()->hoveredMenu.value());
        QTRY_COMPARE(note->highlight(), 0.0);
    }

    void tapsSelectAndNavigate_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("page");
        QTest::newRow("notes") << "note"
                               << "placeholderPage";
        QTest::newRow("market") << "command_market"
                                << "placeholderPage";
        QTest::newRow("settings") << "setting"
                                  << "placeholderPage";
        // "hosts" is already selected and on the screen when this row taps it. The test still
        // expects a new page object, so a tap builds the page again even on the current route.
        QTest::newRow("hosts") << "hosts"
                               << "hostsPage";
    }
    void tapsSelectAndNavigate()
    {
        QFETCH(QString, key);
        QFETCH(QString, page);
        buildWindow();
        // A QPointer turns null when the page is deleted, so the comparison after the tap never
        // uses a stale address that a new page might have been given.
        QPointer<QWidget> before = m_index->currentPage();
        tap(m_menu->item(key));
        QCOMPARE(menuState()->selectedMenu.value(), key);
        // The route is the item's key with a slash in front: "note" leads to "/note".
        QCOMPARE(indexState()->currentRoute.value(), QString(u'/' + key));
        QVERIFY(m_index->currentPage() != before.data());
        QCOMPARE(m_index->currentPage()->objectName(), page);
        QVERIFY(m_menu->item(key)->isSelected());
    }

    void termItemFollowsTheTabRows()
    {
        SshdPeer peer;
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        buildWindow();
        MenuItem *term = m_menu->item("term");
        QVERIFY(!term->isVisible());
        const auto host = m_fixture.addHost(peer);
        QVERIFY(host);
        // Opening a tab is enough to show the item; the menu needs no rebuild. The tab runs
        // against an SSH server that the test starts.
        const auto tab = m_fixture.open(host);
        QVERIFY(tab);
        QVERIFY(term->isVisible());
        tap(term);
        QCOMPARE(menuState()->selectedMenu.value(), QStringLiteral("term"));
        QCOMPARE(indexState()->currentRoute.value(), QStringLiteral("/term"));
        // Closing the last tab hides the item but does not move the selection: the selected key is
        // still "term" afterwards.
        m_fixture.term->closeTerm(tab->tabKey);
        QVERIFY(!term->isVisible());
        QCOMPARE(menuState()->selectedMenu.value(), QStringLiteral("term"));
    }

    void aiItemOpensThePanelLaterAndLeavesThePage()
    {
        buildWindow();
        AiPanel *panel = m_menu->aiPanel();
        QVERIFY(!panel->isVisible());
        QPointer<QWidget> page = m_index->currentPage();
        tap(m_menu->item("ai"));
        // Unlike the other items, "ai" is not a place to go to. Selection, route and page object
        // must all be the same as before the tap.
        QCOMPARE(menuState()->selectedMenu.value(), QStringLiteral("hosts"));
        QCOMPARE(indexState()->currentRoute.value(), QStringLiteral("/hosts"));
        QCOMPARE(m_index->currentPage(), page.data());
        QCOMPARE(m_menu->aiPanelHeight(), 0.0);
        // Later, not at once: the opening waits on a timer, so real time passes here.
        QTest::qWait(40);
        QCOMPARE(m_menu->aiPanelHeight(), 0.0);
        // aiPanelHeight() is the height the panel is to reach and changes in one step, while
        // panelHeight() is the animated value that follows it. The target is 94 % of the window
        // height: 0.94 × 800 = 752.
        QTRY_COMPARE_WITH_TIMEOUT(m_menu->aiPanelHeight(), 0.94 * 800, 1000);
        QTRY_COMPARE(panel->panelHeight(), 752);
        // Anchored to the bottom right corner: 380 wide from x = 920, and 752 high from y = 48, in
        // a window of 1300 × 800.
        QCOMPARE(panel->geometry(), QRect(1300 - 380, 800 - 752, 380, 752));
        QVERIFY(panel->isVisible());
        QVERIFY(panel->chat());
        QVERIFY(panel->isAncestorOf(panel->chat()));

        // Again while open: it stays open.
        tap(m_menu->item("ai"));
        // As long as the opening's timer would take.
        QTest::qWait(150);
        QCOMPARE(m_menu->aiPanelHeight(), 0.94 * 800);

        // It follows a resize of the window while open.
        m_fixture.window->resize(1300, 900);
        // The target is worked out again in the resize itself: 0.94 × 900 = 846, which puts the
        // panel's top at y = 54 once the geometry has followed.
        QCOMPARE(m_menu->aiPanelHeight(), 0.94 * 900);
        QTRY_COMPARE(panel->geometry(), QRect(1300 - 380, 900 - 846, 380, 846));

        // The close button shrinks it to nothing over 300 ms; closed, a resize leaves it so.
        QWidget *chat = panel->chat();
        tap(panel->closeButton());
        QCOMPARE(m_menu->aiPanelHeight(), 0.0);
        bool between = false;
        // Notes at every poll whether the height was strictly between 0 and 846, so a panel that
        // vanished at once would fail the check after the wait.
        QTRY_VERIFY(([&] {
            between = between || (panel->panelHeight() > 0 && panel->panelHeight() < 846);
            return panel->panelHeight() == 0;
        }()));
        QVERIFY(between);
        QVERIFY(!panel->isVisible());
        m_fixture.window->resize(1300, 800);
        QCOMPARE(m_menu->aiPanelHeight(), 0.0);
        // Closing hides the chat widget and does not rebuild it: the pointer taken before the
        // close is still the current one.
        QCOMPARE(panel->chat(), chat);
    }

    // The panel stays open from page to page; what shows through it is the page beneath
    // now, not the one it was opened over.
    void aiPanelBackdropFollowsThePageBeneath()
    {
        // Returns a page factory for registerRoute(). The name is captured as a bare pointer, so
        // it has to be a string literal or something else that lives as long as the route stays
        // registered.
        const auto colouredPage = [](const char *name, const QColor &colour) {
            return [name, colour] {
                auto *page = new QWidget;
                page->setObjectName(QLatin1String(name));
                // Without this a plain QWidget would not paint the palette's colour, and nothing
                // would be there to show through the panel.
                page->setAutoFillBackground(true);
                QPalette palette = page->palette();
                palette.setColor(QPalette::Window, colour);
                page->setPalette(palette);
                return page;
            };
        };
        IndexPage::registerRoute(QStringLiteral("/red"), colouredPage("redPage", Qt::red));
        IndexPage::registerRoute(QStringLiteral("/blue"), colouredPage("bluePage", Qt::blue));
        buildWindow();
        const auto navigate = container().ensure<IndexLogic>();
        navigate->navigate(QStringLiteral("/red"));
        QTRY_VERIFY(m_index->currentPage() && m_index->currentPage()->objectName() == QStringLiteral("redPage"));
        // Past the page's fade-in, an animation that says nothing when it ends.
        QTest::qWait(300);
        AiPanel *panel = m_menu->aiPanel();
        tap(m_menu->item("ai"));
        QTRY_COMPARE(panel->panelHeight(), 752);
        // A spot on the right of the panel, clear of the bubbles and the field.
        const QPoint spot(panel->width() - 30, panel->height() / 2);
        // Renders the panel into an image at each call and reads one pixel. For a panel of 380 ×
        // 752 the spot is (350, 376).
        const auto shown = [&] { return panel->grab().toImage().pixelColor(spot); };
        // The colours are compared with each other and not with pure red, because the panel mixes
        // its own colour in. The margin of 20 keeps a nearly grey pixel from passing.
        QTRY_VERIFY(shown().red() > shown().blue() + 20);

        navigate->navigate(QStringLiteral("/blue"));
        QTRY_VERIFY(m_index->currentPage() && m_index->currentPage()->objectName() == QStringLiteral("bluePage"));
        QVERIFY(panel->isVisible());
        // Red was in front a moment ago, so this passes only when the backdrop has been taken anew
        // from the blue page with the panel still open.
        QTRY_VERIFY_WITH_TIMEOUT(shown().blue() > shown().red() + 20, 5000);
    }

    void questionsOpenThePanel()
    {
        buildWindow();
        auto ai = container().ensure<AiLogic>();
        QStringList seen;
        // Records each change of the question, the emptying included. The menu is the context
        // object, so the connection ends when the menu is deleted.
        connect(&ai->state->question, &ObservableBase::changed, m_menu, [&] { seen.append(ai->state->question.value()); });
        ai->state->question.set(QStringLiteral("磁盘满了怎么办"));
        // As with a tap on the item, the opening comes later and not within the change itself.
        QCOMPARE(m_menu->aiPanelHeight(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(m_menu->aiPanelHeight(), 0.94 * 800, 1000);
        // An empty question is no request to open, and no request to close either: after the event
        // loop has turned, the height is still the full one.
        ai->state->question.set(QString());
        QVERIFY(test::passLoopTurns());
        QCOMPARE(m_menu->aiPanelHeight(), 0.94 * 800);

        // The terminal's question (its menu item "问问小T助手" and the AI key binding hand it to
        // TermActions::askAi) reaches the state and leaves it empty.
        m_menu->hideAi();
        seen.clear();
        TermActions::askAi(QStringLiteral("disk full"));
        // Compared right after the call, without waiting: askAi() sets the text and empties it
        // again before it returns. The panel must open all the same, although the question is
        // already empty when the opening is due.
        QCOMPARE(seen, (QStringList{QStringLiteral("disk full"), QString()}));
        QTRY_COMPARE_WITH_TIMEOUT(m_menu->aiPanelHeight(), 0.94 * 800, 1000);
    }

    void noticeShowsUntilClosedAlsoAfterARestart()
    {
        buildWindow();
        NoticeCard *card = m_menu->noticeCard();
        QVERIFY(card->isVisible());
        // The id is handled as text, also when the server sends it as a number.
        QCOMPARE(card->noticeId(), QStringLiteral("7"));
        QCOMPARE(card->titleLabel()->text(),
                 m_server->accountServer().notice().value("title").toString());
        QCOMPARE(card->viewButton()->text(), QStringLiteral("查看"));
        tap(card->viewButton());
        QCOMPARE(m_opened, QStringList{m_server->accountServer().notice().value("url").toString()});

        tap(card->closeButton());
        QVERIFY(!card->isVisible());
        const auto status = container().ensure<ActiveStatusServiceLogic>()->state;
        // The card disappears at once, but the id is stored a little later. The wait is needed
        // because restart() would otherwise clear the logics before the id had been written.
        QTRY_VERIFY(status->activeStatus.value() && status->activeStatus.value()->noticeRead == QStringLiteral("7"));

        restart();
        QVERIFY(!m_menu->noticeCard()->isVisible());
        // The notice was fetched again after the restart, so the card is hidden because id 7 is
        // stored as read and not because nothing came.
        QVERIFY(m_menu->notice());

        // A newer notice shows again.
        m_server->accountServer().notice()["id"] = 8;
        restart();
        // The stored id is still 7 and the server now sends 8, so the two differ and the card is
        // shown.
        QTRY_VERIFY(m_menu->noticeCard()->isVisible());
        QCOMPARE(m_menu->noticeCard()->noticeId(), QStringLiteral("8"));
    }

    void noticeTextsAndAddresses_data()
    {
        QTest::addColumn<QJsonObject>("notice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("viewLabel");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("markup stays text")
            << QJsonObject{{"id", "n1"}, {"title", "<b>x</b>"}, {"content", "<img src=x>a&amp;b"}, {"url", "https://127.0.0.1/n"}}
            << "<b>x</b>"
            << "<img src=x>a&amp;b"
            << "查看" << QStringList{"https://127.0.0.1/n"};
        // Without an address the view button has no text, and a tap on it must not reach the
        // opener.
        QTest::newRow("no url: no label, nothing opens")
            << QJsonObject{{"id", 3}, {"title", "t"}, {"content", "c"}} << "t"
            << "c"
            << "" << QStringList{};
        // The address is there, so the label is shown, but a tap opens nothing: the scheme is
        // checked when the button is used and not when the card is filled.
        QTest::newRow("file url is not opened")
            << QJsonObject{{"id", 4}, {"title", "t"}, {"content", "c"}, {"url", "file:///etc/passwd"}}
            << "t"
            << "c"
            << "查看" << QStringList{};
        // A number as title, a content that is missing and a null address all count as empty text;
        // the card is shown nevertheless.
        QTest::newRow("missing or not text")
            << QJsonObject{{"id", 5}, {"title", 12}, {"url", QJsonValue::Null}} << ""
            << ""
            << "" << QStringList{};
        // The escape character 0x1b is replaced by its visible symbol, U+241B, which is 0x2400 +
        // 0x1b. The line break in the content is kept as it is.
        QTest::newRow("control characters visible")
            << QJsonObject{{"id", 6}, {"title", "a\x1b[2Jb"}, {"content", "one\ntwo"}}
            << QString::fromUtf8("a\u241b[2Jb") << "one\ntwo"
            << "" << QStringList{};
    }
    void noticeTextsAndAddresses()
    {
        QFETCH(QJsonObject, notice);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, viewLabel);
        QFETCH(QStringList, opened);
        // Has to come before buildWindow(), which sends the request and waits for its end.
        m_server->accountServer().notice() = notice;
        buildWindow();
        NoticeCard *card = m_menu->noticeCard();
        QVERIFY(card->isVisible());
        // The format is checked besides the text, because text() returns the same string for a
        // label that would render the tags.
        QCOMPARE(card->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(card->contentLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(card->titleLabel()->text(), title);
        QCOMPARE(card->contentLabel()->text(), content);
        QCOMPARE(card->viewButton()->text(), viewLabel);
        tap(card->viewButton());
        QCOMPARE(m_opened, opened);
        // Viewing a notice does not dismiss it; only the close button does.
        QVERIFY(card->isVisible());
    }

    // No notice could be asked for: the card says why, in our own words, and closing it
    // stores nothing as read.
    void failedNoticeSaysWhy_data()
    {
        test::addUnansweredServerRows();
    }
    void failedNoticeSaysWhy()
    {
        QFETCH(bool, configured);
        m_server->accountServer().notice() = QJsonObject();
        m_server.reset(); // nothing answers: the request fails
        // The service from init() still belongs to the server just removed. It is dropped, the
        // address is changed, and a new service is made before the window asks for its notice.
        resetHttpService();
        QVERIFY(test::pointAtUnansweredServer(configured));
        makeHttpService();
        buildWindow();
        QVERIFY(!m_menu->notice());
        NoticeCard *card = m_menu->noticeCard();
        QVERIFY(card->isVisible());
        // With an address set, the text says that nobody answered; without one, that there is no
        // server.
        const QString expected = configured ? HttpService::noAnswerText() : HttpService::noServerText();
        QCOMPARE(card->contentLabel()->text(), expected);
        QVERIFY(!expected.contains(QStringLiteral("暂无")));
        QCOMPARE(card->viewButton()->text(), QString());
        QVERIFY(!card->viewButton()->isVisible());
        tap(card->closeButton());
        QVERIFY(!card->isVisible());
        // A write the close had started has run by then.
        QVERIFY(test::passLoopTurns());
        const auto status = container().ensure<ActiveStatusServiceLogic>()->state;
        // Three states count as nothing stored: no status record at all, a record without a read
        // id, and one whose read id is empty.
        QVERIFY(!status->activeStatus.value() || !status->activeStatus.value()->noticeRead
                || status->activeStatus.value()->noticeRead->isEmpty());
        m_server = std::make_unique<HttpStandIn>();
    }

    void userCardFollowsTheAccount()
    {
        buildWindow();
        UserCard *card = m_menu->userCard();
        QCOMPARE(card->nameLabel()->text(), QStringLiteral("访客用户"));
        QCOMPARE(card->hintLabel()->text(), QStringLiteral("目前为注销状态"));
        QVERIFY(card->hintLabel()->isVisible());
        tap(card);
        QCOMPARE(menuState()->selectedMenu.value(), QStringLiteral("login"));
        QCOMPARE(indexState()->currentRoute.value(), QStringLiteral("/login"));
        QCOMPARE(m_index->currentPage()->objectName(), QStringLiteral("loginPage"));

        auto &server = m_server->accountServer();
        // The name contains tags so that the card can be checked for showing them as plain text.
        // The token further down comes from the server's own signIn(), so the stored account
        // matches one the server knows.
        const qint64 id = server.addAccount(QStringLiteral("<i>王五</i>"), QStringLiteral("pw"), QStringLiteral("w@127.0.0.1"));
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(id);
        user->name = QStringLiteral("<i>王五</i>");
        user->email = QStringLiteral("w@127.0.0.1");
        user->token = server.signIn(id);
        user->status = 1;
        const auto users = container().ensure<UserServiceLogic>();
        TVX_OK(users->addUser(user));
        // Compared without waiting: the card takes the new name within addUser() itself, and the
        // hint about being signed out goes with it.
        QCOMPARE(card->nameLabel()->text(), QStringLiteral("<i>王五</i>"));
        QCOMPARE(card->nameLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!card->hintLabel()->isVisible());

        // With an account the card opens the user-info dialog, radius 12.
        tap(card);
        // The same tap that led to "/login" without an account now opens a dialog, which is found
        // among the children of the fixture's window.
        auto *dialog = m_fixture.window->findChild<BlurredDialog *>();
        QVERIFY(dialog);
        QVERIFY(qobject_cast<UserInfo *>(dialog->child()));
        QCOMPARE(dialog->radius(), 12);
        dialog->closeDialog();

        // Signed out elsewhere: the card switches back at once.
        TVX_OK(users->deleteUser(users->state->user.value()));
        QCOMPARE(card->nameLabel()->text(), QStringLiteral("访客用户"));
        QVERIFY(card->hintLabel()->isVisible());
    }
};

// The moc code for a Q_OBJECT class declared in a .cpp file has to be included after the class.
QTEST_MAIN(TestMenuPage)
#include "tst_menupage.moc"
