#include "ServerCall.h"
#include "../logic/LogicTestFixture.h"
#include "core/http/CommandMarketApi.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QJsonObject>

#include <functional>

using namespace tavrix;
using namespace tavrix::test;

// The market's server calls as the stand-in sees them: method, target as sent, body.
class TestCommandMarketApi : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Made anew by init() for each row, so requests and market entries of one row can't show up in
    // the next.
    std::unique_ptr<HttpStandIn> m_server;
    // Id of the account made in init(); removalReachesTheOwnEntryOnly() needs it to file entries
    // under the signed-in account.
    qint64 m_userId = 0;

    AccountServer &server() { return m_server->accountServer(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    // The address is put in the environment before makeHttpService(), so the service finds this
    // row's server from its first request on. The login has to come after both.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        m_userId = server().addAccount(QStringLiteral("li"), QStringLiteral("pw"), QStringLiteral("li@127.0.0.1"));
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        const auto reply = QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "pw"}}));
        QVERIFY(reply);
        auto user = UserModel::fromJson(ReplyEnvelope::read(*reply).data.toObject());
        QVERIFY(user.ok());
        TVX_OK(ServiceContainer::instance().find<UserServiceLogic>()->addUser(std::move(user).value()));
        // Without this the login would be counted too, and the checks for exactly one request, or
        // for none, would fail.
        m_server->clearRequests();
    }

    void cleanup()
    {
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void eachCallSendsItsRequest_data()
    {
        QTest::addColumn<ServerCall>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        // The keyword holds a blank, an ampersand and an equals sign. They must arrive as %20, %26
        // and %3D; a bare "&x=1" would reach the server as a parameter of its own.
        QTest::newRow("page") << ServerCall([] {
            return CommandMarketApi::pageCommandMarket({2, 20, 1, QStringLiteral("查 看&x=1"), 3});
        }) << QByteArray("GET")
                              << QByteArray("/command/page?current=2&size=20&share=1&keyword=%E6%9F%A5%20%E7%9C%8B%26x%3D1"
                                            "&classId=3")
                              << QByteArray();
        QTest::newRow("use") << ServerCall([] { return CommandMarketApi::useCommandMarket("m1", "local-1"); })
                             << QByteArray("POST") << QByteArray("/command/use")
                             << QByteArray(R"({"commandId":"m1","syncCommandId":"local-1"})");
        QTest::newRow("delete") << ServerCall([] { return CommandMarketApi::removeCommandMarket("abc-1"); })
                                << QByteArray("POST") << QByteArray("/command/delete/abc-1") << QByteArray();
        // Unencoded, "a/b?c" would give the path /command/delete/a/b with the query "c". As %2F
        // and %3F the two characters stay part of the id.
        QTest::newRow("delete keeps the id one segment")
            << ServerCall([] { return CommandMarketApi::removeCommandMarket("a/b?c"); }) << QByteArray("POST")
            << QByteArray("/command/delete/a%2Fb%3Fc") << QByteArray();
        // The percent sign has to become %25, or the server would try to decode what follows it. A
        // bare # would start a fragment, which HTTP doesn't send, and cut the id to "50%".
        QTest::newRow("delete of an id with a percent sign")
            << ServerCall([] { return CommandMarketApi::removeCommandMarket("50%#x"); }) << QByteArray("POST")
            << QByteArray("/command/delete/50%25%23x") << QByteArray();
        // The caller gives no share flag: the call adds "share":1 itself, and the 2 arrives as
        // classId. The body is compared as text, so the order of the fields counts as well.
        QTest::newRow("share") << ServerCall([] {
            return CommandMarketApi::shareCommandMarket("查看", "df -h", 2, "local-2");
        }) << QByteArray("POST")
                               << QByteArray("/command")
                               << QByteArray(R"({"title":"查看","content":"df -h","share":1,"classId":2,"syncCommandId":"local-2"})");
        // The two dots may stay, as the encoded slash keeps them inside a longer segment,
        // "..%2Fuser%3Fx", which no longer means the parent folder.
        QTest::newRow("unUse") << ServerCall([] { return CommandMarketApi::unUseCommandMarket("../user?x"); })
                               << QByteArray("POST") << QByteArray("/command/unUse/..%2Fuser%3Fx") << QByteArray();
    }
    void eachCallSendsItsRequest()
    {
        QFETCH(ServerCall, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const auto reply = QCoro::waitFor(call());
        // This asks only for a reply, not for a success: rows name ids the server has no entry
        // for, and what matters is the request.
        QVERIFY(reply);
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequestSeen &r = m_server->requests().first();
        QCOMPARE(r.method, method);
        QCOMPARE(r.target, target);
        QCOMPARE(QString::fromUtf8(r.body), QString::fromUtf8(body));
        QVERIFY(r.hasHeader("itoken"));
    }

    // A dot segment would name the endpoint's folder or its parent: nothing goes out.
    void dotIdsAreNotSent_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow(".") << ".";
        QTest::newRow("..") << "..";
    }
    void dotIdsAreNotSent()
    {
        QFETCH(QString, id);
        QVERIFY(!QCoro::waitFor(CommandMarketApi::removeCommandMarket(id)));
        QVERIFY(!QCoro::waitFor(CommandMarketApi::unUseCommandMarket(id)));
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The second entry's id, "a", is what would be left of "a/b?c" if it were cut at the slash.
    // The count falling by one and the full id being gone show together that the right entry went.
    void removalReachesTheOwnEntryOnly()
    {
        server().addMarketEntry(m_userId, 2, QStringLiteral("mine"), QStringLiteral("ls"), QString(),
                                QStringLiteral("a/b?c"));
        server().addMarketEntry(m_userId, 2, QStringLiteral("other"), QStringLiteral("ls"), QString(),
                                QStringLiteral("a"));
        const qsizetype before = server().marketEntries().size();
        const auto reply = QCoro::waitFor(CommandMarketApi::removeCommandMarket(QStringLiteral("a/b?c")));
        QVERIFY(ReplyEnvelope::succeeded(reply));
        QCOMPARE(server().marketEntries().size(), before - 1);
        for (const auto &e : server().marketEntries())
            QVERIFY(e.syncCommandId != QLatin1String("a/b?c"));
    }

    void categoriesInTheServersOrder()
    {
        const QList<CommandMarketClassModel> categories = QCoro::waitFor(CommandMarketApi::listCommandMarketClass());
        QCOMPARE(categories.size(), 3);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(categories.at(0), (CommandMarketClassModel{2, QStringLiteral("系统管理")}));
        QCOMPARE(categories.at(2), (CommandMarketClassModel{4, QStringLiteral("文件操作")}));
    }
};

// The class is defined in a source file, so moc's output for Q_OBJECT has to be included after it.
QTEST_MAIN(TestCommandMarketApi)
#include "tst_commandmarketapi.moc"
