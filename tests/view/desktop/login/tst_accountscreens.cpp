/*
 * Runs the register, password and e-mail screens of the login page against a local HTTP server,
 * and checks button texts, field messages, toasts and the requests that arrived. init() builds
 * server, HTTP service, window and index page anew for each test, and cleanup() takes them down,
 * window first. The helpers find widgets by object name and type and click as a user would.
 * Countdowns do not follow the clock: a factory hands each one a HandTicker, which is noted in
 * m_tickers and moves only when a test ticks it.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/login/AccountField.h"
#include "view/desktop/login/EmailCodeButton.h"
#include "view/desktop/login/LoginLogic.h"
#include "view/desktop/login/LoginPage.h"
#include "view/desktop/login/screens/Register.h"
#include "view/desktop/login/screens/UpdateEmail.h"
#include "view/desktop/login/screens/UpdatePwd.h"
#include "support/UnansweredServer.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <QTcpServer>

using namespace tavrix;
using namespace tavrix::test;

// A tick source the test ticks by hand.
class HandTicker : public CountdownTicker {
public:
    using CountdownTicker::CountdownTicker;
    // Starting and stopping only flip the flag. No timer stands behind it, so a countdown of 120
    // takes no real time and cannot move between two checks.
    void start() override { active = true; }
    void stop() override { active = false; }
    bool active = false;
};

// Everything a test touches hangs on the members below, which init() fills and cleanup() empties,
// so no test sees the server, window or tickers of another.
class TestAccountScreens : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    // Owns the whole widget tree, the index page included. Resetting it is what destroys the
    // screens and their buttons.
    std::unique_ptr<QWidget> m_window;
    // Borrowed from m_window, so it dangles as soon as the window is reset and has to be nulled
    // with it.
    IndexPage *m_index = nullptr;
    // The tickers belong to their parents. The QPointers turn null when a ticker is deleted, which
    // lets a test ask whether any is left.
    QList<QPointer<HandTicker>> m_tickers;

    static ServiceContainer &container() { return ServiceContainer::instance(); }
    // Null when another page is showing, as right after a sign-in. open() uses the result
    // unchecked, so the login page has to be up before it is called.
    LoginPage *page() const { return qobject_cast<LoginPage *>(m_index->currentPage()); }
    // Refers into m_server, so it is good only between init() and cleanup().
    AccountServer &server() { return m_server->accountServer(); }

    // Navigating makes a new login page even when one is showing, so screens pushed on the old
    // page are gone and pointers to them are no longer usable. The new page is there on return,
    // without waiting.
    LoginPage *showLogin()
    {
        container().ensure<MenuLogic>()->selectMenu(QStringLiteral("login"));
        container().ensure<IndexLogic>()->navigate(QStringLiteral("/login"));
        return page();
    }
    // Pushes the screen directly instead of through the login page's buttons, so a test reaches
    // its form in one step. The pointer is good while the screen stays open.
    template<typename Screen>
    Screen *open()
    {
        auto *screen = new Screen;
        page()->push(screen);
        return screen;
    }
    // Replaces what the field held, then sends one key event per character, so that whatever
    // listens to typing is exercised as well. An empty text just leaves the field empty. A missing
    // field fails the test but returns only from this helper.
    static void type(QWidget *scope, const QString &fieldName, const QString &text)
    {
        auto *field = scope->findChild<AccountField *>(fieldName);
        QVERIFY2(field, qPrintable(fieldName));
        field->edit()->clear();
        QTest::keyClicks(field->edit(), text);
    }
    // The text shown under a field, empty when there is none. The field has to exist in the scope.
    static QString messageOf(QWidget *scope, const QString &fieldName)
    {
        return scope->findChild<AccountField *>(fieldName)->message();
    }
    // A real mouse click, which a disabled button does not act on, so it also tests whether the
    // button could be pressed.
    static void click(QWidget *scope, const QString &buttonName)
    {
        auto *button = scope->findChild<QPushButton *>(buttonName);
        QVERIFY2(button, qPrintable(buttonName));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The e-mail screen has two such buttons. The default name is the one for the current address;
    // "newCodeButton" is the one for the new address.
    static EmailCodeButton *codeButton(QWidget *scope, const QString &name = QStringLiteral("codeButton"))
    {
        return scope->findChild<EmailCodeButton *>(name);
    }
    // One tick of the button's running countdown; false when it has none.
    static bool tick(EmailCodeButton *button)
    {
        auto *ticker = button->findChild<HandTicker *>();
        // A stopped ticker is never made to tick, since a stopped timer would not fire either.
        // Callers wrap the result in QVERIFY, so a countdown that ended too early fails there.
        if (!ticker || !ticker->active)
            return false;
        Q_EMIT ticker->ticked();
        return true;
    }
    // Counts over all the buttons made in this test. A deleted ticker is a null pointer here and
    // counts as 0, just like a stopped one.
    int activeTickers() const
    {
        int n = 0;
        for (const auto &t : m_tickers)
            n += t && t->active ? 1 : 0;
        return n;
    }
    // Signs in on the login page as a user would; true once the host list shows.
    bool signIn(const QString &name, const QString &pwd)
    {
        // Starts from a fresh login page, so nothing typed or pushed earlier gets in the way.
        LoginPage *p = showLogin();
        type(p, "nameField", name);
        type(p, "passwordField", pwd);
        // Set directly rather than clicked, so the box ends up ticked whatever its state was.
        p->findChild<QCheckBox *>("agreementBox")->setChecked(true);
        click(p, "loginButton");
        // Only a hang bound: every caller expects the sign-in to succeed.
        const bool in = QTest::qWaitFor(
            [this] { return m_index->currentPage()->objectName() == QLatin1String("hostsPage"); }, 20000);
        if (in) {
            // Signed out again, so that the next form starts from the login page.
            auto users = container().ensure<UserServiceLogic>();
            (void)QCoro::waitFor(users->deleteUser(users->state->user.value()));
            // The deletion has been waited for, so the login page comes back with nobody signed
            // in. Callers can go on with page() and open() at once.
            showLogin();
        }
        return in;
    }
    static QByteArray body(const HttpService::JsonFields &fields) { return HttpService::orderedJson(fields); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // Routes and the ticker factory are set once for the whole run; the parts that hold state
        // are rebuilt in init().
        LoginPage::registerRoute();
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
            auto *w = new QLabel(QStringLiteral("hosts"));
            w->setObjectName(QStringLiteral("hostsPage"));
            return w;
        });
        // The factory keeps a pointer to this test object, which lives for the whole run. The
        // parent it is given owns the ticker, and the list only watches it.
        EmailCodeButton::setTickerFactory([this](QObject *parent) {
            auto *ticker = new HandTicker(parent);
            m_tickers.append(ticker);
            return ticker;
        });
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        // The one account known from the start. The tests for the password and e-mail screens type
        // its address.
        server().addAccount(QStringLiteral("li"), QStringLiteral("old"), QStringLiteral("li@127.0.0.1"));
        // Set before makeHttpService(), so the service is made with the address of this test's own
        // server.
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        // The window takes the index page as its child and with it the duty to delete it.
        m_index = new IndexPage(new QLabel(QStringLiteral("menu")), m_window.get());
        m_index->resize(1300, 800);
        m_window->show();
        QVERIFY(showLogin());
        // Drops what is left of the previous test's tickers, so that an empty list later means
        // that this test made none.
        m_tickers.clear();
    }

    // The order matters: the screens go while the HTTP service still exists, then the service, and
    // the server last, so nothing is asked of a part that is already gone. m_index went with the
    // window.
    void cleanup()
    {
        m_window.reset();
        m_index = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void aFirstCountdownRuns120ThenLaterOnes60()
    {
        auto *screen = open<Register>();
        EmailCodeButton *button = codeButton(screen);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        type(screen, "emailField", "li@127.0.0.1");
        click(screen, "codeButton");
        // From the press: disabled, showing 120, before any reply.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("120 秒后重试"));
        // Disabled and counting are two stages: the press disables the button at once, while
        // counting() becomes true only later, so ticking has to wait for it.
        QTRY_VERIFY(button->counting());
        QCOMPARE(button->text(), QStringLiteral("120 秒后重试"));
        QCOMPARE(m_server->requestsTo("GET", "/user/email-code").size(), 1);
        // Each tick is checked by its text: 120 ticks show 119 down to 0. The button stays
        // disabled even at 0.
        for (int expected = 119; expected >= 0; --expected) {
            QVERIFY(tick(button));
            QCOMPARE(button->text(), QString::number(expected) + QStringLiteral(" 秒后重试"));
            QVERIFY(!button->isEnabled());
        }
        // It takes one tick more than the starting number, because 0 is shown for a full tick
        // before the button is ready again.
        QVERIFY(tick(button)); // the 121st
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        QVERIFY(!button->counting());
        QCOMPARE(activeTickers(), 0);

        // The same button again: its first full countdown has been used, so this one starts at 60.
        click(screen, "codeButton");
        QCOMPARE(button->text(), QStringLiteral("60 秒后重试"));
        QTRY_VERIFY(button->counting());
        QVERIFY(tick(button));
        QCOMPARE(button->text(), QStringLiteral("59 秒后重试"));
        // One request for each press, and none from the ticks in between.
        QCOMPARE(m_server->requestsTo("GET", "/user/email-code").size(), 2);
    }

    // The rows cover a reply that refuses, no reply at all, and an address that is never sent. The
    // last column is 1 when a request must have reached the server and 0 when none may.
    void aFailedRequestLeavesTheButtonReady_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("fault"); // 0 none, 1 refusal, 2 no reply
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::newRow("refused") << "li@127.0.0.1" << 1 << "发送太频繁" << 1;
        QTest::newRow("no reply") << "li@127.0.0.1" << 2 << HttpService::noAnswerText() << 1;
        QTest::newRow("empty address") << "" << 0 << "请输入邮箱" << 0;
    }
    void aFailedRequestLeavesTheButtonReady()
    {
        QFETCH(QString, email);
        QFETCH(int, fault);
        QFETCH(QString, text);
        QFETCH(int, requests);
        // The refusal is set for one request, so only the first press is turned down.
        if (fault == 1)
            m_server->setFault("/user/email-code", HttpFault{.refusal = QStringLiteral("发送太频繁"), .times = 1});
        // The connection closes before a single byte of the reply, and the fault has no count, so
        // a repeated request meets it too.
        if (fault == 2)
            m_server->setFault("/user/email-code", HttpFault{.closeAfterBytes = 0});
        auto *screen = open<Register>();
        EmailCodeButton *button = codeButton(screen);
        type(screen, "emailField", email);
        // The toast's arguments are checked in order below: title, text, kind and how long it
        // shows in milliseconds.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(screen, "codeButton");
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("获取失败"));
        QCOMPARE(toasts[0][1].toString(), text);
        QCOMPARE(toasts[0][2].value<ToastKind>(), ToastKind::Error);
        QCOMPARE(toasts[0][3].toInt(), 3000);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        // A failed request does not use up the long first countdown: the button still stands at
        // 120, not at 60.
        QCOMPARE(button->secondsLeft(), 120);
        QVERIFY(!button->counting());
        // The network layer may try a GET once more after a dropped connection.
        QCOMPARE(std::min<qsizetype>(m_server->requestsTo("GET", "/user/email-code").size(), 1), requests);
        // The field checks do not run for a code.
        QCOMPARE(messageOf(screen, "emailField"), QString());
        // Without an address a second press would only fail again, so that row ends here.
        if (email.isEmpty())
            return;
        // The "no reply" fault would go on for ever, so it has to be lifted before the press that
        // must succeed.
        m_server->clearFaults();
        click(screen, "codeButton");
        QCOMPARE(button->text(), QStringLiteral("120 秒后重试"));
        QTRY_VERIFY(button->counting());
    }

    void closingDuringACountdownStopsEveryTick()
    {
        auto *screen = open<UpdateEmail>();
        type(screen, "emailField", "li@127.0.0.1");
        type(screen, "newEmailField", "new@127.0.0.1");
        click(screen, "codeButton");
        click(screen, "newCodeButton");
        // Both countdowns have to be running before the screen closes, otherwise there would be
        // nothing to stop.
        QTRY_COMPARE(activeTickers(), 2);
        QVERIFY(tick(codeButton(screen)));
        click(screen, "backToLoginButton");
        QVERIFY(!page()->topScreen());
        // Checked without waiting: the tickers must be idle the moment the screen is closed, not
        // when it is finally deleted.
        QCOMPARE(activeTickers(), 0);
        // The deletion itself may come a little later, so this one is waited for. It holds once no
        // QPointer in the list points to anything.
        QTRY_VERIFY(std::none_of(m_tickers.cbegin(), m_tickers.cend(), [](const auto &t) { return !t.isNull(); }));

        // A new screen carries nothing over: both buttons are ready, and the first press counts
        // from 120 again although the closed screen had started counting.
        auto *again = open<UpdateEmail>();
        QCOMPARE(codeButton(again)->text(), QStringLiteral("获取验证码"));
        QCOMPARE(codeButton(again, "newCodeButton")->text(), QStringLiteral("获取验证码"));
        type(again, "emailField", "li@127.0.0.1");
        click(again, "codeButton");
        QCOMPARE(codeButton(again)->text(), QStringLiteral("120 秒后重试"));
    }

    void aLateReplyStartsNoCountdown()
    {
        // The delay makes sure that the reply comes after the screen has been closed.
        m_server->setFault("/user/email-code", HttpFault{.delayMs = 500});
        auto *screen = open<UpdatePwd>();
        type(screen, "emailField", "li@127.0.0.1");
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(screen, "codeButton");
        QVERIFY(!codeButton(screen)->isEnabled());
        click(screen, "backToLoginButton");
        // The request must have arrived. Otherwise the silence checked below would prove nothing.
        QTRY_COMPARE(m_server->requestsTo("GET", "/user/email-code").size(), 1);
        // The stand-in holds its reply back 500 ms and nothing here tells when it came
        // in, so real time passes for it.
        QTest::qWait(800);
        // Lets work queued by the reply run before the checks, so that a late countdown or toast
        // would show.
        QVERIFY(passLoopTurns());
        // Stronger than having no active ticker: the late reply must not even have made one. It
        // relies on init() emptying the list.
        QVERIFY(m_tickers.isEmpty());
        QCOMPARE(toasts.count(), 0);

        auto *again = open<UpdatePwd>();
        QCOMPARE(codeButton(again)->text(), QStringLiteral("获取验证码"));
        type(again, "emailField", "li@127.0.0.1");
        click(again, "codeButton");
        // The delay still applies, so this text belongs to the press and not to a reply.
        QCOMPARE(codeButton(again)->text(), QStringLiteral("120 秒后重试"));
    }

    // Each button has its own field, request and countdown. The test first shows that one does not
    // borrow the other's address, then runs both and ticks them unevenly.
    void theEmailScreenCountsBothButtonsApart()
    {
        auto *screen = open<UpdateEmail>();
        EmailCodeButton *current = codeButton(screen);
        EmailCodeButton *fresh = codeButton(screen, "newCodeButton");
        type(screen, "emailField", "li@127.0.0.1");
        // The new address's button reads its own field only.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(screen, "newCodeButton");
        // Not awaited: an empty address is refused inside the click itself, even though the other
        // address field is filled.
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("获取失败"));
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("请输入邮箱"));
        QVERIFY(fresh->isEnabled());
        QVERIFY(m_server->passMarker());
        // Neither button has asked the server for anything so far.
        QVERIFY(m_server->requests().isEmpty());

        click(screen, "codeButton");
        QTRY_VERIFY(current->counting());
        // Takes the first countdown from 120 to 115 before the second one starts.
        for (int i = 0; i < 5; ++i)
            QVERIFY(tick(current));
        type(screen, "newEmailField", "new+1@127.0.0.1");
        click(screen, "newCodeButton");
        QTRY_VERIFY(fresh->counting());
        // Starting the second countdown leaves the first at 115 and begins at its own 120.
        QCOMPARE(current->text(), QStringLiteral("115 秒后重试"));
        QCOMPARE(fresh->text(), QStringLiteral("120 秒后重试"));
        // Two ticks for one and one for the other: 120 becomes 118 and 115 becomes 114. A shared
        // counter could not give both.
        QVERIFY(tick(fresh));
        QVERIFY(tick(fresh));
        QVERIFY(tick(current));
        QCOMPARE(current->text(), QStringLiteral("114 秒后重试"));
        QCOMPARE(fresh->text(), QStringLiteral("118 秒后重试"));
        // The address with "+" arrives intact.
        const auto asked = m_server->requestsTo("GET", "/user/email-code");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(QString::fromLatin1(asked[1].target), QStringLiteral("/user/email-code?email=new%2B1%40127.0.0.1"));
        QCOMPARE(asked[1].queryValue("email"), QStringLiteral("new+1@127.0.0.1"));
        // The server has filed its code under the full address, so the address was also decoded
        // correctly at the far end.
        QVERIFY(!server().emailCode("new+1@127.0.0.1").isEmpty());
    }

    // The rows fix which message wins: an empty field gets its own message, and a filled one gets
    // the mismatch message when the two passwords differ.
    void registrationChecks_data()
    {
        QTest::addColumn<QStringList>("typed");    // name, email, code, password, confirmation
        QTest::addColumn<QStringList>("messages"); // under each, in the same order
        const QString differ = QStringLiteral("两次密码不一致，请确认密码");
        QTest::newRow("all empty") << QStringList{"", "", "", "", ""}
                                   << QStringList{"请输入用户名", "请输入邮箱", "请输入邮箱验证码", "请输入密码", "请输入确认密码"};
        QTest::newRow("passwords differ") << QStringList{"n", "e@127.0.0.1", "1", "a", "b"}
                                          << QStringList{"", "", "", differ, differ};
        // Both rules at once: "a" differs from nothing, so the password shows the mismatch, while
        // the confirmation reports that it is empty. The next row is the mirror image.
        QTest::newRow("confirmation empty") << QStringList{"n", "e@127.0.0.1", "1", "a", ""}
                                            << QStringList{"", "", "", differ, "请输入确认密码"};
        QTest::newRow("password empty") << QStringList{"n", "e@127.0.0.1", "1", "", "a"}
                                        << QStringList{"", "", "", "请输入密码", differ};
        QTest::newRow("code empty") << QStringList{"n", "e@127.0.0.1", "", "a", "a"}
                                    << QStringList{"", "", "请输入邮箱验证码", "", ""};
        // The comparison does not trim: "a" and "a " are different passwords.
        QTest::newRow("a blank differs from nothing") << QStringList{"n", "e@127.0.0.1", "1", "a", "a "}
                                                      << QStringList{"", "", "", differ, differ};
    }
    void registrationChecks()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, messages);
        // The order has to match the two data columns, because all three lists are read with the
        // same index.
        const QStringList fields{"userNameField", "emailField", "codeField", "pwdField", "confirmField"};
        auto *screen = open<Register>();
        for (int i = 0; i < fields.size(); ++i)
            type(screen, fields[i], typed[i]);
        for (const QString &f : fields)
            QCOMPARE(messageOf(screen, f), QString()); // nothing while typing
        // The checks run on submitting, so a message can appear from here on.
        click(screen, "submitRegisterButton");
        QVERIFY(passLoopTurns());
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(messageOf(screen, fields[i]), messages[i]);
        QVERIFY(m_server->passMarker());
        // A form that fails its checks must not reach the server.
        QVERIFY(m_server->requests().isEmpty());
    }

    // The password and e-mail forms share one test, and the flag picks the screen and its field
    // names. "e" and "f" pass as addresses in these rows, so the forms test for emptiness and not
    // for the shape of an address.
    void theOtherFormsCheckTheirFields_data()
    {
        QTest::addColumn<bool>("emailScreen");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("messages");
        const QString differ = QStringLiteral("两次密码不一致，请确认密码");
        QTest::newRow("password: all empty") << false << QStringList{"", "", "", ""}
                                             << QStringList{"请输入邮箱", "请输入邮箱验证码", "请输入密码", "请输入确认密码"};
        QTest::newRow("password: differ") << false << QStringList{"e", "1", "a", "b"}
                                          << QStringList{"", "", differ, differ};
        // The e-mail form has no pair to compare: each of its four fields is only asked not to be
        // empty.
        QTest::newRow("email: all empty") << true << QStringList{"", "", "", ""}
                                          << QStringList{"请输入邮箱", "请输入邮箱验证码", "请输入新邮箱", "请输入新邮箱验证码"};
        QTest::newRow("email: new code empty") << true << QStringList{"e", "1", "f", ""}
                                               << QStringList{"", "", "", "请输入新邮箱验证码"};
    }
    void theOtherFormsCheckTheirFields()
    {
        QFETCH(bool, emailScreen);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, messages);
        const QStringList fields = emailScreen
                                     ? QStringList{"emailField", "codeField", "newEmailField", "newCodeField"}
                                     : QStringList{"emailField", "codeField", "pwdField", "confirmField"};
        // The two screen types do not convert to each other, so one arm is cast to QWidget to give
        // the conditional expression a common type.
        QWidget *screen = emailScreen ? static_cast<QWidget *>(open<UpdateEmail>()) : open<UpdatePwd>();
        for (int i = 0; i < fields.size(); ++i)
            type(screen, fields[i], typed[i]);
        click(screen, emailScreen ? "updateEmailButton" : "updatePwdButton");
        QVERIFY(passLoopTurns());
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(messageOf(screen, fields[i]), messages[i]);
        QVERIFY(m_server->passMarker());
        QVERIFY(m_server->requests().isEmpty());
    }

    // Sends the three forms one after another with entries the server refuses, since the refusal's
    // toast tells when the request is through. One spy runs over all three, so the awaited count
    // goes 1, 2, 3.
    void bodiesArriveInTheirOrderAsTyped()
    {
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        auto *reg = open<Register>();
        // The blanks at the edges are deliberate: they must arrive untrimmed in the body.
        type(reg, "userNameField", " n ");
        type(reg, "emailField", " e@127.0.0.1");
        type(reg, "codeField", "1 ");
        type(reg, "pwdField", " p");
        type(reg, "confirmField", " p");
        click(reg, "submitRegisterButton");
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("注册失败"));
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("验证码错误"));
        QCOMPARE(toasts[0][3].toInt(), 3000);
        auto sent = m_server->requestsTo("POST", "/user/register/vexa");
        QCOMPARE(sent.size(), 1);
        // Compared as raw bytes, so the order of the keys counts as well: name, pwd, email,
        // emailCode. Comparing parsed JSON would not notice a changed order.
        QCOMPARE(sent[0].body, QByteArray(R"({"name":" n ","pwd":" p","email":" e@127.0.0.1","emailCode":"1 "})"));
        // Closed before the next form opens, so the helpers work on a single screen.
        click(reg, "backToLoginButton");

        auto *pwd = open<UpdatePwd>();
        type(pwd, "emailField", "li@127.0.0.1");
        type(pwd, "codeField", "9");
        type(pwd, "pwdField", "n p");
        type(pwd, "confirmField", "n p");
        click(pwd, "updatePwdButton");
        QTRY_COMPARE(toasts.count(), 2);
        QCOMPARE(toasts[1][0].toString(), QStringLiteral("修改失败"));
        sent = m_server->requestsTo("POST", "/user/update-pwd");
        QCOMPARE(sent.size(), 1);
        // This form uses other keys and another order than registration: password, email, code.
        // The confirmation is not sent.
        QCOMPARE(sent[0].body, QByteArray(R"({"password":"n p","email":"li@127.0.0.1","code":"9"})"));
        click(pwd, "backToLoginButton");

        // The new address may equal the current one: the server decides.
        auto *mail = open<UpdateEmail>();
        type(mail, "emailField", "li@127.0.0.1");
        type(mail, "codeField", "1");
        type(mail, "newEmailField", "li@127.0.0.1");
        type(mail, "newCodeField", "2");
        click(mail, "updateEmailButton");
        QTRY_COMPARE(toasts.count(), 3);
        QCOMPARE(toasts[2][0].toString(), QStringLiteral("修改失败"));
        sent = m_server->requestsTo("POST", "/user/update-email");
        QCOMPARE(sent.size(), 1);
        // Current address and code come first, then the new pair. The same address twice passes
        // the form's own checks.
        QCOMPARE(sent[0].body,
                 QByteArray(R"({"email":"li@127.0.0.1","code":"1","newEmail":"li@127.0.0.1","newCode":"2"})"));
    }

    void aFormWithoutReplySaysSoAndKeepsItsEntries()
    {
        // The connection closes before any reply byte, so the form gets neither a yes nor a no.
        m_server->setFault("/user/update-pwd", HttpFault{.closeAfterBytes = 0});
        auto *pwd = open<UpdatePwd>();
        type(pwd, "emailField", "li@127.0.0.1");
        type(pwd, "codeField", "9");
        type(pwd, "pwdField", "x");
        type(pwd, "confirmField", "x");
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(pwd, "updatePwdButton");
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("修改失败"));
        QCOMPARE(toasts[0][1].toString(), LoginLogic::unreachableText());
        // The screen is still the same object with its entries, so the user can simply press
        // again.
        QCOMPARE(page()->topScreen(), pwd);
        QCOMPARE(pwd->findChild<AccountField *>("pwdField")->text(), QStringLiteral("x"));
    }

    // Registration without an account server, or with one that refuses connections: the
    // code request and the form each say which.
    void withoutAServerRegistrationSaysWhy_data()
    {
        // Each row sets whether a server address is configured; that alone decides which text is
        // expected.
        test::addUnansweredServerRows();
    }
    void withoutAServerRegistrationSaysWhy()
    {
        QFETCH(bool, configured);
        // The service made in init() belongs to the running server. It is dropped, the address is
        // changed, and only then is a new one made.
        resetHttpService();
        QVERIFY(test::pointAtUnansweredServer(configured));
        makeHttpService();
        const QString expected = configured ? HttpService::noAnswerText() : HttpService::noServerText();
        auto *screen = open<Register>();
        type(screen, "userNameField", "wang");
        type(screen, "emailField", "wang@127.0.0.1");
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(screen, "codeButton");
        // Far above the usual wait, because a connection that fails may take a while to be
        // reported. It only bounds a hang.
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, 60000);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("获取失败"));
        QCOMPARE(toasts[0][1].toString(), expected);
        // The rest of the form is filled in so that its own checks pass and the request is really
        // tried. The code may be anything, since nobody answers.
        type(screen, "codeField", "1");
        type(screen, "pwdField", "first pw");
        type(screen, "confirmField", "first pw");
        click(screen, "submitRegisterButton");
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 2, 60000);
        QCOMPARE(toasts[1][0].toString(), QStringLiteral("注册失败"));
        QCOMPARE(toasts[1][1].toString(), expected);
        QVERIFY(!expected.contains(QStringLiteral("暂无")));
        QCOMPARE(page()->topScreen(), screen);
    }

    // Follows one account from registration to a new password and a new address, signing in after
    // each step. A step relies on what the one before it stored on the server, so the order cannot
    // change.
    void aWholeAccountThroughTheScreens()
    {
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        // Register with the mailed code, then sign in with the new account.
        LoginPage *p = page();
        click(p, "registerButton");
        // Opened through the login page's own button this time, so the cast also shows that the
        // button leads to the right screen.
        auto *reg = qobject_cast<Register *>(p->topScreen());
        QVERIFY(reg);
        type(reg, "userNameField", "wang");
        type(reg, "emailField", "wang@127.0.0.1");
        click(reg, "codeButton");
        // The countdown starts on the server's reply, so from here the code exists and can be read
        // from the server in place of a mailbox.
        QTRY_VERIFY(codeButton(reg)->counting());
        type(reg, "codeField", server().emailCode("wang@127.0.0.1"));
        type(reg, "pwdField", "first pw");
        type(reg, "confirmField", "first pw");
        click(reg, "submitRegisterButton");
        // The first toast is that of the registration: asking for a code successfully shows none.
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("注册成功"));
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("恭喜注册成功！可进行登录"));
        QCOMPARE(toasts[0][2].value<ToastKind>(), ToastKind::Success);
        QCOMPARE(toasts[0][3].toInt(), 4000);
        // Success leaves the screen open with its entries; the user goes back by the button.
        QCOMPARE(p->topScreen(), reg);
        QCOMPARE(reg->findChild<AccountField *>("userNameField")->text(), QStringLiteral("wang"));
        click(reg, "backToLoginButton");
        QVERIFY(!p->topScreen());
        QVERIFY(signIn("wang", "first pw"));

        // A new password through the reset screen.
        auto *pwd = open<UpdatePwd>();
        type(pwd, "emailField", "wang@127.0.0.1");
        click(pwd, "codeButton");
        QTRY_VERIFY(codeButton(pwd)->counting());
        type(pwd, "codeField", server().emailCode("wang@127.0.0.1"));
        type(pwd, "pwdField", "second");
        type(pwd, "confirmField", "second");
        click(pwd, "updatePwdButton");
        QTRY_COMPARE(toasts.count(), 2);
        QCOMPARE(toasts[1][0].toString(), QStringLiteral("修改成功"));
        QCOMPARE(toasts[1][1].toString(), QStringLiteral("密码修改成功，可进行登录"));
        QCOMPARE(toasts[1][3].toInt(), 3000);
        QCOMPARE(page()->topScreen(), pwd);
        // signIn() navigates to a new login page, so the reset screen needs no closing and pwd
        // must not be used after this.
        QVERIFY(signIn("wang", "second"));

        // Another address, and a sign-in by it.
        auto *mail = open<UpdateEmail>();
        type(mail, "emailField", "wang@127.0.0.1");
        type(mail, "newEmailField", "wang2@127.0.0.1");
        click(mail, "codeButton");
        click(mail, "newCodeButton");
        // Both codes have to be on the server before they are read, so both countdowns are
        // awaited.
        QTRY_COMPARE(activeTickers(), 2);
        type(mail, "codeField", server().emailCode("wang@127.0.0.1"));
        type(mail, "newCodeField", server().emailCode("wang2@127.0.0.1"));
        click(mail, "updateEmailButton");
        QTRY_COMPARE(toasts.count(), 3);
        QCOMPARE(toasts[2][0].toString(), QStringLiteral("修改成功"));
        QCOMPARE(toasts[2][1].toString(), QStringLiteral("邮箱修改成功，可进行登录"));
        QCOMPARE(toasts[2][3].toInt(), 4000);
        QCOMPARE(page()->topScreen(), mail);
        // The name field takes an address as well. The password is still "second", because
        // changing the address does not touch it.
        QVERIFY(signIn("wang2@127.0.0.1", "second"));
        QCOMPARE(activeTickers(), 0); // the sign-in replaced the page and its screen
    }

    // Checks texts and settings that the other tests would not notice, such as both password
    // fields hiding what is typed.
    void theScreensShowTheirParts()
    {
        auto *reg = open<Register>();
        auto *action = reg->findChild<QPushButton *>("submitRegisterButton");
        QCOMPARE(action->text(), QStringLiteral("注册"));
        QCOMPARE(action->toolTip(), QStringLiteral("Extended"));
        QCOMPARE(action->height(), 50);
        QCOMPARE(reg->findChild<QLabel *>("screenTitle")->text(), QStringLiteral("Tavrix"));
        QCOMPARE(reg->findChild<AccountField *>("pwdField")->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(reg->findChild<AccountField *>("confirmField")->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(reg->findChild<AccountField *>("codeField")->edit()->placeholderText(), QStringLiteral("邮箱验证码"));
        QCOMPARE(reg->findChild<QPushButton *>("backToLoginButton")->text(), QStringLiteral("登录"));
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestAccountScreens)
#include "tst_accountscreens.moc"
