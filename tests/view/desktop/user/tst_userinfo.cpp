#include "core/logic/LogicTestFixture.h"
#include "core/http/HttpService.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/login/AccountField.h"
#include "view/desktop/login/LoginPage.h"
#include "view/desktop/user/components/UserInfo.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

class TestUserInfo : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through Qt parenting, so it is never deleted here and dangles once the
    // window is gone.
    IndexPage *m_index = nullptr;
    QString m_token;

    static ServiceContainer &container() { return ServiceContainer::instance(); }
    // Looked up on each call, so no test keeps a service across the fixture's stop and start.
    static std::shared_ptr<UserServiceLogic> users() { return container().ensure<UserServiceLogic>(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        LoginPage::registerRoute();
        // A plain label takes the place of the hosts page, which keeps navigation to "/hosts"
        // independent of that page's own content.
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
            auto *w = new QLabel(QStringLiteral("hosts"));
            w->setObjectName(QStringLiteral("hostsPage"));
            return w;
        });
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        auto &server = m_server->accountServer();
        const qint64 id = server.addAccount(QStringLiteral("赵六"), QStringLiteral("pw"), QStringLiteral("zhao@127.0.0.1"));
        m_token = server.signIn(id);
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(id);
        user->name = QStringLiteral("赵六");
        user->email = QStringLiteral("zhao@127.0.0.1");
        user->token = m_token;
        user->status = 1;
        TVX_OK(users()->addUser(user));

        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        m_index = new IndexPage(new QLabel(QStringLiteral("menu")), m_window.get());
        m_index->resize(1300, 800);
        m_window->show();
        // Comes last, so the tests count requests from zero and setup traffic logged so far is
        // left out.
        m_server->clearRequests();
    }

    void cleanup()
    {
        // The window goes first, taking the index page and its children with it while the services
        // and the server still exist.
        m_window.reset();
        m_index = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void openingRefreshesOnceAndShowsTheAccount()
    {
        BlurredDialog *dialog = UserInfo::open();
        auto *info = qobject_cast<UserInfo *>(dialog->child());
        QVERIFY(info);
        QCOMPARE(info->size(), QSize(370, 420));
        QCOMPARE(info->findChild<QLabel *>("userName")->text(), QStringLiteral("赵六"));
        QCOMPARE(info->findChild<QLabel *>("userEmail")->text(), QStringLiteral("zhao@127.0.0.1"));
        // The refresh is asynchronous, hence the wait. It ends at the first request and cannot
        // rule out a second, so the count is compared again after the marker.
        QTRY_COMPARE(m_server->requests().size(), 1);
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].method, QByteArray("GET"));
        QCOMPARE(m_server->requests()[0].path, QStringLiteral("/user"));
        QCOMPARE(m_server->requests()[0].header("itoken"), m_token.toUtf8());

        // A tap outside closes it and changes nothing.
        QPointer<BlurredDialog> guard(dialog);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        // QPointer turns null only on destruction, so a dialog that was merely hidden would fail
        // here.
        QTRY_VERIFY(!guard);
        QVERIFY(users()->isLogin());
        QCOMPARE(m_fixture.box<UserModel>("user").length(), 1);
        QCOMPARE(container().ensure<MenuLogic>()->state->selectedMenu.value(), QStringLiteral("hosts"));
    }

    void logoutShowsAnEmptyLoginPage_data()
    {
        QTest::addColumn<bool>("alreadyGone");
        // In the first row the click itself has to sign the user out; in the second the session is
        // gone beforehand and the click must still end on the login page.
        QTest::newRow("signed in") << false;
        QTest::newRow("account already removed") << true;
    }
    void logoutShowsAnEmptyLoginPage()
    {
        QFETCH(bool, alreadyGone);
        QPointer<BlurredDialog> dialog(UserInfo::open());
        // The opening refresh must reach the server before the token expires, so that the explicit
        // fetch below is sent with a stale one.
        QTRY_COMPARE(m_server->requests().size(), 1);
        if (alreadyGone) {
            // The refresh met a stale token: the service signed out behind the dialog.
            m_server->accountServer().expireToken(m_token);
            (void)QCoro::waitFor(users()->fetchUser());
            QVERIFY(!users()->isLogin());
            QVERIFY(dialog);
            // Moves the route off "/login" in case the sign-out led there, so the route check
            // below depends on the click.
            container().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        }
        QTest::mouseClick(dialog->child()->findChild<QPushButton *>("logoutButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(container().ensure<IndexLogic>()->state->currentRoute.value(), QStringLiteral("/login"));
        QCOMPARE(container().ensure<MenuLogic>()->state->selectedMenu.value(), QStringLiteral("login"));
        QVERIFY(!users()->isLogin());
        // Setup stored one user, so logging out must take the count from 1 to 0.
        QCOMPARE(m_fixture.box<UserModel>("user").length(), 0);
        auto *login = qobject_cast<LoginPage *>(m_index->currentPage());
        QVERIFY(login);
        QCOMPARE(login->findChild<AccountField *>("nameField")->text(), QString());
        QCOMPARE(login->findChild<AccountField *>("passwordField")->text(), QString());
        // Logging out tells the server nothing.
        for (const auto &seen : m_server->requests())
            QCOMPARE(seen.path, QStringLiteral("/user"));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestUserInfo)
#include "tst_userinfo.moc"
