/*
 * Drives the login page inside an index page with simulated typing and clicks, against an HTTP
 * server that the test runs itself. init() builds the fixture, server, HTTP service and window
 * anew for every test and data row, and cleanup() takes them down again, window first. The tests
 * begin on the page that showLogin() opens and read the outcome from the fields' messages, the
 * toasts on ToastBus, the requests the server recorded, and the user, menu and route state. A
 * reply arrives through the event loop, so its effects are polled for, while those of a click
 * alone are compared at once.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/login/AccountField.h"
#include "view/desktop/login/LoginPage.h"
#include "view/desktop/login/MoreSheet.h"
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

class TestLoginPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Has to outlive the HTTP service that talks to it, so cleanup() resets the service first.
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    // Not owned here: the page is a child of m_window and dies with it, which is why cleanup()
    // sets this to null.
    IndexPage *m_index = nullptr;

    static ServiceContainer &container() { return ServiceContainer::instance(); }
    // Looked up afresh on each call because a route change replaces the page. The cast gives null
    // when the current page is another type, such as the "/hosts" label.
    LoginPage *page() const { return qobject_cast<LoginPage *>(m_index->currentPage()); }

    // Clears the edit first, so the field ends up holding exactly the given text, then sends it as
    // single key presses, the way a user's input arrives. A missing field fails the test here and
    // returns from this helper.
    static void type(LoginPage *p, const QString &fieldName, const QString &text)
    {
        auto *field = p->findChild<AccountField *>(fieldName);
        QVERIFY(field);
        field->edit()->clear();
        QTest::keyClicks(field->edit(), text);
    }
    // The field has to exist, since the result of the search is used without a check.
    static QString messageOf(LoginPage *p, const QString &fieldName)
    {
        return p->findChild<AccountField *>(fieldName)->message();
    }
    // Searches only below scope. That matters for "backToLoginButton", a name used by several
    // screens: the caller passes the screen it means.
    static void click(QWidget *scope, const QString &buttonName)
    {
        auto *button = scope->findChild<QPushButton *>(buttonName);
        QVERIFY2(button, qPrintable(buttonName));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The login page as a user reaches it: the menu key "login" and the route "/login".
    LoginPage *showLogin()
    {
        // Leaves the menu on "login" and the route on "/login", so a later log-in that ends on
        // "hosts" and "/hosts" is a change in both states and can be observed as such.
        container().ensure<MenuLogic>()->selectMenu(QStringLiteral("login"));
        container().ensure<IndexLogic>()->navigate(QStringLiteral("/login"));
        return page();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        LoginPage::registerRoute();
        // A bare label takes the place of the host list. Its object name is what the tests check
        // to see that this route was reached.
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
            auto *w = new QLabel(QStringLiteral("hosts"));
            w->setObjectName(QStringLiteral("hostsPage"));
            return w;
        });
    }

    // The server has to be running before its address is known, and the address is in the
    // environment before makeHttpService() is called. A test that changes the address has to reset
    // the service and make it again, as withoutAServerLoginSaysWhy() does.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        // The blanks are part of the name and the password. A page that trimmed its entries would
        // send "li" instead of " li " and miss this account, so the successful log-in also proves
        // that the text goes out unchanged.
        m_server->accountServer().addAccount(QStringLiteral(" li "), QStringLiteral("p w "), QStringLiteral("li@127.0.0.1"));
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        // The parent given here makes m_window the owner. A plain label is enough for the menu
        // column, as these tests follow the menu through its state only.
        m_index = new IndexPage(new QLabel(QStringLiteral("menu")), m_window.get());
        m_index->resize(1300, 800);
        m_window->show();
        QVERIFY(showLogin());
    }

    // Qt Test runs this after a failed test too. The window goes first, while the logics and the
    // HTTP service its pages work with still exist, and the server goes only after the service
    // that connects to it.
    void cleanup()
    {
        m_window.reset();
        m_index = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void checksComeBeforeTheAgreement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("nameMessage");
        QTest::addColumn<QString>("pwdMessage");
        QTest::addColumn<QString>("toast"); // empty: none
        QTest::addColumn<bool>("sent");
        QTest::newRow("both empty, unticked") << ""
                                              << "" << false << "请输入用户名/邮箱"
                                              << "请输入密码"
                                              << "" << false;
        // The agreement is asked for only once both fields have passed, so this row gets a toast
        // and no field messages, while the row above gets the messages and no toast.
        QTest::newRow("both filled, unticked") << "li"
                                               << "pw" << false << ""
                                               << ""
                                               << "请先阅读并同意用户协议" << false;
        QTest::newRow("name empty, ticked") << ""
                                            << "pw" << true << "请输入用户名/邮箱"
                                            << ""
                                            << "" << false;
        QTest::newRow("password empty, ticked") << "li"
                                                << "" << true << ""
                                                << "请输入密码"
                                                << "" << false;
        // A single blank is not empty, so the page lets it through and the refusal comes from the
        // server. This is the one row in which a request goes out.
        QTest::newRow("blanks pass their check") << " "
                                                 << " " << true << ""
                                                 << ""
                                                 << "用户名或密码错误" << true;
    }
    void checksComeBeforeTheAgreement()
    {
        QFETCH(QString, name);
        QFETCH(QString, pwd);
        QFETCH(bool, agreed);
        QFETCH(QString, nameMessage);
        QFETCH(QString, pwdMessage);
        QFETCH(QString, toast);
        QFETCH(bool, sent);
        LoginPage *p = page();
        type(p, "nameField", name);
        type(p, "passwordField", pwd);
        p->findChild<QCheckBox *>("agreementBox")->setChecked(agreed);
        // No check runs while typing.
        QCOMPARE(messageOf(p, "nameField"), QString());
        // Created right before the click, so the count starts at zero and covers this log-in
        // alone.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(p, "loginButton");
        // The toast follows the server's reply, so it is waited for here. The other rows have no
        // reply to wait for and go straight on to the checks below.
        if (sent)
            QTRY_COMPARE(toasts.count(), 1);
        // A request, had one gone out, has come in by the stand-in's own.
        QVERIFY(passLoopTurns());
        QVERIFY(m_server->passMarker());
        QCOMPARE(messageOf(p, "nameField"), nameMessage);
        QCOMPARE(messageOf(p, "passwordField"), pwdMessage);
        QCOMPARE(toasts.count(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty()) {
            QCOMPARE(toasts[0][0].toString(), QStringLiteral("登陆失败"));
            QCOMPARE(toasts[0][1].toString(), toast);
            QCOMPARE(toasts[0][2].value<ToastKind>(), ToastKind::Error);
        }
        // Checked in every row: the four that stop at a check must leave the server without a
        // log-in request, not merely show the right message.
        QCOMPARE(m_server->requestsTo("POST", "/user/login").size(), sent ? 1 : 0);
        if (sent) {
            // Both the number and the order of the form fields are fixed: "name", then "pwd", and
            // nothing else. The values are compared with what was typed, so a blank has to arrive
            // as a blank.
            const auto fields = m_server->requests().last().formFields();
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields[0], qMakePair(QByteArray("name"), name.toUtf8()));
            QCOMPARE(fields[1], qMakePair(QByteArray("pwd"), pwd.toUtf8()));
        }
    }

    void successStoresTheAccountThenShowsTheHosts()
    {
        LoginPage *p = page();
        type(p, "nameField", " li ");
        type(p, "passwordField", "p w ");
        p->findChild<QCheckBox *>("agreementBox")->setChecked(true);

        // Each observer appends its own word, so the list shows the sequence as well as the number
        // of changes. The user has to come first: whatever reacts to the new menu item or route
        // then already finds the account.
        QStringList order;
        auto users = container().ensure<UserServiceLogic>();
        auto menu = container().ensure<MenuLogic>();
        auto index = container().ensure<IndexLogic>();
        connect(&users->state->user, &ObservableBase::changed, this, [&] { order << "user"; });
        connect(&menu->state->selectedMenu, &ObservableBase::changed, this, [&] { order << "menu"; });
        connect(&index->state->currentRoute, &ObservableBase::changed, this, [&] { order << "route"; });
        click(p, "loginButton");
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QStringList{"user", "menu", "route"}));

        const auto sent = m_server->requestsTo("POST", "/user/login");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].formField("name"), QByteArray(" li "));
        QCOMPARE(sent[0].formField("pwd"), QByteArray("p w "));
        QVERIFY(users->isLogin());
        // Looks in the record store as well as in the logic's state: the account must have been
        // written, once, with its blanks and a token that is not empty.
        const auto box = m_fixture.box<UserModel>("user");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.firstValue()->name, std::optional<QString>(QStringLiteral(" li ")));
        QVERIFY(box.firstValue()->token && !box.firstValue()->token->isEmpty());
        QCOMPARE(menu->state->selectedMenu.value(), QStringLiteral("hosts"));
        QCOMPARE(index->state->currentRoute.value(), QStringLiteral("/hosts"));
        QCOMPARE(m_index->currentPage()->objectName(), QStringLiteral("hostsPage"));
    }

    void failuresStoreNothing_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << true << "用户名或密码错误";
        QTest::newRow("no reply") << false << HttpService::noAnswerText();
    }
    void failuresStoreNothing()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, text);
        // The server closes the connection after zero bytes of the reply, so the request reaches
        // it but no answer comes back.
        if (!reachable)
            m_server->setFault("/user/login", HttpFault{.closeAfterBytes = 0});
        LoginPage *p = page();
        type(p, "nameField", " li ");
        // In the row without a reply the password is the right one, which leaves the missing
        // answer as the only cause of the failure. In the other row "wrong" makes the server
        // refuse.
        type(p, "passwordField", reachable ? "wrong" : "p w ");
        p->findChild<QCheckBox *>("agreementBox")->setChecked(true);
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(p, "loginButton");
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("登陆失败"));
        QCOMPARE(toasts[0][1].toString(), text);
        QCOMPARE(toasts[0][2].value<ToastKind>(), ToastKind::Error);
        QCOMPARE(toasts[0][3].toInt(), 3000);
        QVERIFY(!container().ensure<UserServiceLogic>()->isLogin());
        QCOMPARE(m_fixture.box<UserModel>("user").length(), 0);
        // The page stays with its entries, and "登录" can be pressed again.
        QCOMPARE(page(), p);
        QCOMPARE(p->typedName(), QStringLiteral(" li "));
        // The spy still holds the first toast, so a second failing attempt brings the count to 2.
        // A button left disabled after the first failure would keep it at 1.
        click(p, "loginButton");
        QTRY_COMPARE(toasts.count(), 2);
    }

    // Without an account server, or with one that refuses connections, a log-in says which.
    void withoutAServerLoginSaysWhy_data()
    {
        test::addUnansweredServerRows();
    }
    void withoutAServerLoginSaysWhy()
    {
        QFETCH(bool, configured);
        // init() has already made a service for the running server. It is dropped before the
        // address changes and made again afterwards, so that this log-in uses the new setting.
        resetHttpService();
        QVERIFY(test::pointAtUnansweredServer(configured));
        makeHttpService();
        LoginPage *p = page();
        type(p, "nameField", " li ");
        type(p, "passwordField", "p w ");
        p->findChild<QCheckBox *>("agreementBox")->setChecked(true);
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        click(p, "loginButton");
        // A minute instead of the usual five seconds, because a connection attempt may take long
        // to fail.
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, 60000);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("登陆失败"));
        // The two causes have different texts: with an address set, nobody answered; without one,
        // there is no server to ask.
        QCOMPARE(toasts[0][1].toString(), configured ? HttpService::noAnswerText() : HttpService::noServerText());
        QVERIFY(!toasts[0][1].toString().contains(QStringLiteral("暂无")));
        QVERIFY(!container().ensure<UserServiceLogic>()->isLogin());
        QCOMPARE(page(), p);
    }

    void secondaryScreensKeepTheEntries()
    {
        LoginPage *p = page();
        type(p, "nameField", "li");
        type(p, "passwordField", "secret");
        p->findChild<QCheckBox *>("agreementBox")->setChecked(true);

        click(p, "registerButton");
        QVERIFY(qobject_cast<Register *>(p->topScreen()));
        // topScreen() is null while the login page itself is in front, so the null check after
        // this click shows that the screen has gone.
        click(p->topScreen(), "backToLoginButton");
        QVERIFY(!p->topScreen());

        click(p, "moreButton");
        MoreSheet *sheet = p->moreSheet();
        QVERIFY(sheet);
        // The page is wider than MaxWidth, so the box stops at that width. It sits on the page's
        // bottom edge.
        QCOMPARE(sheet->boxRect().height(), MoreSheet::Height);
        QCOMPARE(sheet->boxRect().width(), MoreSheet::MaxWidth);
        QCOMPARE(sheet->boxRect().bottom(), p->rect().bottom());
        // Choosing a row does two things in one click: the sheet closes and the matching screen
        // opens.
        click(sheet, "resetPasswordRow");
        QVERIFY(!p->moreSheet());
        QVERIFY(qobject_cast<UpdatePwd *>(p->topScreen()));
        click(p->topScreen(), "backToLoginButton");

        click(p, "moreButton");
        click(p->moreSheet(), "changeEmailRow");
        QVERIFY(qobject_cast<UpdateEmail *>(p->topScreen()));
        click(p->topScreen(), "backToLoginButton");

        // A tap outside the sheet closes it and opens nothing.
        click(p, "moreButton");
        QTest::mouseClick(p->moreSheet(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!p->moreSheet());
        QVERIFY(!p->topScreen());

        // Read from the same page object after three screens and a dismissed sheet, so the fields,
        // the box and agreed() must have survived all of it. The empty request list shows that
        // opening these screens sends nothing.
        QCOMPARE(p->findChild<AccountField *>("nameField")->text(), QStringLiteral("li"));
        QCOMPARE(p->findChild<AccountField *>("passwordField")->text(), QStringLiteral("secret"));
        QVERIFY(p->findChild<QCheckBox *>("agreementBox")->isChecked());
        QVERIFY(p->agreed());
        QVERIFY(m_server->requests().isEmpty());
    }

    void anotherRouteReplacesTheScreenOnTop()
    {
        LoginPage *p = page();
        click(p, "registerButton");
        QVERIFY(p->topScreen());
        // The page is not touched through p after this, since the route change may delete it.
        container().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QCOMPARE(m_index->currentPage()->objectName(), QStringLiteral("hostsPage"));
        QVERIFY(m_index->currentPage()->isVisible());
    }

    void theRouteShownAnewStartsEmpty()
    {
        LoginPage *p = page();
        type(p, "nameField", "li");
        p->findChild<QCheckBox *>("agreementBox")->setChecked(true);
        // Navigating to the route already shown builds a new page. Only the address of the old one
        // is compared afterwards; nothing is read through it.
        LoginPage *again = showLogin();
        QVERIFY(again && again != p);
        QCOMPARE(again->findChild<AccountField *>("nameField")->text(), QString());
        QVERIFY(!again->findChild<QCheckBox *>("agreementBox")->isChecked());
        QVERIFY(!again->agreed());
    }

    void theAgreementLabelIsPlainAndInert()
    {
        LoginPage *p = page();
        auto *label = p->findChild<QLabel *>("agreementLabel");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("我已阅读并接受用户协议"));
        // Only the check box gives consent: a click on the words beside it must leave agreed()
        // false.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!p->agreed());
        QCOMPARE(p->findChild<QPushButton *>("loginButton")->toolTip(), QStringLiteral("登录"));
        QCOMPARE(p->findChild<QPushButton *>("loginButton")->height(), 50);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// below it.
QTEST_MAIN(TestLoginPage)
#include "tst_loginpage.moc"
