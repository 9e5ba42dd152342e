#include "core/logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/CommandMarketApi.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/command_market/CommandMarketCard.h"
#include "view/desktop/command_market/CommandMarketPage.h"
#include "view/desktop/command_market/CommandMarketPager.h"
#include "view/desktop/index/IndexPage.h"

#include "view/desktop/term/editor/QsciHeaders.h"
#include "support/UnansweredServer.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

class TestCommandMarketPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is set to null once the window is gone and never
    // deleted by itself.
    IndexPage *m_index = nullptr;
    qint64 m_userId = 0;

    // A reference into m_server, so it holds just between init() and cleanup().
    AccountServer &server() { return m_server->accountServer(); }
    static ServiceContainer &container() { return ServiceContainer::instance(); }
    // Null while another page is current, for example after going to /hosts.
    CommandMarketPage *page() const { return qobject_cast<CommandMarketPage *>(m_index->currentPage()); }
    // May be empty before the market has been opened, so waitIdle() tests it before reading its
    // state.
    std::shared_ptr<CommandMarketLogic> market() const { return container().find<CommandMarketLogic>(); }
    QList<HttpRequestSeen> pageRequests() const { return m_server->requestsTo("GET", "/command/page"); }
    // The entry's id is part of the path, so the requests are picked by prefix where the other
    // helpers name a full path.
    QList<HttpRequestSeen> deleteRequests() const
    {
        QList<HttpRequestSeen> seen;
        for (const HttpRequestSeen &r : m_server->requests()) {
            if (r.method == "POST" && r.target.startsWith("/command/delete/"))
                seen.append(r);
        }
        return seen;
    }

    // Gives null when the route did not lead to the market page. The page is asked for again after
    // the wait, since the event loop has run in between and the first pointer may be out of date.
    CommandMarketPage *openMarket()
    {
        container().ensure<IndexLogic>()->navigate(QStringLiteral("/command_market"));
        CommandMarketPage *p = page();
        if (!p)
            return nullptr;
        waitIdle();
        return page();
    }
    void waitIdle()
    {
        // A load that is still waiting to start does not count as loading yet, as after typing in
        // the search field. Without the second test the wait could end before the request is even
        // sent.
        QTRY_VERIFY_WITH_TIMEOUT(market() && !market()->state->loading.value() && !market()->hasWaitingLoad(), 10000);
        // The cards the last load queued are made by then.
        QVERIFY(passLoopTurns());
    }
    // Takes the first card with exactly this title, or null. The pointer should not be kept across
    // a load.
    CommandMarketCard *cardTitled(const QString &title) const
    {
        for (CommandMarketCard *card : page()->cards()) {
            if (card->entry().title == title)
                return card;
        }
        return nullptr;
    }
    // The open dialog of that name; a closed one lingers until it is deleted.
    QWidget *dialogContent(const char *name) const
    {
        // The search goes down through the whole window, so a closed dialog not yet deleted is
        // found too; the visibility test sorts it out.
        for (QWidget *w : m_window->findChildren<QWidget *>(QLatin1String(name))) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    // Accepts a null scope, so the result of dialogContent() can be passed straight in: a dialog
    // that did not open fails here with the button's name as the message. The button must lie
    // somewhere below the scope.
    static void click(QWidget *scope, const char *buttonName)
    {
        QVERIFY2(scope, buttonName);
        auto *button = scope->findChild<QPushButton *>(QLatin1String(buttonName));
        QVERIFY2(button, buttonName);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Signs in as a client would: the login reply's data object becomes the user model, which is
    // then handed to the user service. Called before openMarket(), so that the first page is
    // already asked for as this user and own entries are marked.
    void signIn()
    {
        const auto reply = QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "pw"}}));
        QVERIFY(reply);
        auto user = UserModel::fromJson(ReplyEnvelope::read(*reply).data.toObject());
        QVERIFY(user.ok());
        TVX_OK(container().find<UserServiceLogic>()->addUser(std::move(user).value()));
    }
    // Downloads land in group "0", which is therefore the one place the tests look for them.
    QList<std::shared_ptr<CommandModel>> storedSnippets() const
    {
        return container().find<CommandServiceLogic>()->listCommandByGroupId(QStringLiteral("0"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Routes are registered once for the whole run, while each test gets an IndexPage of its
        // own in init().
        CommandMarketPage::registerRoute();
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] { return new QLabel(QStringLiteral("hosts")); });
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        // The account exists from the start, but nobody is signed in until a test calls signIn().
        m_userId = server().addAccount(QStringLiteral("li"), QStringLiteral("pw"), QStringLiteral("li@127.0.0.1"));
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        m_index = new IndexPage(new QLabel(QStringLiteral("menu")), m_window.get());
        m_index->resize(1300, 800);
        m_window->show();
    }

    void cleanup()
    {
        m_window.reset();
        m_index = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    // The expected rows show the rule: the first page, the last page, and up to three pages on
    // either side of the current one, with dots where pages are left out. The numbers are wrapped
    // in qint64 because a row's values must have exactly the column's type.
    void pageButtons_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<QString>("row");
        QTest::newRow("T10 c1") << qint64(1) << qint64(10) << "1 2 3 4 ... 10";
        // Three pages either side of 5 is 2 to 8. Page 2 follows 1 directly, so there are no dots
        // on the left, while 9 is missing before 10.
        QTest::newRow("T10 c5") << qint64(5) << qint64(10) << "1 2 3 4 5 6 7 8 ... 10";
        // One page further the window is 3 to 9, so the gap moves to the left, where 2 is missing.
        QTest::newRow("T10 c6") << qint64(6) << qint64(10) << "1 ... 3 4 5 6 7 8 9 10";
        QTest::newRow("T10 c10") << qint64(10) << qint64(10) << "1 ... 7 8 9 10";
        QTest::newRow("T7 c4") << qint64(4) << qint64(7) << "1 2 3 4 5 6 7";
        // Without pages there is no button at all, not even for page 1.
        QTest::newRow("T0") << qint64(1) << qint64(0) << "";
        QTest::newRow("T1 c1") << qint64(1) << qint64(1) << "1";
        // The window 2 to 8 touches both ends, so the longest row without dots has nine pages.
        QTest::newRow("T9 c5") << qint64(5) << qint64(9) << "1 2 3 4 5 6 7 8 9";
    }
    void pageButtons()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, pages);
        QFETCH(QString, row);
        QStringList shown;
        // Ellipsis is a marker value in the same list as the page numbers, so it has to be told
        // apart before it is printed as a number.
        for (const qint64 p : command_market_pager::pageButtons(current, pages))
            shown.append(p == command_market_pager::Ellipsis ? QStringLiteral("...") : QString::number(p));
        QCOMPARE(shown.join(QLatin1Char(' ')), row);
    }

    void showsTheMarketAndReopensWithoutAsking()
    {
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        QCOMPARE(p->cards().size(), 5);
        // The categories are a request of their own, which may answer after the first page.
        QTRY_VERIFY_WITH_TIMEOUT(!p->categoryButtons().isEmpty(), 10000);
        QStringList categories;
        for (QAbstractButton *b : p->categoryButtons())
            categories.append(b->text());
        QCOMPARE(categories, QStringList({"全部", "我上传的", "系统管理", "网络", "文件操作"}));
        QVERIFY(p->categoryButtons().first()->property("selected").toBool());
        // Five entries fit on one page, and the pager still shows its single button.
        QCOMPARE(p->pagerItems().size(), 1);
        QCOMPARE(qobject_cast<QPushButton *>(p->pagerItems().first())->text(), QStringLiteral("1"));
        CommandMarketCard *card = cardTitled(QStringLiteral("查看进程"));
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel *>("marketCardRemark")->text(), QStringLiteral("按内存排序"));
        QCOMPARE(card->findChild<QLabel *>("marketCardUses")->text(), QStringLiteral("下载次数: 0"));
        QCOMPARE(card->findChild<QLabel *>("marketCardAuthor")->text(), QStringLiteral("作者: sharer"));
        QCOMPARE(card->findChild<QLabel *>("marketCardUpdated")->text(), QStringLiteral("更新时间: 2026-01-01 08:00:00"));
        // The title comes from the server, so it must be shown as it is and not read as rich text.
        QCOMPARE(card->findChild<QLabel *>("marketCardTitle")->textFormat(), Qt::PlainText);
        QCOMPARE(card->downloadButton()->text(), QStringLiteral("下载"));

        // Setting the text is enough to start a search; waitIdle() also covers the time before its
        // request goes out.
        p->searchField()->setText(QStringLiteral("端口"));
        waitIdle();
        QCOMPARE(page()->cards().size(), 1);

        container().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        // Counted after leaving the market, so that whatever reopening sends would show up as a
        // difference.
        const qsizetype sent = m_server->requests().size();
        p = openMarket();
        QVERIFY(p);
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requests().size(), sent);
        // The keyword and the loaded entries live in the market logic and outlast the page. The
        // new page's field is empty, while the list still shows the one result for the old
        // keyword.
        QCOMPARE(p->searchField()->text(), QString());
        QCOMPARE(market()->state->keyword.value(), QStringLiteral("端口"));
        QCOMPARE(p->cards().size(), 1);
    }

    void categoryClickSelectsAndLoads()
    {
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        QTest::mouseClick(p->categoryButtons().at(3), Qt::LeftButton); // "网络"
        waitIdle();
        // The last request is the one the click caused, since opening the market had already sent
        // one without this category.
        QCOMPARE(pageRequests().last().queryValue("classId"), QStringLiteral("3"));
        QCOMPARE(page()->cards().size(), 2);
        QVERIFY(page()->categoryButtons().at(3)->property("selected").toBool());
        // Selecting moves the mark: the button for everything, selected at the start, has to lose
        // it.
        QVERIFY(!page()->categoryButtons().at(0)->property("selected").toBool());
    }

    void progressWhileLoading()
    {
        HttpFault slow;
        // Holds the reply back long enough for the progress to be seen before the entries arrive.
        slow.delayMs = 400;
        m_server->setFault(QStringLiteral("/command/page"), slow);
        container().ensure<IndexLogic>()->navigate(QStringLiteral("/command_market"));
        QVERIFY(page());
        QVERIFY(page()->showsCentreProgress());
        waitIdle();
        QVERIFY(!page()->showsCentreProgress());
        QCOMPARE(page()->cards().size(), 5);
        // With cards already on the page a second load shows its progress at the list, and the old
        // five stay until the new three replace them.
        market()->searchCommandMarket(QStringLiteral("查看"));
        QVERIFY(page()->showsListProgress());
        QCOMPARE(page()->cards().size(), 5);
        waitIdle();
        QVERIFY(!page()->showsListProgress());
        QCOMPARE(page()->cards().size(), 3);
    }

    void hoverHighlightsTheCard()
    {
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        CommandMarketCard *card = p->cards().at(1);
        // Enter and leave are sent by hand, so the test does not depend on the real pointer. The
        // card reports to the logic's hoveredItem and is highlighted to match it.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(card, &enter);
        QVERIFY(market()->state->hoveredItem.value().has_value());
        QCOMPARE(market()->state->hoveredItem.value()->id, card->entry().id);
        QVERIFY(card->isHighlighted());
        QVERIFY(!p->cards().at(0)->isHighlighted());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(card, &leave);
        QVERIFY(!market()->state->hoveredItem.value().has_value());
        QVERIFY(!card->isHighlighted());
    }

    void cardClickOpensThePreview()
    {
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        CommandMarketCard *card = cardTitled(QStringLiteral("查看进程"));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 10));
        QWidget *preview = dialogContent("marketPreviewDialog");
        QVERIFY(preview);
        auto *editor = preview->findChild<QsciScintilla *>("marketPreviewEditor");
        QVERIFY(editor);
        // The preview shows the code with its placeholder as written, not replaced by a value.
        QCOMPARE(editor->text(), QStringLiteral("ps aux --sort=-%mem | head -n {[$行数]}"));
        QVERIFY(editor->isReadOnly());
        QVERIFY(editor->height() <= 400);
        QCOMPARE(QString::fromLatin1(editor->lexer()->language()), QStringLiteral("Bash"));
        // The content sits two widget levels below the dialog. A change in that nesting makes the
        // cast give null, which the next check reports.
        auto *box = qobject_cast<BlurredDialog *>(preview->parentWidget()->parentWidget());
        QVERIFY(box);
        QCOMPARE(box->boxColor(), QColor::fromRgba(0xFF141718));
        click(preview, "marketPreviewCloseButton");
        QTRY_VERIFY(!dialogContent("marketPreviewDialog"));
    }

    void downloadSignedIn()
    {
        signIn();
        // The same placeholder stands twice in the code, so the test can tell whether each
        // occurrence is recorded or just each name.
        const QString entryId = server().addMarketEntry(1001, 2, QStringLiteral("问候"),
                                                        QStringLiteral("{[$名字]} 你好 {[$名字]}"), QStringLiteral("两次"));
        // Listens before the market opens, so a stray toast from loading would be counted as well.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        CommandMarketCard *card = cardTitled(QStringLiteral("问候"));
        QVERIFY(card);
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        QWidget *confirm = dialogContent("marketDownloadDialog");
        QVERIFY(confirm);
        // The agreement opens over the confirmation, which stays.
        click(confirm, "marketAgreementLink");
        QWidget *agreement = dialogContent("marketAgreementDialog");
        QVERIFY(agreement);
        click(agreement, "marketAgreementCloseButton");
        QTRY_VERIFY(!dialogContent("marketAgreementDialog"));
        QVERIFY(dialogContent("marketDownloadDialog"));
        // Taken just before the confirmation, so the one request more that is checked below is the
        // reload after the download.
        const qsizetype pagesBefore = pageRequests().size();
        click(dialogContent("marketDownloadDialog"), "marketConfirmButton");

        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("下载成功"));
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("下载成功，可在快捷命令中查看"));
        // The snippet is stored asynchronously, so it is waited for and not read at once after the
        // toast.
        QTRY_COMPARE(storedSnippets().size(), 1);
        const auto snippet = storedSnippets().first();
        QCOMPARE(snippet->name, QStringLiteral("问候"));
        QCOMPARE(snippet->code, QStringLiteral("{[$名字]} 你好 {[$名字]}"));
        QCOMPARE(snippet->version, 1);
        QCOMPARE(snippet->groupId, QStringLiteral("0"));
        QVERIFY(snippet->codeParams);
        QCOMPARE(snippet->codeParams->size(), 2);
        // Offsets count characters, and the end is the first one after the placeholder. "{[$名字]}"
        // has 7 characters and so runs from 0 to 7; the 4 characters of " 你好 " follow, which puts
        // the second one at 7 + 4 = 11.
        QCOMPARE(snippet->codeParams->at(0).start, 0);
        QCOMPARE(snippet->codeParams->at(0).end, 7);
        QCOMPARE(snippet->codeParams->at(0).paramName, QStringLiteral("名字"));
        QCOMPARE(snippet->codeParams->at(1).start, 11);
        QCOMPARE(snippet->codeParams->at(1).content, QStringLiteral("{[$名字]}"));

        const auto uses = m_server->requestsTo("POST", "/command/use");
        QCOMPARE(uses.size(), 1);
        // The report ties the market entry to the id of the local snippet, so the snippet must
        // have its id before the request is built.
        QCOMPARE(uses.first().json(), (QJsonObject{{"commandId", entryId}, {"syncCommandId", snippet->id}}));
        waitIdle();
        QCOMPARE(pageRequests().size(), pagesBefore + 1);
        // The reload has brought new cards, so the earlier pointer is not used again.
        card = cardTitled(QStringLiteral("问候"));
        QVERIFY(card);
        QCOMPARE(card->downloadButton()->text(), QStringLiteral("已下载"));
        QCOMPARE(card->entry().useNum, 1);

        // "已下载" asks nothing and downloads nothing.
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        // A dialog would need turns of the event loop and a request would need to reach the
        // server; both get their chance before the test says that neither came.
        QVERIFY(passLoopTurns());
        QVERIFY(m_server->passMarker());
        QVERIFY(!dialogContent("marketDownloadDialog"));
        QCOMPARE(m_server->requestsTo("POST", "/command/use").size(), 1);
        QCOMPARE(storedSnippets().size(), 1);
    }

    // The two rows fail in different ways: the server answers with a refusal, or it closes the
    // connection before the first byte. The toast shows the server's own words in the first case
    // and a network message in the second.
    void refusedDownloadKeepsTheSnippet_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << true << QStringLiteral("命令已下架");
        QTest::newRow("no reply") << false << QStringLiteral("无法连接服务器，请检查网络后重试");
    }
    void refusedDownloadKeepsTheSnippet()
    {
        QFETCH(bool, answered);
        QFETCH(QString, text);
        signIn();
        HttpFault fault;
        if (answered)
            fault.refusal = QStringLiteral("命令已下架");
        else
            fault.closeAfterBytes = 0;
        m_server->setFault(QStringLiteral("/command/use"), fault);
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        const qsizetype pagesBefore = pageRequests().size();
        QTest::mouseClick(cardTitled(QStringLiteral("查看磁盘"))->downloadButton(), Qt::LeftButton);
        click(dialogContent("marketDownloadDialog"), "marketConfirmButton");
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("下载失败"));
        QCOMPARE(toasts.first().at(1).toString(), text);
        QCOMPARE(toasts.first().at(2).value<ToastKind>(), ToastKind::Error);
        // The snippet is there although the report to the server failed: the local copy does not
        // depend on it.
        QTRY_COMPARE(storedSnippets().size(), 1);
        QCOMPARE(storedSnippets().first()->code, QStringLiteral("df -h"));
        QVERIFY(m_server->passMarker());
        // A failed report does not reload the list, unlike a successful download.
        QCOMPARE(pageRequests().size(), pagesBefore);
    }

    void downloadSignedOut()
    {
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        QTest::mouseClick(cardTitled(QStringLiteral("查看磁盘"))->downloadButton(), Qt::LeftButton);
        // Compared without waiting: the refusal is raised within the click itself, before any
        // request or dialog.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("下载失败"));
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("你还未登录，请登录之后下载命令"));
        QVERIFY(!dialogContent("marketDownloadDialog"));
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requestsTo("POST", "/command/use").size(), 0);
        QVERIFY(storedSnippets().isEmpty());
    }

    void cancelledDownloadDoesNothing()
    {
        signIn();
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        QTest::mouseClick(cardTitled(QStringLiteral("查看磁盘"))->downloadButton(), Qt::LeftButton);
        click(dialogContent("marketDownloadDialog"), "marketCancelButton");
        QTRY_VERIFY(!dialogContent("marketDownloadDialog"));
        // Waits for requests already under way, so that the zero below also covers one sent at the
        // moment of cancelling.
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requestsTo("POST", "/command/use").size(), 0);
        QVERIFY(storedSnippets().isEmpty());
    }

    void removalOfOwnEntries()
    {
        signIn();
        // The id holds a slash and a question mark on purpose. Unescaped in the path, the slash
        // would start a new segment and the question mark a query.
        server().addMarketEntry(m_userId, 2, QStringLiteral("我的命令"), QStringLiteral("uptime"), QString(),
                                QStringLiteral("a/b?c"));
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        QCOMPARE(p->cards().size(), 6);
        // Compares two truth values for each card, so it fails both when the own entry lacks the
        // button and when another entry has one.
        for (CommandMarketCard *card : p->cards())
            QCOMPARE(card->removeButton() != nullptr, card->entry().title == QStringLiteral("我的命令"));

        // Refused: nothing shown, nothing reloaded. The refusal comes before the server's
        // own handling, so the entry stays on the market.
        m_server->setHandler([this](const HttpRequestSeen &r) {
            if (r.target.startsWith("/command/delete/"))
                return HttpCannedReply::envelope(false, QJsonValue(), QStringLiteral("不允许"), QStringLiteral("500"));
            if (auto answer = server().answer(r))
                return *answer;
            HttpCannedReply notFound;
            notFound.status = 404;
            return notFound;
        });
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        const qsizetype pagesBefore = pageRequests().size();
        QTest::mouseClick(cardTitled(QStringLiteral("我的命令"))->removeButton(), Qt::LeftButton);
        click(dialogContent("marketRemoveDialog"), "marketConfirmButton");
        // The request has to arrive before the checks that nothing followed it; without this wait
        // they would pass too early.
        QTRY_COMPARE(deleteRequests().size(), 1);
        QVERIFY(m_server->passMarker());
        QCOMPARE(pageRequests().size(), pagesBefore);
        QCOMPARE(toasts.size(), 0);
        QCOMPARE(page()->cards().size(), 6);

        // An empty handler gives the requests back to the account server, so the same removal now
        // goes through.
        m_server->setHandler({});
        QTest::mouseClick(cardTitled(QStringLiteral("我的命令"))->removeButton(), Qt::LeftButton);
        click(dialogContent("marketRemoveDialog"), "marketConfirmButton");
        // Two in all: the refused request is still in the list of those seen.
        QTRY_COMPARE(deleteRequests().size(), 2);
        // A removal that went through asks for the page again once, where the refused one did not.
        QTRY_COMPARE(pageRequests().size(), pagesBefore + 1);
        waitIdle();
        const auto deletes = deleteRequests();
        QCOMPARE(deletes.size(), 2);
        // The slash became %2F and the question mark %3F, so the whole id stays one path segment.
        QCOMPARE(deletes.last().target, QByteArray("/command/delete/a%2Fb%3Fc"));
        QCOMPARE(deletes.last().body, QByteArray());
        QCOMPARE(page()->cards().size(), 5);
        QVERIFY(!cardTitled(QStringLiteral("我的命令")));
    }

    void pagerFollowsTheTotal()
    {
        // With the five entries already there this makes 65. Four pages with five cards on the
        // last one means 20 a page: 3 * 20 + 5 = 65.
        for (int i = 0; i < 60; ++i)
            server().addMarketEntry(1001, 4, QStringLiteral("批量 %1").arg(i), QStringLiteral("true"));
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        QStringList shown;
        // Pager items are plain widgets of possibly different classes, so the text is read as a
        // property and not through a cast.
        for (QWidget *w : p->pagerItems())
            shown.append(w->property("text").toString());
        QCOMPARE(shown, QStringList({"1", "2", "3", "4"}));
        // The fourth item is page 4 here, since four pages are shown without dots.
        QTest::mouseClick(qobject_cast<QPushButton *>(p->pagerItems().at(3)), Qt::LeftButton);
        waitIdle();
        QCOMPARE(pageRequests().last().queryValue("current"), QStringLiteral("4"));
        QCOMPARE(page()->cards().size(), 5);
        QVERIFY(page()->pagerItems().at(3)->property("selected").toBool());
    }

    // Without an account server, or with one that refuses connections, the market's body
    // says which instead of standing empty like a market without entries.
    void unansweredMarketSaysWhy_data()
    {
        test::addUnansweredServerRows();
    }
    void unansweredMarketSaysWhy()
    {
        QFETCH(bool, configured);
        resetHttpService();
        QVERIFY(test::pointAtUnansweredServer(configured));
        makeHttpService();
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        auto *line = p->findChild<QLabel *>("commandMarketProblem");
        QVERIFY(line);
        const QString expected = configured ? HttpService::noAnswerText() : HttpService::noServerText();
        // The wait is long because a refused connection may take several attempts to be given up.
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), expected, 60000);
        // The text alone would not do: the label exists all the time, also while it is hidden.
        QVERIFY(line->isVisible());
        QVERIFY(p->cards().isEmpty());
        QVERIFY(!expected.contains(QStringLiteral("暂无")));
    }

    // The line goes once a page comes.
    void theProblemLineGoesWithTheNextPage()
    {
        server().addMarketEntry(m_userId, 2, QStringLiteral("磁盘"), QStringLiteral("df -h"));
        // Closing before the first byte leaves the page request without an answer, so the problem
        // line appears first.
        m_server->setFault("/command/page", HttpFault{.closeAfterBytes = 0, .times = 2});
        CommandMarketPage *p = openMarket();
        QVERIFY(p);
        auto *line = p->findChild<QLabel *>("commandMarketProblem");
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), HttpService::noAnswerText(), 60000);
        m_server->clearFaults();
        // An empty keyword asks for the unfiltered list again, which is the new load that now
        // succeeds.
        market()->searchCommandMarket(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!p->cards().isEmpty(), 60000);
        // Both sides are checked: the logic has dropped the problem, and the label that showed it
        // is hidden.
        QCOMPARE(market()->state->problem.value(), QString());
        QVERIFY(!line->isVisible());
    }
};

QTEST_MAIN(TestCommandMarketPage)
#include "tst_commandmarketpage.moc"
