#include "view/desktop/term/TermTestFixture.h"
#include "core/http/HttpService.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "platform/terminal/TerminalController.h"
#include "view/desktop/ai/AiPage.h"
#include "view/desktop/ai/AiPanel.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/menu/MenuPage.h"
#include "view/desktop/term/intent/ShortcutIntents.h"
#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// The road from a terminal on the local sshd to the chat: "问问小T助手" sends the tab's
// selection, or "你好" without one, and the panel opens 100 ms later.
class TestAiChatFromTerminal : public QObject {
    Q_OBJECT

    TermTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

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

    void cleanup()
    {
        // Taken down from user to provider: first the fixture, then the HTTP service, then the
        // server it talks to.
        m_fixture.stop();
        resetHttpService();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void askSendsTheSelectionOrHello()
    {
        // Declared first so that the sshd outlives the tab, which is closed at the end of the
        // test.
        SshdPeer peer;
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        auto *menu = new MenuPage;
        auto *index = new IndexPage(menu, m_fixture.window);
        index->setGeometry(m_fixture.window->rect());
        index->show();
        QTRY_VERIFY(menu->aiPanel());
        auto *chat = qobject_cast<AiPage *>(menu->aiPanel()->chat());
        QVERIFY(chat);

        const auto host = m_fixture.addHost(peer);
        QVERIFY(host);
        const auto tab = m_fixture.open(host);
        QVERIFY(tab);
        QVERIFY(waitForPrompt(*tab));
        // The shell works out the sum, so the echoed command still reads $((40+2)) and only the
        // real output matches disk-full-42.
        typeLine(*tab, QStringLiteral("echo disk-full-$((40+2))"));
        QVERIFY(waitForLine(*tab, QStringLiteral("disk-full-42")));
        const QStringList lines = terminalLines(*tab);
        const int line = int(lines.indexOf(QStringLiteral("disk-full-42")));
        QVERIFY(line >= 0);
        // The end column is exclusive: disk-full-42 has 12 characters, in columns 0 to 11.
        tab->terminalController()->setSelection(TerminalRange{{line, 0}, {line, 12}});

        auto *view = new TerminalView(m_fixture.window);
        view->setAutoResize(false);
        view->setTerminal(tab->terminal(), tab->terminalController());
        TermActions *actions = TermActions::install(view, tab);
        QElapsedTimer clock;
        clock.start();
        actions->run(AiIntent{});
        // Checked right after run(), so the panel must not open within the call itself.
        QCOMPARE(menu->aiPanelHeight(), 0.0);
        QTRY_COMPARE(m_server->accountServer().aiQuestions(), QStringList{QStringLiteral("disk-full-42")});
        // The open panel takes 94% of the 800 pixel high window, which is 752.
        QTRY_COMPARE_WITH_TIMEOUT(menu->aiPanelHeight(), 0.94 * 800, 1000);
        QVERIFY(clock.elapsed() >= 100);
        QCOMPARE(chat->messages().at(1).message, QStringLiteral("disk-full-42"));

        tab->terminalController()->clearSelection();
        TermActions::install(view, tab)->run(AiIntent{});
        QTRY_COMPARE(m_server->accountServer().aiQuestions(),
                     (QStringList{QStringLiteral("disk-full-42"), QStringLiteral("你好")}));
        // One message stands before the first question, and each question adds itself and an
        // answer: 1 + 2 + 2 = 5. The questions are therefore at 1 and 3.
        QTRY_COMPARE(chat->messages().size(), 5);
        QCOMPARE(chat->messages().at(3).message, QStringLiteral("你好"));

        // The view goes before the tab whose terminal it shows, and both before cleanup() stops
        // the fixture.
        delete view;
        m_fixture.term->closeTerm(tab->tabKey);
        delete index;
    }
};

QTEST_MAIN(TestAiChatFromTerminal)
#include "tst_aichatfromterminal.moc"
