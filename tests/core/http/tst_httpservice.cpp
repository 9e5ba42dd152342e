/*
 * Tests the HTTP client, and the account logic that works through it, against servers on this
 * machine whose replies each test lays down beforehand. It covers how addresses and bodies are
 * built, which callbacks run, where the token may go, what signs the user out, and the limits on
 * size, time and redirects. A test first sets the replies and, if needed, stores an account, and
 * only then makes the service, because a stored account is refreshed as soon as the service
 * starts. Some tests use the program's shared service with its logics, others an HttpService of
 * their own, which leaves the logics out. The server address travels through an environment
 * variable, so it must be set before the service is made.
 */
#include "../logic/LogicTestFixture.h"
#include "ProcessMemory.h"
#include "core/common/util/ThisMachine.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/HttpStandIn.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

// Needed for the data columns that hold a whole canned reply. The macro specialises a template and
// has to stand outside the namespaces, hence the full name.
Q_DECLARE_METATYPE(tavrix::test::HttpCannedReply)

namespace {

// The token is a QJsonValue, not a string, so that a test can send an explicit null with
// QJsonValue(). The "status" matters: fetchUserFailureChangesNothing() leaves it out to get an
// object that is no account.
QJsonObject accountJson(const QString &id, const QString &name, const QJsonValue &token)
{
    return {{"id", id}, {"name", name}, {"pwd", QJsonValue()}, {"token", token}, {"email", "a@example.org"}, {"status", 1}};
}

// The name "stored" is used by none of the canned replies, so a test can tell the account on disk
// from a refreshed one.
std::shared_ptr<UserModel> account(const QString &id, const QString &token)
{
    auto u = std::make_shared<UserModel>();
    u->id = id;
    u->name = QStringLiteral("stored");
    u->token = token;
    u->status = 1;
    return u;
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The probe closes when the function returns, which
    // leaves the port with no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A listener on 127.0.0.1 with a backlog of 0 whose queue is filled by connections that
// are never accepted: a further connect then waits for an answer that does not come.
class FullListener {
public:
    // Binds to port 0 and asks the system afterwards which port it got. If a step fails the
    // constructor returns early and m_port stays 0, which both fill() and the test treat as "no
    // listener".
    FullListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Address and port are kept in network byte order, so the address is converted on the way
        // in and the port on the way out.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_fd, 0) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    // The held connections go first, then the listener. The descriptor is closed even if bind or
    // listen failed after the socket had been made.
    ~FullListener()
    {
        qDeleteAll(m_held);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

    // Holds connections until one no longer gets through within 500 ms: from then on
    // connects hang. Gives whether that point was reached.
    bool fill()
    {
        // The system may still queue a connection or so with a backlog of 0, so connections are
        // added one by one until one gets stuck. The limit of 16 ends the loop where connects
        // never hang, and a port of 0 skips it; both give false.
        for (int i = 0; i < 16 && m_port; ++i) {
            auto *socket = new QTcpSocket;
            socket->connectToHost(QHostAddress::LocalHost, m_port);
            if (!socket->waitForConnected(500)) {
                // The connection that got stuck isn't kept. Those that got through already fill
                // the queue, and a later connect will hang in the same way.
                socket->abort();
                delete socket;
                return true;
            }
            m_held.append(socket);
        }
        return false;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    // Owned here and kept open until the destructor: closing them earlier could free room in the
    // queue.
    QList<QTcpSocket *> m_held;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its _data
// table, so a row can't lean on an earlier one. The helpers above the slots are not slots
// themselves and so are not run as tests.
class TestHttpService : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Plays the account server: init() points TAVRIX_SERVER_URL at it, and tests that need another
    // address overwrite the variable before making a service.
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<HttpStandIn> m_elsewhere; // another host as far as the token goes

    // Looked up at each use instead of being kept in a member, so that a test works with the
    // instance of the current start.
    static std::shared_ptr<UserServiceLogic> users() { return ServiceContainer::instance().find<UserServiceLogic>(); }

    // Signs in as the stored account before the program starts, as a returning user.
    void storeAccount(const QString &id, const QString &token)
    {
        // This logic is a throwaway that only writes the account to disk; it isn't registered in
        // the container. The restart then gives the state of a new program run with that account
        // present, so the call has to come before the service is made.
        auto logic = std::make_shared<UserServiceLogic>();
        TVX_OK(logic->addUser(account(id, token)));
        m_fixture.restart();
    }

    // Starts the program's HTTP service and waits for the start-up refresh of a stored
    // account, if any.
    void startService(int expectedRequests = 0)
    {
        makeHttpService();
        if (expectedRequests > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), expectedRequests, 10000);
        // Lets work queued by the start run before the test looks, also when no request is
        // expected.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    // Makes the servers but no HTTP service, because many tests must store an account or change
    // the address before the service exists.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        m_elsewhere = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        QVERIFY(m_elsewhere->start());
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
    }

    void cleanup()
    {
        otherMachineStandIns().clear();
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        m_elsewhere.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    // Puts a MenuLogic in place before the start and compares pointers afterwards: a registration
    // that replaced it would leave holders of the first instance with a stale state.
    void registersTheLogicsOnce()
    {
        auto &c = ServiceContainer::instance();
        auto menu = c.put(std::make_shared<MenuLogic>());
        startService();
        QCOMPARE(c.find<MenuLogic>().get(), menu.get()); // the first registered instance stays
        QVERIFY(c.find<IndexLogic>());
        QVERIFY(users());
        QVERIFY(!users()->isLogin());
        QVERIFY(m_server->requests().isEmpty()); // no account stored: no request at start
    }

    void addressOf_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "http://127.0.0.1:8080"
                               << "/user" << QVariantMap() << "http://127.0.0.1:8080/user";
        QTest::newRow("doubled slash") << "http://127.0.0.1:8080/"
                                       << "/user" << QVariantMap() << "http://127.0.0.1:8080/user";
        QTest::newRow("base path") << "https://127.0.0.1/api/"
                                   << "/versions/0" << QVariantMap()
                                   << "https://127.0.0.1/api/versions/0";
        QTest::newRow("query encoded") << "http://127.0.0.1:8080"
                                       << "/user/email-code"
                                       << QVariantMap{{"email", "a b&c@d.org"}}
                                       << "http://127.0.0.1:8080/user/email-code?email=a%20b%26c%40d.org";
        // The path brings its own question mark, so the further item is joined with an ampersand:
        // "a=1" and "b=2" give "?a=1&b=2".
        QTest::newRow("query after query") << "http://127.0.0.1:8080"
                                           << "/x?a=1" << QVariantMap{{"b", 2}}
                                           << "http://127.0.0.1:8080/x?a=1&b=2";
        // An absolute address replaces the base altogether, and its doubled slash is left alone,
        // unlike one in a path relative to the base.
        QTest::newRow("absolute kept") << "http://127.0.0.1:8080"
                                       << "https://127.0.0.2//file.exe" << QVariantMap()
                                       << "https://127.0.0.2//file.exe";
    }
    void addressOf()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QVariantMap, query);
        QFETCH(QString, expected);
        qputenv("TAVRIX_SERVER_URL", base.toUtf8());
        HttpService service;
        // FullyEncoded shows the percent signs as they would be sent; a prettier form would decode
        // some and hide a mistake.
        QCOMPARE(service.addressOf(path, query).toString(QUrl::FullyEncoded), expected);
    }

    // With the variable gone, the file in the data folder is the only source of the address. It is
    // closed before the service is made, so that its text is on disk by then.
    void serverFromTheDataFolder()
    {
        qunsetenv("TAVRIX_SERVER_URL");
        QFile ini(QDir(m_fixture.folder()).filePath("server.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("server_url=" + m_server->baseUrl().toUtf8() + "\n");
        ini.close();
        m_server->setReply("GET", "/notice/new", HttpCannedReply::envelope(true, QJsonObject{{"id", "3"}}));
        HttpService service;
        const auto reply = QCoro::waitFor(service.get("/notice/new"));
        QVERIFY(ReplyEnvelope::succeeded(reply));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // A missing address is a failure like any other to the caller: no reply, the error handler
    // once, the finish handler once, and no exception. The counters would show a handler left out
    // or run twice.
    void noServerConfiguredGivesNoReply()
    {
        qunsetenv("TAVRIX_SERVER_URL");
        HttpService service;
        QVERIFY(service.baseUrl().isEmpty());
        int errors = 0, done = 0;
        const auto reply = QCoro::waitFor(service.get("/user", {}, {{}, [&](const Error &) { ++errors; }, [&] { ++done; }}));
        QVERIFY(!reply);
        QCOMPARE(errors, 1);
        QCOMPARE(done, 1);
        QVERIFY(m_server->requests().isEmpty());
    }

    void postJsonSendsTheBody()
    {
        // The server's refusal sits inside the envelope, and the HTTP exchange itself succeeds. So
        // the caller gets a reply and has to read the success flag and the message itself.
        m_server->setReply("POST", "/user/update-pwd", HttpCannedReply::envelope(false, {}, "验证码错误"));
        HttpService service;
        const auto reply = QCoro::waitFor(service.postJson("/user/update-pwd", QJsonObject{{"email", "a@b.c"}}));
        QVERIFY(reply);
        const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
        QVERIFY(!envelope.success); // handed on like any reply
        QCOMPARE(envelope.message, QStringLiteral("验证码错误"));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].header("content-type"), QByteArray("application/json"));
        QCOMPARE(m_server->requests()[0].body, QByteArray(R"({"email":"a@b.c"})"));
    }

    // QJsonObject sorts its keys and would put "name" before "pwd". The fields are therefore given
    // as a list of pairs and written in that order, which the row "not sorted" would catch.
    void orderedJsonKeepsTheOrderGiven_data()
    {
        QTest::addColumn<HttpService::JsonFields>("fields");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << HttpService::JsonFields{} << QByteArray("{}");
        QTest::newRow("not sorted") << HttpService::JsonFields{{"pwd", "b"}, {"name", "a"}}
                                    << QByteArray("{\"pwd\":\"b\",\"name\":\"a\"}");
        QTest::newRow("blanks kept") << HttpService::JsonFields{{"name", " a "}, {"pwd", ""}}
                                     << QByteArray("{\"name\":\" a \",\"pwd\":\"\"}");
        // The value is a v, a backslash, a quote and a line break. In the text they become v, \\,
        // \" and \n, and the quote in the key is escaped likewise.
        QTest::newRow("quotes and backslashes escaped")
            << HttpService::JsonFields{{"k\"", "v\\\"\n"}} << QByteArray("{\"k\\\"\":\"v\\\\\\\"\\n\"}");
        QTest::newRow("other kinds") << HttpService::JsonFields{{"n", 3}, {"t", true}, {"z", QJsonValue()}}
                                     << QByteArray("{\"n\":3,\"t\":true,\"z\":null}");
        QTest::newRow("non-ASCII") << HttpService::JsonFields{{"name", QStringLiteral("李+四")}}
                                   << QStringLiteral("{\"name\":\"李+四\"}").toUtf8();
    }
    void orderedJsonKeepsTheOrderGiven()
    {
        QFETCH(HttpService::JsonFields, fields);
        QFETCH(QByteArray, expected);
        const QByteArray text = HttpService::orderedJson(fields);
        QCOMPARE(text, expected);
        // Whatever the order, it reads back as the same object.
        QJsonObject object;
        for (const auto &[key, value] : fields)
            object.insert(key, value);
        QCOMPARE(QJsonDocument::fromJson(text).object(), object);
    }

    // The body says "success":true in each row, so the HTTP status alone decides: 401 and 500 fail
    // in spite of it. If the success handler throws, it has run once, the error handler runs as
    // well, and the caller gets no reply.
    void callbacks_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("successThrows");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<int>("successes");
        QTest::addColumn<int>("errors");
        QTest::newRow("2xx") << 200 << false << true << 1 << 0;
        QTest::newRow("HTTP 401 is a failure") << 401 << false << false << 0 << 1;
        QTest::newRow("HTTP 500") << 500 << false << false << 0 << 1;
        QTest::newRow("success handler throws") << 200 << true << false << 1 << 1;
    }
    void callbacks()
    {
        QFETCH(int, status);
        QFETCH(bool, successThrows);
        QFETCH(bool, replied);
        QFETCH(int, successes);
        QFETCH(int, errors);
        m_server->setReply("GET", "/friends", HttpCannedReply::json(QJsonObject{{"success", true}}, status));
        HttpService service;
        // The handlers count through references to these locals. That works because waitFor()
        // returns only after the request has ended.
        int ok = 0, failed = 0, done = 0;
        RequestCallbacks callbacks{[&](const QJsonValue &) {
                                       ++ok;
                                       if (successThrows)
                                           throw std::runtime_error("bad data");
                                   },
                                   [&](const Error &) { ++failed; }, [&] { ++done; }};
        const auto reply = QCoro::waitFor(service.get("/friends", {}, callbacks));
        QCOMPARE(reply.has_value(), replied);
        QCOMPARE(ok, successes);
        QCOMPARE(failed, errors);
        QCOMPARE(done, 1);
    }

    // An exception from the error handler must reach whoever awaits the request, and must not keep
    // the finish handler from running; a screen that waits for it to end its busy state would
    // otherwise hang.
    void errorHandlerExceptionStillRunsDone()
    {
        m_server->setReply("GET", "/friends", HttpCannedReply::json(QJsonObject(), 500));
        HttpService service;
        int done = 0;
        bool thrown = false;
        // The query and the callbacks are named locals, so they outlive the coroutine that uses
        // them by reference.
        const QVariantMap noQuery;
        const RequestCallbacks callbacks{{}, [](const Error &) { throw std::runtime_error("handler"); }, [&] { ++done; }};
        // Awaited inside a coroutine of the test's own: QCoro::waitFor never returns when
        // the awaited task ends with an exception.
        const auto probe = [&]() -> QCoro::Task<void> {
            try {
                (void)co_await service.get(QStringLiteral("/friends"), noQuery, callbacks);
            } catch (const std::runtime_error &) {
                thrown = true;
            }
        };
        QCoro::waitFor(probe());
        QVERIFY(thrown);
        QCOMPARE(done, 1);
    }

    void fetchUserStoresOneAccount()
    {
        // The stored id is "u1" and the reply brings "u2". As the box is keyed by id, saving the
        // new account without removing the old would leave two entries, which the length check
        // below would show.
        storeAccount("u1", "tok-stored");
        // The refreshed account comes back without a token and under another id.
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u2", "alice", QJsonValue())));
        startService(1); // the start-up refresh
        QCOMPARE(m_server->requests()[0].header("itoken"), QByteArray("tok-stored"));

        // The request is seen before its reply is handled: wait for the refreshed account.
        QTRY_VERIFY_WITH_TIMEOUT(users()->state->user.value()
                                     && users()->state->user.value()->id == std::optional<QString>(QStringLiteral("u2")),
                                 10000);
        const auto box = m_fixture.box<UserModel>("user");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.keys().first().text(), QStringLiteral("u2"));
        const auto user = users()->state->user.value();
        QVERIFY(user);
        QCOMPARE(user->name, std::optional<QString>(QStringLiteral("alice")));
        QCOMPARE(user->token, std::optional<QString>(QStringLiteral("tok-stored"))); // kept: the reply had none
        QVERIFY(users()->isLogin());

        // A later refresh that carries a token takes it.
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u2", "alice", "tok-new")));
        // The new token comes in this reply, so the request for it still went out with the old
        // one. That is why the last check of the test expects "tok-stored" in the header although
        // the state already holds "tok-new".
        TVX_OK(users()->fetchUser());
        QCOMPARE(users()->state->user.value()->token, std::optional<QString>(QStringLiteral("tok-new")));
        QCOMPARE(box.length(), 1);
        QCOMPARE(m_server->requests().last().header("itoken"), QByteArray("tok-stored"));
    }

    // The numbers only pick a case in the switch of the test. Each stands for a different way to
    // get no usable account, and they share one expected outcome.
    void fetchUserFailureChangesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("not a success") << 0;
        QTest::newRow("HTTP 500") << 1;
        QTest::newRow("connection dropped") << 2;
        QTest::newRow("not JSON") << 3;
        QTest::newRow("no server listening") << 4;
        QTest::newRow("success without an account") << 5;
    }
    void fetchUserFailureChangesNothing()
    {
        QFETCH(int, kind);
        storeAccount("u1", "tok-stored");
        HttpCannedReply reply;
        switch (kind) {
        // The refusal carries a complete account of somebody else. Code that read the data without
        // looking at the success flag would store "u9".
        case 0: reply = HttpCannedReply::envelope(false, accountJson("u9", "mallory", "t"), "no"); break;
        case 1: reply = HttpCannedReply::json(QJsonObject{{"success", true}}, 500); break;
        case 2: reply = HttpCannedReply::dropped(); break;
        case 3: reply.body = "<html>"; break;
        case 4: qputenv("TAVRIX_SERVER_URL", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()).toUtf8()); break;
        case 5: reply = HttpCannedReply::envelope(true, QJsonObject{{"name", "x"}}); break; // no "status"
        }
        m_server->setReply("GET", "/user", reply);
        makeHttpService();
        const auto before = users()->state->user.value();
        QVERIFY(before);
        (void)QCoro::waitFor(users()->fetchUser());
        // Compares pointers, so even replacing the account with an equal copy would count as a
        // change and fail.
        QCOMPARE(users()->state->user.value().get(), before.get());
        const auto box = m_fixture.box<UserModel>("user");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.firstValue()->id, std::optional<QString>(QStringLiteral("u1")));
        QCOMPARE(box.firstValue()->token, std::optional<QString>(QStringLiteral("tok-stored")));
    }

    // What signs the user out is the text code "401" inside a reply that is otherwise a normal
    // one. The whole effect is checked: one toast, the stored account deleted, and menu and route
    // set to the login page.
    void unauthorisedSignsOutOnce()
    {
        storeAccount("u1", "tok-stale");
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(false, {}, "token expired", "401"));
        // The spy has to listen before the service starts, because the toast comes from the
        // start-up refresh.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        startService(1);
        QTRY_VERIFY(!users()->isLogin());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("操作失败"));
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("未登录，请先进行登录"));
        QCOMPARE(toasts[0][2].value<ToastKind>(), ToastKind::Error);
        QCOMPARE(m_fixture.box<UserModel>("user").length(), 0);
        auto &c = ServiceContainer::instance();
        QCOMPARE(c.find<MenuLogic>()->state->selectedMenu.value(), QStringLiteral("login"));
        QCOMPARE(c.find<IndexLogic>()->state->currentRoute.value(), QStringLiteral("/login"));

        // Signed out now: the next request goes without the token, and a second "401"
        // shows its toast and navigates again, with nothing left to delete.
        const auto reply = QCoro::waitFor(httpService()->get("/user"));
        QVERIFY(reply); // handed on to the caller
        QCOMPARE(ReplyEnvelope::read(*reply).code, std::optional<QString>(QStringLiteral("401")));
        QVERIFY(!m_server->requests().last().hasHeader("itoken"));
        QCOMPARE(toasts.count(), 2);
    }

    // The two near misses of the sign-out rule. In the first the code is the number 401 where text
    // is needed; in the second the code is right, but the HTTP status makes the request fail
    // before its envelope counts.
    void numericCodeOrHttpStatusDoesNotSignOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("code");
        QTest::newRow("code is the number 401") << 200 << QJsonValue(401);
        QTest::newRow("HTTP status 401") << 401 << QJsonValue("401");
    }
    void numericCodeOrHttpStatusDoesNotSignOut()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, code);
        storeAccount("u1", "tok");
        m_server->setReply("GET", "/user", HttpCannedReply::json(QJsonObject{{"success", false}, {"code", code}}, status));
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        startService(1);
        (void)QCoro::waitFor(users()->fetchUser());
        QVERIFY(users()->isLogin());
        QCOMPARE(toasts.count(), 0);
        QCOMPARE(m_fixture.box<UserModel>("user").length(), 1);
    }

    // Two ways lead to the other server, an absolute address and a redirect. Neither may take the
    // token along, while the request to /away on the account server itself must have it.
    void tokenGoesToTheBaseAddressOnly()
    {
        storeAccount("u1", "secret-token");
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u1", "a", "secret-token")));
        m_server->setReply("GET", "/away", HttpCannedReply::redirect(m_elsewhere->baseUrl() + "/landing"));
        m_elsewhere->setReply("GET", "/landing", HttpCannedReply::envelope(true));
        m_elsewhere->setReply("GET", "/installer.exe", HttpCannedReply::envelope(true));
        startService(1);
        QCOMPARE(m_server->requests()[0].header("itoken"), QByteArray("secret-token"));

        // Another host by absolute address: no token.
        QVERIFY(QCoro::waitFor(httpService()->get(m_elsewhere->baseUrl() + "/installer.exe")));
        // A redirect from the account server to another host is not followed with it.
        (void)QCoro::waitFor(httpService()->get("/away"));
        QVERIFY(m_server->requests().last().hasHeader("itoken"));
        // Without this the loop below would pass on an empty list and prove nothing. The request
        // for /installer.exe is sure to be in it.
        QVERIFY(!m_elsewhere->requests().isEmpty());
        for (const auto &seen : m_elsewhere->requests())
            QVERIFY2(!seen.hasHeader("itoken"), qPrintable(seen.path));
    }

    void signedOutRequestsCarryNoToken()
    {
        m_server->setReply("GET", "/notice/new", HttpCannedReply::envelope(true));
        startService();
        QVERIFY(QCoro::waitFor(httpService()->get("/notice/new")));
        // The start makes no request without a stored account, so the one counted is the request
        // of this test.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!m_server->requests()[0].hasHeader("itoken"));
    }

    // init() makes no service, so there is none here. A UserApi call must then give an empty
    // result and not reach through a null pointer.
    void userApiWithoutServiceGivesNothing()
    {
        QVERIFY(!httpService());
        QVERIFY(!QCoro::waitFor(UserApi::getUserInfo()));
    }

    // Adding a second account replaces the first instead of joining it, so the signed-in user can
    // be read as the first value of the box.
    void userBoxHoldsOneAccount()
    {
        startService();
        TVX_OK(users()->addUser(account("u1", "t1")));
        TVX_OK(users()->addUser(account("u2", "t2")));
        const auto box = m_fixture.box<UserModel>("user");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.firstValue()->id, std::optional<QString>(QStringLiteral("u2")));
        QVERIFY(users()->isLogin());

        auto nameless = account("", "t3");
        // An empty string would still be a value, so the id is reset to have none. Without an id
        // the add is refused, and the account already stored must survive the attempt.
        nameless->id.reset();
        QVERIFY(!QCoro::waitFor(users()->addUser(nameless)).ok());
        QCOMPARE(box.length(), 1);

        TVX_OK(users()->deleteUser(users()->state->user.value()));
        QVERIFY(!users()->isLogin());
        QVERIFY(box.isEmpty());
    }

    void plainHttpGoesOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("taken");
        QTest::newRow("http to another address") << "http://10.20.30.40:8080" << false;
        QTest::newRow("http to a host name") << "http://accounts.lan" << false;
        QTest::newRow("http to loopback") << "http://127.0.0.1:9" << true;
        QTest::newRow("http to another loopback address") << "http://127.0.0.5:9" << true;
        QTest::newRow("http to IPv6 loopback") << "http://[::1]:9" << true;
        QTest::newRow("http to localhost") << "http://localhost:9" << true;
        QTest::newRow("https anywhere") << "https://10.20.30.40" << true;
    }
    void plainHttpGoesOnlyToThisMachine()
    {
        QFETCH(QString, base);
        QFETCH(bool, taken);
        // Every request goes through a proxy on 127.0.0.1, so that even a wrong answer
        // here would send nothing beyond this machine; the proxy sees what was sent.
        HttpStandIn proxy;
        QVERIFY(proxy.start());
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.port()));
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
        qputenv("TAVRIX_SERVER_URL", base.toUtf8());
        // Qt Test fails the test if an announced message doesn't come. It is announced once for
        // two services.
        if (!taken)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("plain http to .*another machine"));
        HttpService first;
        HttpService second; // the same address warns once
        // A refused address leaves the base empty, the same state as with no server configured, so
        // the requests below fail without touching the network.
        QCOMPARE(!first.baseUrl().isEmpty(), taken);
        if (taken)
            return; // those addresses are not contacted from a test
        int errors = 0;
        const auto reply = QCoro::waitFor(first.get("/user", {}, {{}, [&](const Error &) { ++errors; }, {}}));
        QVERIFY(!reply);
        QCOMPARE(errors, 1);
        // The form is tried as well as the GET, as it is the request that would carry a password.
        const auto login = QCoro::waitFor(first.postForm({{"name", "n"}, {"pwd", "p"}}));
        QVERIFY(!login);
        // Both requests have ended; whatever they had queued has run by then.
        QVERIFY(passLoopTurns());
        QVERIFY(proxy.requests().isEmpty());
    }

    // The expected query is a flat list of keys and values. A QVariantMap is sorted by key, so the
    // items are listed in that order, after any that the path brought along.
    void requestsArriveAsGiven_data()
    {
        QTest::addColumn<QString>("baseSuffix");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("query");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QStringList>("expectedQuery"); // key, value, key, value, …
        QTest::newRow("doubled slash") << "/"
                                       << "//user//info" << QVariantMap() << "/user/info" << QStringList();
        QTest::newRow("path holding a query") << ""
                                              << "/versions/0?a=1" << QVariantMap{{"b", "2"}} << "/versions/0"
                                              << QStringList{"a", "1", "b", "2"};
        // A plus sign needs care: many servers read a bare one in a query as a blank. "+" has to
        // arrive as "+", and the blanks around " a  b " have to survive.
        QTest::newRow("awkward values")
            << ""
            << "/user/email-code"
            << QVariantMap{{"email", "张 三+x&y=z@例子.cn"}, {"keyword", " a  b "}, {"plus", "+"}} << "/user/email-code"
            << QStringList{"email", "张 三+x&y=z@例子.cn", "keyword", " a  b ", "plus", "+"};
        QTest::newRow("key needing encoding") << ""
                                              << "/command/page" << QVariantMap{{"a&b=c", "d e"}} << "/command/page"
                                              << QStringList{"a&b=c", "d e"};
    }
    void requestsArriveAsGiven()
    {
        QFETCH(QString, baseSuffix);
        QFETCH(QString, path);
        QFETCH(QVariantMap, query);
        QFETCH(QString, expectedPath);
        QFETCH(QStringList, expectedQuery);
        qputenv("TAVRIX_SERVER_URL", (m_server->baseUrl() + baseSuffix).toUtf8());
        // Answers any path, so a wrongly built address shows up as a difference in the comparison
        // and not just as a missing reply.
        m_server->setHandler([](const HttpRequestSeen &) { return HttpCannedReply::envelope(true); });
        HttpService service;
        QVERIFY(QCoro::waitFor(service.get(path, query)));
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequestSeen &seen = m_server->requests()[0];
        QCOMPARE(seen.path, expectedPath);
        // Flattened to a list, a lost, doubled or misplaced item fails the comparison as surely as
        // a wrong value.
        QStringList items;
        for (const auto &[k, v] : seen.queryItems())
            items << k << v;
        QCOMPARE(items, expectedQuery);
    }

    // In multipart form data the values travel as they are, so outer blanks, "&", "=", "+" and
    // quotes must arrive unchanged and nothing may trim or encode a password. The order of the
    // fields is checked as well.
    void postFormSendsTheFieldsAsTyped()
    {
        storeAccount("u1", "tok-form");
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u1", "a", "tok-form")));
        m_server->setReply("POST", "/user/login", HttpCannedReply::envelope(false, {}, "用户名或密码错误"));
        startService(1);
        const auto reply = QCoro::waitFor(httpService()->postForm({{"name", " 张三 "}, {"pwd", "p&=+ \"x\""}}));
        QVERIFY(reply);
        QCOMPARE(ReplyEnvelope::read(*reply).message, QStringLiteral("用户名或密码错误"));
        // Picks out the login, because the start-up refresh has put a GET of /user in the record
        // too.
        const auto sent = m_server->requestsTo("POST", "/user/login");
        QCOMPARE(sent.size(), 1);
        // Only the beginning is compared, since the boundary follows it and isn't known to the
        // test.
        QVERIFY(sent[0].header("content-type").startsWith("multipart/form-data"));
        const auto fields = sent[0].formFields();
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[0].first, QByteArray("name"));
        QCOMPARE(fields[0].second, QStringLiteral(" 张三 ").toUtf8());
        QCOMPARE(fields[1].first, QByteArray("pwd"));
        QCOMPARE(fields[1].second, QByteArray("p&=+ \"x\""));
        QCOMPARE(sent[0].header("itoken"), QByteArray("tok-form"));
    }

    void postFormGivesNothingAfterAFailure()
    {
        // The body claims success, but the status of 500 wins: the caller gets nothing it could
        // mistake for a login.
        m_server->setReply("POST", "/user/login", HttpCannedReply::json(QJsonObject{{"success", true}}, 500));
        HttpService service;
        QVERIFY(!QCoro::waitFor(service.postForm({{"name", "n"}, {"pwd", "p"}})));
    }

    // One table for the program's full reaction to a reply. A text "401" signs out and is still
    // handed on, without counting as an error; the rows with errors have no reply to hand on.
    void replies_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("successThrows");
        QTest::addColumn<bool>("signsOut"); // toast, menu "login", route "/login"
        QTest::addColumn<bool>("replied");  // the body is handed on
        QTest::addColumn<int>("errors");
        const QByteArray text401 = R"({"success":false,"code":"401","message":"expired"})";
        QTest::newRow("text 401 signed in") << true << 200 << text401 << false << true << true << 0;
        // With nobody signed in the reaction is the same, toast and login page included, only
        // there is no account to delete.
        QTest::newRow("text 401 signed out") << false << 200 << text401 << false << true << true << 0;
        QTest::newRow("number 401") << true << 200 << QByteArray(R"({"success":false,"code":401})") << false << false
                                    << true << 0;
        QTest::newRow("HTTP 401") << true << 401 << text401 << false << false << false << 1;
        QTest::newRow("onSuccess throws") << true << 200 << QByteArray(R"({"success":true})") << true << false << false
                                          << 1;
        QTest::newRow("non-JSON 2xx") << true << 200 << QByteArray("<html>busy</html>") << false << false << false << 1;
    }
    void replies()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, successThrows);
        QFETCH(bool, signsOut);
        QFETCH(bool, replied);
        QFETCH(int, errors);
        if (signedIn) {
            storeAccount("u1", "tok");
            m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u1", "a", "tok")));
        }
        // The body is given as raw text, so whether the code is a number or a string, and whether
        // it is JSON at all, is exactly as the row says.
        HttpCannedReply probe;
        probe.status = status;
        probe.body = body;
        m_server->setReply("GET", "/probe", probe);
        startService(signedIn ? 1 : 0);
        if (signedIn)
            QTRY_VERIFY(users()->isLogin());
        auto &c = ServiceContainer::instance();
        // Created after the start, so it counts only toasts caused by the probe.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);

        int ok = 0, failed = 0, done = 0;
        const RequestCallbacks callbacks{[&](const QJsonValue &) {
                                             ++ok;
                                             if (successThrows)
                                                 throw std::runtime_error("bad data");
                                         },
                                         [&](const Error &) { ++failed; }, [&] { ++done; }};
        const auto reply = QCoro::waitFor(httpService()->get("/probe", {}, callbacks));
        QCOMPARE(reply.has_value(), replied);
        if (replied && signsOut)
            QCOMPARE(ReplyEnvelope::read(*reply).code, std::optional<QString>(QStringLiteral("401")));
        QCOMPARE(failed, errors);
        QCOMPARE(done, 1);
        // The success handler runs for each reply handed on, and also in the row where it throws:
        // there no reply is handed on, yet the handler was called once.
        QCOMPARE(ok, replied || successThrows ? 1 : 0);
        QCOMPARE(toasts.count(), signsOut ? 1 : 0);
        if (signsOut) {
            QCOMPARE(toasts[0][0].toString(), QStringLiteral("操作失败"));
            QCOMPARE(toasts[0][1].toString(), QStringLiteral("未登录，请先进行登录"));
        }
        // Without a sign-out the menu and the route must still have their starting values, "hosts"
        // and "/hosts".
        QCOMPARE(c.find<MenuLogic>()->state->selectedMenu.value(), signsOut ? QStringLiteral("login") : QStringLiteral("hosts"));
        QCOMPARE(c.find<IndexLogic>()->state->currentRoute.value(), signsOut ? QStringLiteral("/login") : QStringLiteral("/hosts"));
        const bool stillIn = signedIn && !signsOut;
        QCOMPARE(users()->isLogin(), stillIn);
        QCOMPARE(m_fixture.box<UserModel>("user").length(), stillIn ? 1 : 0);
    }

    void tokenNeverLeavesTheBaseAddress()
    {
        QVERIFY(m_server->startSecondPort());
        m_server->setReply("GET", "/away", HttpCannedReply::redirect(m_server->secondBaseUrl() + "/landing"));
        m_server->setReply("GET", "/landing", HttpCannedReply::envelope(true));
        m_server->setReply("GET", "/notice/new", HttpCannedReply::envelope(true));

        // Signed out: nothing carries it.
        startService();
        QVERIFY(QCoro::waitFor(httpService()->get("/notice/new")));
        QVERIFY(!m_server->requests().last().hasHeader("itoken"));
        // The running service has to go before the account is stored; the next start then comes up
        // signed in.
        resetHttpService();

        storeAccount("u1", "tok-home");
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u1", "a", "tok-home")));
        startService(1);
        // Drops the requests made so far, so the checks that follow look only at what is sent
        // while signed in.
        m_server->clearRequests();
        QVERIFY(QCoro::waitFor(httpService()->get("/notice/new")));
        QCOMPARE(m_server->requests().last().header("itoken"), QByteArray("tok-home"));

        // An absolute address never carries it, not even one naming the base address.
        QVERIFY(QCoro::waitFor(httpService()->get(m_server->baseUrl() + "/notice/new")));
        QVERIFY(!m_server->requests().last().hasHeader("itoken"));
        // An absolute https address: the stand-in's second port speaks no TLS, so nothing
        // readable (and no token) reaches it.
        QVERIFY(!QCoro::waitFor(httpService()->get("https://127.0.0.1:" + QString::number(m_server->secondPort()) + "/x")));
        // The attempt is on record under the method "TLS". So the missing reply above comes from
        // the failed handshake and not from a connection that was never tried.
        QVERIFY(!m_server->requestsTo("TLS", QString()).isEmpty());
        // A redirect to another port of the same host is another origin.
        (void)QCoro::waitFor(httpService()->get("/away"));
        for (const auto &seen : m_server->requests()) {
            if (seen.localPort == m_server->secondPort())
                QVERIFY2(!seen.hasHeader("itoken"), seen.target.constData());
        }
        // The counter-check: the first hop did carry the token, so its absence on the second port
        // isn't for want of one.
        QCOMPARE(m_server->requestsTo("GET", "/away").last().header("itoken"), QByteArray("tok-home"));
    }

    // Uses the service's own connect limit, with no limits set by the test. The listener must
    // really be full first, or the connect would succeed and the test would measure something
    // else.
    void connectingGivesUpAfterFiveSeconds()
    {
        FullListener listener;
        QVERIFY(listener.port());
        QVERIFY2(listener.fill(), "connects to a full listener did not hang");
        qputenv("TAVRIX_SERVER_URL", QStringLiteral("http://127.0.0.1:%1").arg(listener.port()).toUtf8());
        HttpService service;
        int errors = 0, done = 0;
        QElapsedTimer clock;
        clock.start();
        const auto reply = QCoro::waitFor(service.get("/user", {}, {{}, [&](const Error &) { ++errors; }, [&] { ++done; }}));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!reply);
        QCOMPARE(errors, 1);
        QCOMPARE(done, 1);
        // The lower bound leaves 100 ms for a timer that fires a little early, the upper one a
        // second for a busy machine. A refusal at once, or a much longer system time-out, falls
        // outside.
        QVERIFY2(elapsed >= 4900 && elapsed <= 6000, qPrintable(QString::number(elapsed)));
    }

    void aSlowReplyStillArrives()
    {
        m_server->setReply("GET", "/versions/0", HttpCannedReply::envelope(true, QJsonObject{{"versNum", 12}}));
        // A delay of 10.5 s is more than twice the connect limit. The reply must still come
        // through, which shows that the limit stops counting once the connection stands.
        m_server->setFault("/versions/0", HttpFault{.delayMs = 10500});
        HttpService service;
        QElapsedTimer clock;
        clock.start();
        const auto reply = QCoro::waitFor(service.get("/versions/0"));
        // Makes sure the delay took place; without it a quick reply would pass and prove nothing.
        QVERIFY(clock.elapsed() >= 10000);
        QVERIFY(ReplyEnvelope::succeeded(reply));
    }

    // A broken or hostile server: the request ends with its failure within the deadline
    // and leaves the program as a request without a reply does (the stored account kept,
    // still signed in, no toast, no navigation).
    void hostileRepliesEndInTime_data()
    {
        QTest::addColumn<HttpCannedReply>("reply");
        const QByteArray json("application/json");
        QTest::newRow("endless body") << HttpCannedReply::endlessBody("{\"success\":true,\"data\":\"", "x", json);
        // 200000 characters against the cap of 65536 bytes that the test sets. The size is
        // declared, so it can be known to be too large from the header.
        HttpCannedReply huge = HttpCannedReply::json(QJsonObject{{"success", true}, {"data", QString(200000, u'x')}});
        QTest::newRow("huge JSON, its size declared") << huge;
        HttpCannedReply hugeChunked = HttpCannedReply::eventStream({});
        hugeChunked.headers = {qMakePair(QByteArray("Content-Type"), json)};
        // One opening piece and 19 of 16384 bytes make more than 311000 bytes, well over the cap
        // of 65536, with no length announced. The client can only find out by counting what comes
        // in.
        for (int i = 0; i < 20; ++i)
            hugeChunked.stream.append(StreamPiece{0, i == 0 ? QByteArray("{\"success\":true,\"data\":\"") : QByteArray(16384, 'y')});
        QTest::newRow("huge JSON, no size declared") << hugeChunked;
        QTest::newRow("huge length declared, endless body")
            << HttpCannedReply::declaredEndless(qint64(8) << 30, "{\"success\":true,\"data\":\"", "x", json);
        HttpCannedReply trickle = HttpCannedReply::eventStream({});
        trickle.headers = {qMakePair(QByteArray("Content-Type"), json)};
        // 49 characters, one every 200 ms, take nearly 10 s. That is tiny in size and never silent
        // for long, so only the overall deadline of 2 s can end it.
        for (const char c : QByteArray("{\"success\":true,\"data\":{\"id\":\"u1\",\"name\":\"slow\"}}"))
            trickle.stream.append(StreamPiece{200, QByteArray(1, c)});
        QTest::newRow("trickle") << trickle;
        HttpCannedReply invalid;
        // The bytes ff and fe can't occur in UTF-8, and c3 lacks the byte that must follow it. The
        // rest is a complete account, "u9", which must not be stored in a mangled form.
        invalid.body = QByteArray("{\"success\":true,\"data\":{\"id\":\"u9\",\"name\":\"") + "\xff\xfe\xc3" + "\",\"status\":1}}";
        invalid.headers = {qMakePair(QByteArray("Content-Type"), json)};
        QTest::newRow("invalid UTF-8") << invalid;
    }
    void hostileRepliesEndInTime()
    {
        QFETCH(HttpCannedReply, reply);
        storeAccount("u1", "tok-stored");
        // The start needs a good reply with a name of its own, "fresh". Seeing that name proves
        // the start-up refresh is over before the bad reply is put in its place.
        m_server->setReply("GET", "/user", HttpCannedReply::envelope(true, accountJson("u1", "fresh", "tok-stored")));
        startService(1);
        // The start-up refresh has taken the server's account.
        QTRY_VERIFY(users()->state->user.value() && users()->state->user.value()->name == QStringLiteral("fresh"));
        const auto before = users()->state->user.value();
        m_server->setReply("GET", "/user", reply);
        HttpService::Limits limits;
        limits.maxReplyBytes = 64 * 1024;
        limits.deadline = std::chrono::milliseconds(2000);
        // Set only now, on the shared service, so the refresh further down is held to the same
        // small limits as the direct request.
        httpService()->setLimits(limits);
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        // Resetting the peak isn't possible on every system. If it fails, the old peak may come
        // from an earlier test, so the memory check is left out.
        const bool peakReset = process_memory::resetPeak();

        int ok = 0, failed = 0, done = 0;
        const RequestCallbacks callbacks{[&](const QJsonValue &) { ++ok; }, [&](const Error &) { ++failed; },
                                         [&] { ++done; }};
        QElapsedTimer clock;
        clock.start();
        const auto answer = QCoro::waitFor(httpService()->get("/user", {}, callbacks));
        // Only a hang is caught here; the deadline itself is 2 s.
        QVERIFY2(clock.elapsed() < 120000, qPrintable(QString::number(clock.elapsed())));
        if (peakReset)
            QVERIFY2(process_memory::peakMb() < 200, qPrintable(QString::number(process_memory::peakMb())));
        QVERIFY(!answer);
        QCOMPARE(ok, 0);
        QCOMPARE(failed, 1);
        QCOMPARE(done, 1);

        // The account refresh of the program meets the same server and keeps what it had.
        (void)QCoro::waitFor(users()->fetchUser());
        // The same object, not merely an equal one, must still be in the state after the failed
        // refresh.
        QCOMPARE(users()->state->user.value().get(), before.get());
        QVERIFY(users()->isLogin());
        const auto box = m_fixture.box<UserModel>("user");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.firstValue()->token, std::optional<QString>(QStringLiteral("tok-stored")));
        QCOMPARE(toasts.count(), 0);
        auto &c = ServiceContainer::instance();
        QCOMPARE(c.find<MenuLogic>()->state->selectedMenu.value(), QStringLiteral("hosts"));
        QCOMPARE(c.find<IndexLogic>()->state->currentRoute.value(), QStringLiteral("/hosts"));
    }

    // A reply within the limits still arrives whole.
    void replyWithinTheLimitsArrives()
    {
        // 60000 one-byte characters leave 5536 bytes under the cap of 65536 for the envelope
        // around them. A cap that cut too early would break the JSON or shorten the text.
        m_server->setReply("GET", "/probe", HttpCannedReply::envelope(true, QString(60000, u'z')));
        HttpService service;
        HttpService::Limits limits;
        limits.maxReplyBytes = 64 * 1024;
        service.setLimits(limits);
        const auto reply = QCoro::waitFor(service.get("/probe"));
        QVERIFY(ReplyEnvelope::succeeded(reply));
        QCOMPARE(ReplyEnvelope::read(*reply).data.toString().size(), 60000);
    }

    // A call of the account server meets a hostile reply with the program's own bounds (4
    // MiB, the deadline lowered to 3 s): it ends within them, the process never holds more
    // than 200 MB, and another call is answered meanwhile.
    void hostileCallsStayWithinTheirBounds_data()
    {
        QTest::addColumn<HttpCannedReply>("reply");
        QTest::addColumn<bool>("byDeadline"); // ends at the deadline, not at the cap
        const QByteArray json("application/json");
        QTest::newRow("endless chunked body") << HttpCannedReply::endlessBody("{\"success\":true,\"data\":\"", "x", json)
                                              << false;
        QTest::newRow("huge length declared")
            << HttpCannedReply::declaredEndless(qint64(16) << 30, "{\"success\":true,\"data\":\"", "y", json) << false;
        // 400 bytes, one every 50 ms, make about 20 s and stay far below the cap, so the deadline
        // has to end this one. A bracket followed by blanks is a valid start of JSON, so there is
        // no syntax error to stop at earlier.
        HttpCannedReply trickle = HttpCannedReply::eventStream({});
        trickle.headers = {qMakePair(QByteArray("Content-Type"), json)};
        for (int i = 0; i < 400; ++i)
            trickle.stream.append(StreamPiece{50, QByteArray(1, i == 0 ? '[' : ' ')});
        QTest::newRow("trickle") << trickle << true;
    }
    void hostileCallsStayWithinTheirBounds()
    {
        QFETCH(HttpCannedReply, reply);
        QFETCH(bool, byDeadline);
        m_server->setReply("GET", "/notice/new", reply);
        m_server->setReply("GET", "/versions/0", HttpCannedReply::envelope(true, QJsonObject{{"versNum", 12}}));
        HttpService service;
        HttpService::Limits limits;
        // Pins the default cap, which this test leaves as it is; only the deadline is shortened to
        // keep the run brief.
        QCOMPARE(limits.maxReplyBytes, qint64(4) * 1024 * 1024);
        limits.deadline = std::chrono::milliseconds(3000);
        service.setLimits(limits);
        const bool peakReset = process_memory::resetPeak();

        QElapsedTimer clock;
        clock.start();
        // The task isn't awaited yet, but a QCoro task starts running when it is called, so the
        // bad reply is already under way when the second request goes out on the same service.
        auto hostile = service.get("/notice/new");
        // The client keeps answering while that reply comes in.
        const auto other = QCoro::waitFor(service.get("/versions/0"));
        QVERIFY(ReplyEnvelope::succeeded(other));
        // A task can't be copied, so it is moved into the wait. The time covers both requests,
        // counted from the start of the first.
        const auto answer = QCoro::waitFor(std::move(hostile));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!answer);
        // For the trickle the lower bound matters too: ending well before 3 s would mean something
        // other than the deadline cut it off.
        if (byDeadline)
            QVERIFY2(elapsed >= 2900 && elapsed < 60000, qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
        // Comes after the checks on reply and time, so those have been made even where memory
        // can't be measured.
        if (!peakReset)
            QSKIP("The kernel offers no reset of the peak resident memory (clear_refs).");
        QVERIFY2(process_memory::peakMb() < 200, qPrintable(QString::number(process_memory::peakMb())));
        // The peak covers the transfer itself; this second figure shows that nothing large is
        // still held once it is over.
        QVERIFY2(process_memory::residentMb() < 200, qPrintable(QString::number(process_memory::residentMb())));
    }

    // The backup list, a snapshot's download and its upload have the bounds of backups:
    // a cap that fits a snapshot, the body in a temporary file, and a stall time-out in
    // place of the deadline. Limits lowered: a 48 MiB cap, a 1.5 s stall, a 1 s deadline.
    void backupTransfersStayWithinTheirBounds_data()
    {
        QTest::addColumn<HttpCannedReply>("reply");
        QTest::addColumn<bool>("arrives");
        QTest::addColumn<int>("atLeastMs");
        const QByteArray json("application/json");
        QTest::newRow("endless chunked body")
            << HttpCannedReply::endlessBody("{\"success\":true,\"data\":{\"content\":\"", "TVX2", json) << false << 0;
        QTest::newRow("huge length declared")
            << HttpCannedReply::declaredEndless(qint64(16) << 30, "{\"success\":true,\"data\":\"", "y", json) << false << 0;
        // The second piece is due after 600000 ms, ten minutes, so the transfer falls silent after
        // the first. With a stall limit of 1.5 s it should end at about that time, hence the lower
        // bound of 1400 ms.
        HttpCannedReply stalled = HttpCannedReply::eventStream({{0, "{\"success\":true,\"data\":{\"content\":\"TVX2"},
                                                                {600000, "\"}}"}});
        stalled.headers = {qMakePair(QByteArray("Content-Type"), json)};
        QTest::newRow("stalled") << stalled << false << 1400;
        // Slower than the deadline of a call, never stalling: it arrives.
        HttpCannedReply slow = HttpCannedReply::eventStream({});
        slow.headers = {qMakePair(QByteArray("Content-Type"), json)};
        // 16 characters at 200 ms each take about 3.2 s, over three times the deadline of 1 s,
        // while each gap stays far below the stall limit of 1.5 s. The lower bound of 2000 ms
        // shows that it really outlived the deadline.
        for (const char c : QByteArray("{\"success\":true}"))
            slow.stream.append(StreamPiece{200, QByteArray(1, c)});
        QTest::newRow("slow, never stalling") << slow << true << 2000;
    }
    void backupTransfersStayWithinTheirBounds()
    {
        QFETCH(HttpCannedReply, reply);
        QFETCH(bool, arrives);
        QFETCH(int, atLeastMs);
        m_server->setReply("GET", "/synV2/one/7", reply);
        HttpService service;
        HttpService::Limits limits;
        // The default must leave room for a large snapshot, at least 1 GiB. The test then lowers
        // it to 48 MiB so that the endless rows reach the cap soon.
        QVERIFY(limits.maxBackupBytes >= qint64(1) << 30);
        limits.maxBackupBytes = qint64(48) << 20;
        limits.stallTimeout = std::chrono::milliseconds(1500);
        // Deliberately shorter than the stall limit: if backups obeyed the deadline, the slow row
        // would fail.
        limits.deadline = std::chrono::milliseconds(1000);
        service.setLimits(limits);
        const bool peakReset = process_memory::resetPeak();
        QElapsedTimer clock;
        clock.start();
        const auto answer = QCoro::waitFor(service.getBackup("/synV2/one/7"));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(answer.has_value(), arrives);
        if (arrives)
            QVERIFY(ReplyEnvelope::succeeded(answer));
        QVERIFY2(elapsed >= atLeastMs && elapsed < 60000, qPrintable(QString::number(elapsed)));
        // Where the peak can't be reset, the figure could stem from an earlier test and would say
        // nothing about this transfer.
        if (!peakReset)
            QSKIP("The kernel offers no reset of the peak resident memory (clear_refs).");
        QVERIFY2(process_memory::peakMb() < 200, qPrintable(QString::number(process_memory::peakMb())));
    }

    // A server that takes the first part of an upload and then reads no more: the stall
    // time-out ends the upload.
    void stalledUploadEnds()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // Connections wait in the kernel's queue, which takes a few MB and then no more.
        silent.pauseAccepting();
        qputenv("TAVRIX_SERVER_URL", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()).toUtf8());
        HttpService service;
        HttpService::Limits limits;
        // Only the stall limit is changed. The server neither answers nor closes, so without that
        // limit the upload would have nothing to end it soon.
        limits.stallTimeout = std::chrono::milliseconds(1500);
        service.setLimits(limits);
        QByteArray body("{\"content\":\"");
        // 64 MiB is far more than the few the kernel takes in, so the sending is sure to stop
        // partway.
        body += QByteArray(64 << 20, 'A');
        body += "\",\"numberContent\":\"{}\"}";
        QElapsedTimer clock;
        clock.start();
        const auto answer = QCoro::waitFor(service.postBackup("/synV2", body));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!answer);
        // Not before the stall limit of 1.5 s, less a small margin for the timer. An earlier end
        // would mean the connection failed for some other reason.
        QVERIFY2(elapsed >= 1400 && elapsed < 60000, qPrintable(QString::number(elapsed)));
    }

    // A redirect is followed only where the first address could have gone: plain http
    // only to this machine. 127.0.0.2 stands for another machine here.
    void redirectHopsPassTheAddressRule_data()
    {
        QTest::addColumn<bool>("absolute");  // the request names an absolute address
        QTest::addColumn<bool>("elsewhere"); // the redirect leads to the other machine
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("absolute, http to another machine") << true << true << false << QByteArray("GET") << 302;
        // The one row that is followed: the request named an absolute address, so no account data
        // is tied to it, and the target is on this machine.
        QTest::newRow("absolute, http on this machine") << true << false << true << QByteArray("GET") << 302;
        QTest::newRow("account server, http to another machine") << false << true << false << QByteArray("GET") << 302;
        // A request relative to the account server isn't followed even to another port of the same
        // host, since that is already another origin.
        QTest::newRow("account server, another port") << false << false << false << QByteArray("GET") << 302;
        QTest::newRow("a POST, 302") << false << true << false << QByteArray("POST") << 302;
        // After a 307 a client repeats the method and the body, so following it would hand the
        // password in the body to the other address. A 302 is commonly turned into a GET, so both
        // are tried.
        QTest::newRow("a POST, 307") << false << true << false << QByteArray("POST") << 307;
        QTest::newRow("a POST to another port, 307") << false << false << false << QByteArray("POST") << 307;
    }
    void redirectHopsPassTheAddressRule()
    {
        QFETCH(bool, absolute);
        QFETCH(bool, elsewhere);
        QFETCH(bool, followed);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        HttpStandIn other;
        if (!other.start(QStringLiteral("127.0.0.2")))
            QSKIP("127.0.0.2 cannot be listened on here.");
        otherMachineStandIns() = {QStringLiteral("127.0.0.2")};
        QVERIFY(m_server->startSecondPort());
        // Both methods get an answer at /landing, because a redirected POST may arrive as a GET. A
        // wrongly followed redirect would then succeed and be noticed.
        for (const QByteArray &m : {QByteArray("GET"), QByteArray("POST")}) {
            other.setReply(m, "/landing", HttpCannedReply::envelope(true));
            m_server->setReply(m, "/landing", HttpCannedReply::envelope(true));
        }
        const QString target = (elsewhere ? other.baseUrl() : m_server->secondBaseUrl()) + "/landing";
        m_server->setReply(method, "/away", HttpCannedReply::redirect(target, status));
        HttpService service;
        const QString path = absolute ? m_server->baseUrl() + "/away" : QStringLiteral("/away");
        const auto answer = QCoro::waitFor(method == "GET" ? service.get(path)
                                                           : service.postJson(path, QJsonObject{{"pwd", "secret"}}));
        QCOMPARE(ReplyEnvelope::succeeded(answer), followed);
        QVERIFY(other.passMarker());
        // Holds for each row: where a redirect is followed, its target is the second port of
        // m_server and not this server.
        QCOMPARE(other.requests().size(), 0);
        // Counts arrivals on either port of m_server, so a redirect followed twice, or followed
        // where it shouldn't be, shows in the number.
        qsizetype landed = 0;
        for (const HttpRequestSeen &seen : m_server->requests())
            landed += seen.path == QLatin1String("/landing") ? 1 : 0;
        QCOMPARE(landed, followed ? 1 : 0);
    }

    // What a screen says when its request got nothing.
    void unansweredTextNamesTheConfiguration()
    {
        {
            // The address from init() is still set here, so the text must speak of a missing
            // answer. The inner block ends this service before the variable is removed.
            HttpService service;
            QCOMPARE(service.unansweredText(), HttpService::noAnswerText());
        }
        qunsetenv("TAVRIX_SERVER_URL");
        HttpService service;
        QCOMPARE(service.unansweredText(), HttpService::noServerText());
        // The text for a missing server has to name the variable, the file and the key, so that a
        // user can put the setting right from the message alone.
        QVERIFY(HttpService::noServerText().contains(QLatin1String("TAVRIX_SERVER_URL")));
        QVERIFY(HttpService::noServerText().contains(QLatin1String("server.ini")));
        QVERIFY(HttpService::noServerText().contains(QLatin1String("server_url")));
        // The phrase means "none yet" and would make a failed request read like an empty list, so
        // neither text may contain it.
        QVERIFY(!HttpService::noServerText().contains(QStringLiteral("暂无")));
        QVERIFY(!HttpService::noAnswerText().contains(QStringLiteral("暂无")));
    }
};

// Gives the tests a QCoreApplication, enough for the event loop that the network needs, so no
// display is required.
QTEST_GUILESS_MAIN(TestHttpService)
#include "tst_httpservice.moc"
