#include "core/logic/LogicTestFixture.h"
#include "core/http/HttpService.h"
#include "core/logic/ai/AiLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "platform/sse/EventStreamClient.h"
#include "view/common/AppContext.h"
#include "view/desktop/ai/AiBubble.h"
#include "view/desktop/ai/AiPage.h"
#include "view/desktop/ai/AiPanel.h"
#include "support/TestSupport.h"
#include "support/UnansweredServer.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tavrix::test::HttpCannedReply)

// Takes every URL the desktop would open, instead of the desktop.
class AiPageUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestAiPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    AiPage *m_page = nullptr;

    using Messages = QList<QPair<QString, QString>>;
    Messages messages() const
    {
        Messages out;
        for (const AiPage::Message &m : m_page->messages())
            out.append({m.role, m.message});
        return out;
    }
    QList<HttpRequestSeen> aiRequests() const { return m_server->requestsTo("POST", QStringLiteral("/ai")); }

    // Every answer's stream has ended and let go of its retry timer, and what was sent
    // before has come in by the stand-in's own request.
    bool streamsEnded()
    {
        return QTest::qWaitFor([&] { return m_page->client()->findChildren<EventStream *>().isEmpty(); }, 60000)
            && m_server->passMarker();
    }

    void type(const QString &text)
    {
        m_page->inputField()->setFocus();
        m_page->inputField()->setText(text);
        QTest::keyClick(m_page->inputField(), Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        m_server->accountServer();
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        m_page = new AiPage(m_window.get());
        m_page->setGeometry(1300 - 380, 60, 380, 700);
        m_page->client()->setRetryDelay(100ms);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        m_page = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void freshChatShowsTheWelcomeAloneAndNeverSendsIt()
    {
        QCOMPARE(messages(), (Messages{{"ai", AiPage::welcomeText()}}));
        QCOMPARE(m_page->bubbles().size(), 1);
        QVERIFY(!m_page->bubbles().first()->isQuestion());
        QCOMPARE(m_page->bubbles().first()->textView()->toPlainText(), AiPage::welcomeText());
        QCOMPARE(m_page->inputField()->placeholderText(), QStringLiteral("请输入您的问题"));
        QCOMPARE(m_page->inputField()->height(), 45);
        QVERIFY(m_server->passMarker());
        QVERIFY(m_server->requests().isEmpty());
    }

    void blanksOnlyDoNothing()
    {
        type(QStringLiteral("   "));
        QCOMPARE(m_page->inputField()->text(), QStringLiteral("   "));
        type(QString());
        QVERIFY(m_server->passMarker());
        QCOMPARE(messages().size(), 1);
        QVERIFY(m_server->requests().isEmpty());
    }

    // Typed text goes out as typed; the request is the chat's own (no token even when
    // signed in) and holds the question alone.
    void questionIsSentUntrimmedWithoutToken()
    {
        auto &account = m_server->accountServer();
        const qint64 id = account.addAccount(QStringLiteral("钱七"), QStringLiteral("pw"), QStringLiteral("qian@127.0.0.1"));
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(id);
        user->name = QStringLiteral("钱七");
        user->token = account.signIn(id);
        user->status = 1;
        TVX_OK(ServiceContainer::instance().ensure<UserServiceLogic>()->addUser(user));

        type(QStringLiteral(" hi "));
        QCOMPARE(m_page->inputField()->text(), QString());
        QCOMPARE(messages(), (Messages{{"ai", AiPage::welcomeText()}, {"user", " hi "}, {"ai", ""}}));
        QTRY_COMPARE(messages().last().second, QStringLiteral(" 你好"));
        const auto requests = aiRequests();
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests.first().hasHeader("itoken"));
        QCOMPARE(requests.first().header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(requests.first().json(), (QJsonObject{{"question", " hi "}}));
        QCOMPARE(m_page->bubbles().size(), 3);
        QVERIFY(m_page->bubbles().at(1)->isQuestion());
        QCOMPARE(m_page->bubbles().at(2)->textView()->toPlainText(), QStringLiteral("你好"));
    }

    // The answer grows while it streams; two data lines of one event are joined.
    void answerGrowsAsTheStreamComes()
    {
        m_server->accountServer().scriptAi({{0, QByteArray("data:第一段\n\n")},
                                            {1500, QByteArray("data:第二\ndata:段\n\n")}});
        type(QStringLiteral("问"));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->bubbles().last()->markdown(), QStringLiteral("第一段"), 1200);
        QTRY_COMPARE_WITH_TIMEOUT(messages().last().second, QStringLiteral("第一段第二段\n"), 4000);
    }

    // Each answer streams into its own bubble, also while an earlier one is still coming.
    void secondQuestionGetsItsOwnAnswer()
    {
        auto &account = m_server->accountServer();
        account.scriptAi({{0, QByteArray("data:A1\n\n")}, {900, QByteArray("data:A2\n\n")}});
        account.scriptAi({{0, QByteArray("data:B1\n\n")}, {900, QByteArray("data:B2\n\n")}});
        type(QStringLiteral("q1"));
        QTRY_COMPARE(messages().last().second, QStringLiteral("A1"));
        type(QStringLiteral("q2"));
        QTRY_COMPARE(messages().last().second, QStringLiteral("B1"));
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 5, 100);
        QTRY_COMPARE_WITH_TIMEOUT(messages(),
                                  (Messages{{"ai", AiPage::welcomeText()}, {"user", "q1"}, {"ai", "A1A2"}, {"user", "q2"}, {"ai", "B1B2"}}),
                                  4000);
        QCOMPARE(account.aiQuestions(), (QStringList{"q1", "q2"}));
    }

    // A cut after the first piece keeps that piece and asks nothing again.
    void cutAnswerKeepsItsText()
    {
        m_server->accountServer().scriptAi({{0, QByteArray("data:半截\n\n")}, {100, QByteArray("data:丢")}}, true);
        // A second asking, were there one, would go out at once.
        m_page->client()->setRetryDelay(0ms);
        type(QStringLiteral("q"));
        QTRY_COMPARE(messages().last().second, QStringLiteral("半截"));
        QVERIFY(streamsEnded());
        QCOMPARE(messages().last().second, QStringLiteral("半截"));
        QCOMPARE(aiRequests().size(), 1);
    }

    // An answer whose line or event never ends stops at the reader's caps (lowered here):
    // the bubble keeps what arrived and says, in our own words, that the rest was cut off.
    void answerPastTheCapsIsCutOffAndKept_data()
    {
        QTest::addColumn<HttpCannedReply>("reply");
        const QByteArray type("text/event-stream");
        QTest::newRow("endless line") << HttpCannedReply::endlessBody("data:已到的部分\n\ndata:", "x", type);
        QTest::newRow("huge event")
            << HttpCannedReply::endlessBody("data:已到的部分\n\n", "data:" + QByteArray(100, 'y') + "\n", type);
        QTest::newRow("inside a code block")
            << HttpCannedReply::endlessBody("data:```\ndata:\n\ndata:已到的部分\n\ndata:", "x", type);
    }
    void answerPastTheCapsIsCutOffAndKept()
    {
        QFETCH(HttpCannedReply, reply);
        m_server->setReply("POST", QStringLiteral("/ai"), reply);
        m_page->client()->setReaderLimits({16 * 1024, 64 * 1024});
        m_page->client()->setRetryDelay(0ms);
        type(QStringLiteral("q"));
        // Only a hang is caught here.
        QTRY_VERIFY_WITH_TIMEOUT(messages().last().second.endsWith(AiPage::cutOffText()), 120000);
        const QString answer = messages().last().second;
        QVERIFY2(answer.contains(QStringLiteral("已到的部分")), qPrintable(answer));
        QVERIFY(!answer.contains(u'x') && !answer.contains(u'y'));
        // The line is text of its own, not code.
        const QString shown = m_page->bubbles().last()->textView()->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("已到的部分")), qPrintable(shown));
        QVERIFY2(shown.endsWith(AiPage::cutOffText()), qPrintable(shown));
        const QTextBlock last = m_page->bubbles().last()->textView()->document()->lastBlock();
        QVERIFY(!last.blockFormat().hasProperty(QTextFormat::BlockCodeFence));
        QVERIFY(streamsEnded());
        QCOMPARE(aiRequests().size(), 1);
    }

    // Without an account server the answer says so at once; with one that refuses
    // connections it says that it did not answer. Never an empty bubble.
    void noServerOrNoAnswerIsSaid_data()
    {
        test::addUnansweredServerRows();
    }
    void noServerOrNoAnswerIsSaid()
    {
        QFETCH(bool, configured);
        resetHttpService();
        QVERIFY(test::pointAtUnansweredServer(configured));
        makeHttpService();
        type(QStringLiteral("有人吗"));
        const QString expected = configured ? HttpService::noAnswerText() : HttpService::noServerText();
        QTRY_COMPARE_WITH_TIMEOUT(messages().last().second, expected, 60000);
        QCOMPARE(m_page->bubbles().last()->textView()->toPlainText(), expected);
        QVERIFY(!expected.contains(QStringLiteral("暂无")));
        QVERIFY(aiRequests().isEmpty());
    }

    // A question handed over through the AI state (from a terminal) is sent as it is.
    void questionFromTheAiStateIsSent()
    {
        ServiceContainer::instance().ensure<AiLogic>()->ask(QStringLiteral("磁盘满了怎么办"));
        QCOMPARE(messages().at(1), (QPair<QString, QString>{"user", QStringLiteral("磁盘满了怎么办")}));
        QTRY_COMPARE(m_server->accountServer().aiQuestions(), QStringList{QStringLiteral("磁盘满了怎么办")});
        QTRY_COMPARE(messages().last().second, QStringLiteral(" 你好"));
    }

    // The panel holds the chat; closing and opening it keeps the conversation.
    void conversationSurvivesClosingThePanel()
    {
        auto height = std::make_shared<Observable<double>>(0.0);
        auto *panel = new AiPanel(m_window.get(), height, [height] { height->set(0.0); });
        auto *chat = qobject_cast<AiPage *>(panel->chat());
        QVERIFY(chat);
        height->set(700.0);
        QTRY_COMPARE(panel->panelHeight(), 700);
        chat->sendMessage(QStringLiteral("留下"));
        QTRY_COMPARE(chat->messages().last().message, QStringLiteral(" 你好"));
        panel->closeButton()->click();
        QTRY_COMPARE(panel->panelHeight(), 0);
        height->set(700.0);
        QTRY_COMPARE(panel->panelHeight(), 700);
        QCOMPARE(qobject_cast<AiPage *>(panel->chat()), chat);
        QCOMPARE(chat->messages().size(), 3);
        QCOMPARE(chat->messages().at(1).message, QStringLiteral("留下"));
        QCOMPARE(chat->messages().at(2).message, QStringLiteral(" 你好"));
    }

    // Links in an answer are shown, and a click on one opens nothing.
    void linkClickOpensNothing()
    {
        AiPageUrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        m_server->accountServer().scriptAi({{0, QByteArray("data:[打开这里](https://127.0.0.1:9/x)\n\n")}});
        type(QStringLiteral("链接"));
        QTRY_COMPARE(messages().last().second, QStringLiteral("[打开这里](https://127.0.0.1:9/x)"));
        QTextEdit *view = m_page->bubbles().last()->textView();
        QTRY_COMPARE(view->toPlainText(), QStringLiteral("打开这里"));
        QTextCursor cursor(view->document());
        cursor.setPosition(2);
        const QPoint onLink = view->cursorRect(cursor).center();
        QVERIFY(!view->anchorAt(onLink).isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onLink);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onLink);
        // An opening the clicks had queued has run by then.
        QVERIFY(passLoopTurns());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(view->isReadOnly());
        QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!(view->textInteractionFlags() & Qt::LinksAccessibleByMouse));
    }

    // GitHub Markdown: a table and a list become structure, code is monospace at 1.2 times
    // the body size; raw HTML stays text.
    void answerIsRenderedAsMarkdown()
    {
        AiBubble *bubble = m_page->bubbles().first();
        bubble->setMarkdown(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two\n\nrun `ls`\n\n```\ndf -h\n```\n\n<b>bold</b>"));
        QTextDocument *doc = bubble->textView()->document();
        const QString plain = doc->toPlainText();
        QVERIFY2(!plain.contains(u'|'), qPrintable(plain));
        QVERIFY(plain.contains(QStringLiteral("<b>bold</b>")));
        bool sawList = false;
        bool sawTable = false;
        qreal body = bubble->font().pointSizeF();
        QList<qreal> codeSizes;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            sawList = sawList || block.textList();
            QTextCursor c(block);
            sawTable = sawTable || c.currentTable();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.text() == QStringLiteral("ls") || f.text() == QStringLiteral("df -h"))
                    codeSizes.append(f.charFormat().fontPointSize());
            }
        }
        QVERIFY(sawList);
        QVERIFY(sawTable);
        QCOMPARE(codeSizes.size(), 2);
        for (const qreal size : std::as_const(codeSizes))
            QVERIFY2(qAbs(size - body * AiBubble::CodeScale) < 0.01, qPrintable(QString::number(size)));
    }

    // A long answer wraps inside its bubble: never wider than 70 % of the window nor the
    // panel; a short question keeps a small bubble on the right.
    void bubblesStayWithinTheirWidth()
    {
        m_server->accountServer().scriptAi({{0, QByteArray("data:") + QByteArray("很长的回答").repeated(40) + "\n\n"}});
        type(QStringLiteral("短"));
        QTRY_VERIFY(!messages().last().second.isEmpty());
        AiBubble *answer = m_page->bubbles().last();
        AiBubble *question = m_page->bubbles().at(1);
        // Laid out around its wrapped text.
        QTRY_VERIFY(answer->height() > 3 * answer->fontMetrics().height());
        QVERIFY(answer->width() <= m_page->messageList()->viewport()->width());
        QVERIFY(answer->width() <= int(m_window->width() * 0.7));
        QVERIFY(answer->height() > 3 * answer->fontMetrics().height());
        QVERIFY(question->width() < 80);
        const QPoint questionLeft = question->mapTo(m_page, QPoint(0, 0));
        const QPoint answerLeft = answer->mapTo(m_page, QPoint(0, 0));
        QVERIFY(questionLeft.x() > m_page->width() / 2);
        QVERIFY(answerLeft.x() < 30);
    }

    // After the answer comes in, the list scrolls to its end.
    void listScrollsToTheEnd()
    {
        for (int i = 0; i < 6; ++i)
            m_server->accountServer().scriptAi({{0, QByteArray("data:") + QByteArray("一行字").repeated(30) + "\n\n"}});
        for (int i = 0; i < 6; ++i) {
            type(QStringLiteral("问题 %1").arg(i));
            QTRY_VERIFY_WITH_TIMEOUT(!messages().last().second.isEmpty(), 30000);
        }
        // The list lays its rows out after they arrive: waited for, not assumed.
        QScrollBar *bar = m_page->messageList()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 30000);
    }
};

QTEST_MAIN(TestAiPage)
#include "tst_aipage.moc"
