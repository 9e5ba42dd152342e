/*
 * Runs the account and market calls over real HTTP against a server inside the test process.
 * Before each test or data row a new server is started, its address goes into the environment and
 * the HTTP client is made; afterwards these are taken down again. A call comes back as an optional
 * JSON value, which envelopeOf() turns into success, code, message and data. Tests then compare
 * that envelope with what the server recorded or was told to do. Signing in takes two steps, the
 * login call and storing the account, and later requests are answered for that account.
 */
#include "ServerCall.h"
#include "../logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/ConfigApi.h"
#include "core/http/HttpService.h"
#include "core/http/NoticeApi.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <functional>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// A call without a reply becomes a default envelope, so callers can read its fields without a
// check. A test that must tell a failed call from a refusal looks at the optional itself, as
// faults() does.
ReplyEnvelope envelopeOf(const std::optional<QJsonValue> &reply)
{
    return reply ? ReplyEnvelope::read(*reply) : ReplyEnvelope();
}

} // namespace

// Lets the type travel in a QVariant, which the data table of faults() needs. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(tavrix::test::HttpFault)

// Every account-server call against the stand-in of the whole server.
class TestAccountApi : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;

    // The reference points into m_server and is good only between init() and cleanup().
    AccountServer &server() { return m_server->accountServer(); }
    static std::shared_ptr<UserServiceLogic> users() { return ServiceContainer::instance().find<UserServiceLogic>(); }

    // Signs in through the login call and stores the account, as the login page does.
    void signIn(const QString &name, const QString &pwd)
    {
        // waitFor() runs an event loop until the coroutine ends; the server lives in this process
        // and can answer meanwhile.
        const auto reply = QCoro::waitFor(UserApi::login({{"name", name}, {"pwd", pwd}}));
        const ReplyEnvelope e = envelopeOf(reply);
        // A failed check returns from this helper only, not from the test that called it.
        QVERIFY2(e.success, qPrintable(e.message));
        auto user = UserModel::fromJson(e.data.toObject());
        QVERIFY(user.ok());
        // The login call alone signs nobody in: isLogin() and the token of later requests depend
        // on this step.
        TVX_OK(users()->addUser(std::move(user).value()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    // The order matters: the base URL is asked for once the server has started, and the variable
    // is set before makeHttpService(), so the address is there whether the client reads it when
    // made or at a request.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        server(); // the whole server answers
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
    }

    // Takes the client away before the server it talks to. The variable is removed last, so no
    // address of a stopped server stays in the environment.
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
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("getUserInfo") << ServerCall([] { return UserApi::getUserInfo(); }) << QByteArray("GET") << "/user"
                                     << QByteArray();
        // The body is compared byte for byte, so the fields must go out in the order given. A
        // QJsonObject would sort its keys and put "email" before "name". The blank in " n" has to
        // arrive as well: the call does not trim.
        QTest::newRow("register") << ServerCall([] {
            return UserApi::registerUser({{"name", " n"}, {"pwd", "p"}, {"email", "e@x"}, {"emailCode", "1"}});
        }) << QByteArray("POST") << "/user/register/vexa"
                                  << QByteArray(R"({"name":" n","pwd":"p","email":"e@x","emailCode":"1"})");
        QTest::newRow("sendEmailCode") << ServerCall([] { return UserApi::sendEmailCode({{"email", "a+b@x.cn"}}); })
                                       << QByteArray("GET") << "/user/email-code?email=a%2Bb%40x.cn" << QByteArray();
        QTest::newRow("updateEmail") << ServerCall([] {
            return UserApi::updateEmail({{"email", "a"}, {"code", "1"}, {"newEmail", "b"}, {"newCode", "2"}});
        }) << QByteArray("POST") << "/user/update-email"
                                     << QByteArray(R"({"email":"a","code":"1","newEmail":"b","newCode":"2"})");
        QTest::newRow("updatePwd") << ServerCall([] {
            return UserApi::updatePwd({{"password", "p"}, {"email", "a"}, {"code", "1"}});
        }) << QByteArray("POST") << "/user/update-pwd"
                                   << QByteArray(R"({"password":"p","email":"a","code":"1"})");
        QTest::newRow("getClouds") << ServerCall([] { return UserApi::getClouds(); }) << QByteArray("GET") << "/synV2"
                                   << QByteArray();
        QTest::newRow("getFriendsLogo") << ServerCall([] { return UserApi::getFriendsLogo(); }) << QByteArray("GET")
                                        << "/friends" << QByteArray();
        QTest::newRow("getGroupQrcode") << ServerCall([] { return UserApi::getGroupQrcode(); }) << QByteArray("GET")
                                        << "/groups_qrcode" << QByteArray();
        // The argument becomes the last part of the path, and 0 is sent like any other number.
        QTest::newRow("getNewVersion") << ServerCall([] { return ConfigApi::getNewVersion(0); }) << QByteArray("GET")
                                       << "/versions/0" << QByteArray();
        QTest::newRow("getNewVersion 13") << ServerCall([] { return ConfigApi::getNewVersion(13); }) << QByteArray("GET")
                                          << "/versions/13" << QByteArray();
        QTest::newRow("notice") << ServerCall([] { return NoticeApi::getNew(); }) << QByteArray("GET") << "/notice/new"
                                << QByteArray();
    }
    void eachCallSendsItsRequest()
    {
        QFETCH(ServerCall, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QVERIFY(QCoro::waitFor(call())); // the server answers each with an envelope
        // The server is new for each row, so exactly one request means that the call sent no
        // second one, neither a repeat nor a side call.
        QCOMPARE(m_server->requests().size(), 1);
        const HttpRequestSeen &seen = m_server->requests()[0];
        QCOMPARE(seen.method, method);
        QCOMPARE(QString::fromLatin1(seen.target), target);
        QCOMPARE(seen.body, body);
        // Rows without a body are GETs, for which no content type is expected.
        if (!body.isEmpty())
            QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
    }

    void aWholeAccountLife()
    {
        // Set up before the first call, so that it counts the toasts of the whole test.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        // Register with the code the stand-in mailed.
        QVERIFY(envelopeOf(QCoro::waitFor(UserApi::sendEmailCode({{"email", "li@127.0.0.1"}}))).success);
        const QString code = server().emailCode("li@127.0.0.1");
        QCOMPARE(code.size(), 6);
        // An ordered list of pairs, not a map. The correction below replaces entry 3, the mailed
        // code, by its position; keep "emailCode" fourth.
        const HttpService::JsonFields wrong{
            {"name", "li"}, {"pwd", " p w "}, {"email", "li@127.0.0.1"}, {"emailCode", "000000"}};
        QCOMPARE(envelopeOf(QCoro::waitFor(UserApi::registerUser(wrong))).message, QStringLiteral("验证码错误"));
        HttpService::JsonFields right = wrong;
        right[3].second = code;
        // The same code still works after the wrong try, so a failed registration does not use it
        // up.
        QVERIFY(envelopeOf(QCoro::waitFor(UserApi::registerUser(right))).success);

        // The password is compared byte for byte: blanks count.
        QVERIFY(!envelopeOf(QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "p w"}}))).success);
        signIn("li@127.0.0.1", " p w "); // by address as well
        QVERIFY(users()->isLogin());
        // Dereferenced only after isLogin() has held. The copy is kept because expireToken() needs
        // it at the end.
        const QString token = *users()->state->user.value()->token;
        QVERIFY(!token.isEmpty());

        // Signed in: the account, and backups that belong to it.
        const ReplyEnvelope info = envelopeOf(QCoro::waitFor(UserApi::getUserInfo()));
        QVERIFY(info.success);
        QCOMPARE(info.data.toObject().value("name").toString(), QStringLiteral("li"));
        // Uploading goes through the plain client. "numberContent" is itself JSON packed into a
        // string, not a nested object.
        QVERIFY(envelopeOf(QCoro::waitFor(httpService()->postJson(
                               "/synV2", QJsonObject{{"content", "c1"}, {"numberContent", R"({"hosts":1})"}})))
                    .success);
        const ReplyEnvelope clouds = envelopeOf(QCoro::waitFor(UserApi::getClouds()));
        QCOMPARE(clouds.data.toArray().size(), 1);
        // The server gives the id, and the single backup is then fetched by it: the list names it,
        // "/synV2/one/<id>" returns its content.
        const QString backupId = clouds.data.toArray()[0].toObject().value("id").toString();
        const ReplyEnvelope one = envelopeOf(QCoro::waitFor(httpService()->get("/synV2/one/" + backupId)));
        QCOMPARE(one.data.toObject().value("content").toString(), QStringLiteral("c1"));

        // A new password through a mailed code; the old one stops working.
        QVERIFY(envelopeOf(QCoro::waitFor(UserApi::sendEmailCode({{"email", "li@127.0.0.1"}}))).success);
        // The code is read from the server again, after the second mail was sent.
        QVERIFY(envelopeOf(QCoro::waitFor(UserApi::updatePwd(HttpService::JsonFields{
                               {"password", "new"}, {"email", "li@127.0.0.1"}, {"code", server().emailCode("li@127.0.0.1")}})))
                    .success);
        QVERIFY(!envelopeOf(QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", " p w "}}))).success);
        // These logins are not followed by addUser(), so the stored account still carries the
        // token taken above, the one that is expired below.
        QVERIFY(envelopeOf(QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "new"}}))).success);

        // Wrong code and wrong passwords have been refused by now without a toast: a refusal goes
        // back to the caller in its envelope. The one toast counted at the end therefore belongs
        // to the sign-out.
        QCOMPARE(toasts.count(), 0);
        // A stale token: the server answers "401" and the program signs out.
        server().expireToken(token);
        const ReplyEnvelope stale = envelopeOf(QCoro::waitFor(UserApi::getClouds()));
        // The code is an optional text, so "401" is compared as a string inside an optional; an
        // envelope without a code would fail here.
        QCOMPARE(stale.code, std::optional<QString>(QStringLiteral("401")));
        QVERIFY(!users()->isLogin());
        QCOMPARE(toasts.count(), 1);
    }

    void sideListsAndVersion()
    {
        const ReplyEnvelope notice = envelopeOf(QCoro::waitFor(NoticeApi::getNew()));
        QVERIFY(notice.data.toObject().contains("title"));
        QCOMPARE(envelopeOf(QCoro::waitFor(UserApi::getFriendsLogo())).data.toArray().size(), 1);
        QCOMPARE(envelopeOf(QCoro::waitFor(UserApi::getGroupQrcode())).data.toArray().size(), 1);

        server().setVersion(13, QStringLiteral("新功能"));
        // Asked as version 0 while the server offers 13, so the reply carries the newer version
        // with its download address.
        const QJsonObject version = envelopeOf(QCoro::waitFor(ConfigApi::getNewVersion(0))).data.toObject();
        QCOMPARE(version.value("versNum").toInt(), 13);
        const QString downUrl = version.value("downUrl").toString();
        QVERIFY(downUrl.startsWith(m_server->baseUrl()));
        QVERIFY(downUrl.endsWith(".exe"));
        // The installer is a file on the stand-in, for HEAD and GET.
        QNetworkAccessManager manager;
        QNetworkReply *head = manager.head(QNetworkRequest(QUrl(downUrl)));
        // The spy is made after the request yet misses nothing: the reply emits finished from the
        // event loop, which first runs in wait().
        QVERIFY(QSignalSpy(head, &QNetworkReply::finished).wait(5000));
        // A HEAD reply has no body, so the size must come from the Content-Length header.
        QCOMPARE(head->header(QNetworkRequest::ContentLengthHeader).toLongLong(), server().installer().size());
        QNetworkReply *get = manager.get(QNetworkRequest(QUrl(downUrl)));
        QVERIFY(QSignalSpy(get, &QNetworkReply::finished).wait(5000));
        QCOMPARE(get->readAll(), server().installer());
        // Both replies are children of the manager, so a check that returns early leaks neither.
        delete head;
        delete get;
    }

    void faults_data()
    {
        QTest::addColumn<HttpFault>("fault");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<QString>("message");
        // For the first four rows the caller gets no value at all. A refusal is different: the
        // server did answer, so there is an envelope with its message. The slow row shows that 300
        // ms of delay are no failure.
        QTest::newRow("status 502") << HttpFault{.status = 502} << false << QString();
        QTest::newRow("not JSON") << HttpFault{.nonJson = true} << false << QString();
        QTest::newRow("closed before the answer") << HttpFault{.closeAfterBytes = 0} << false << QString();
        QTest::newRow("closed inside the answer") << HttpFault{.closeAfterBytes = 60} << false << QString();
        QTest::newRow("refused") << HttpFault{.refusal = QStringLiteral("服务维护中")} << true << "服务维护中";
        QTest::newRow("slow") << HttpFault{.delayMs = 300} << true << "操作成功";
    }
    void faults()
    {
        QFETCH(HttpFault, fault);
        QFETCH(bool, replied);
        QFETCH(QString, message);
        // On every request: the client sends a request again once when its connection
        // closes before the answer.
        m_server->setFault("/notice/new", fault);
        const auto reply = QCoro::waitFor(NoticeApi::getNew());
        QCOMPARE(reply.has_value(), replied);
        // Without a reply there is no message to compare; those rows leave the column empty.
        if (replied)
            QCOMPARE(envelopeOf(reply).message, message);
        m_server->clearFaults();
        // The same client has to work again right after the fault, so a broken connection must not
        // stay with it.
        QVERIFY(envelopeOf(QCoro::waitFor(NoticeApi::getNew())).success);
    }

    void marketPerAccount()
    {
        // Fetches one page and returns its data: "total" and the "records". With 20 to a page and
        // 5 entries at the start, the first page holds everything. Class 0 stands for all classes,
        // and class 1 lists the entries of the signed-in account.
        const auto page = [](int classId, const QString &keyword = QString()) {
            return envelopeOf(QCoro::waitFor(httpService()->get(
                                  "/command/page", {{"current", 1}, {"size", 20}, {"share", 1}, {"keyword", keyword}, {"classId", classId}})))
                .data.toObject();
        };
        QCOMPARE(envelopeOf(QCoro::waitFor(httpService()->get("/command-class/list"))).data.toArray().size(), 3);
        const QJsonObject all = page(0);
        QCOMPARE(all.value("total").toInt(), 5);
        // Kept from before the sign-in, as the base for the later comparison of "useNum".
        const QJsonObject first = all.value("records").toArray()[0].toObject();
        QCOMPARE(first.value("myself").toBool(), false);
        QCOMPARE(page(3).value("total").toInt(), 2);
        QCOMPARE(page(0, "ping").value("total").toInt(), 1);
        // Signed out, using an entry needs an account.
        QCOMPARE(envelopeOf(QCoro::waitFor(httpService()->postJson("/command/use", QJsonObject{{"commandId", "m1"}})))
                     .code,
                 std::optional<QString>(QStringLiteral("401")));

        // Put straight into the server, which skips the mailed code; only the sign-in goes over
        // HTTP.
        server().addAccount("wang", "pw", "wang@127.0.0.1");
        signIn("wang", "pw");
        QVERIFY(envelopeOf(QCoro::waitFor(httpService()->postJson(
                               "/command", QJsonObject{{"title", "列目录"}, {"content", "ls -la"}, {"share", 1}, {"classId", 4}, {"syncCommandId", "local-1"}})))
                    .success);
        // Posted with class 4 and yet found under class 1, which goes by the owner.
        const QJsonArray mine = page(1).value("records").toArray();
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].toObject().value("myself").toBool(), true);
        QCOMPARE(mine[0].toObject().value("userName").toString(), QStringLiteral("wang"));

        // The request pairs the server's id of the entry with an id of the caller's own. From here
        // on "local-2" names this use, as "local-1" names the entry posted above; undoing and
        // deleting go by these ids.
        QVERIFY(envelopeOf(QCoro::waitFor(httpService()->postJson(
                               "/command/use", QJsonObject{{"commandId", first.value("id")}, {"syncCommandId", "local-2"}})))
                    .success);
        QJsonObject used = page(0).value("records").toArray()[1].toObject(); // the shared one is newest
        // A page is a snapshot, so the entry is fetched anew. The id check makes sure that record
        // 1 is the former first one before its count is compared: one use, one more.
        QCOMPARE(used.value("id"), first.value("id"));
        QCOMPARE(used.value("use").toBool(), true);
        QCOMPARE(used.value("useNum").toInt(), first.value("useNum").toInt() + 1);
        QVERIFY(QCoro::waitFor(httpService()->postJson("/command/unUse/local-2")));
        used = page(0).value("records").toArray()[1].toObject();
        QCOMPARE(used.value("use").toBool(), false);
        QVERIFY(envelopeOf(QCoro::waitFor(httpService()->postJson("/command/delete/local-1"))).success);
        QCOMPARE(page(1).value("total").toInt(), 0);
    }

    void aiStreamsAsScripted_data()
    {
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("ends") << false;
        QTest::newRow("cut off") << true;
    }
    void aiStreamsAsScripted()
    {
        QFETCH(bool, cutOff);
        // Each piece is a delay in ms and its text: the first goes out at once, the second after
        // 400, the third after 50 more. The last ends in one line feed, not two, and must arrive
        // just so.
        server().scriptAi({{0, "data: 你\n\n"}, {400, "data: 好\n\n"}, {50, "data: 吗\n"}}, cutOff);
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_server->baseUrl() + "/ai"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = manager.post(request, QByteArray(R"({"question":"在吗"})"));
        QByteArray received;
        QElapsedTimer clock;
        // -1 means that nothing has come yet; only the first readyRead sets it.
        qint64 firstAt = -1;
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            if (firstAt < 0)
                firstAt = clock.elapsed();
            // Bytes are collected and decoded only at the end, since a network piece may split a
            // Chinese character, which takes three bytes in UTF-8.
            received += reply->readAll();
        });
        // Started after the request is posted but before the event loop runs, so the handler
        // cannot read a timer that is not running.
        clock.start();
        QVERIFY(QSignalSpy(reply, &QNetworkReply::finished).wait(5000));
        // Picks up what the last readyRead left unread.
        received += reply->readAll();
        const qint64 total = clock.elapsed();
        QCOMPARE(QString::fromUtf8(received), QStringLiteral("data: 你\n\ndata: 好\n\ndata: 吗\n"));
        // 300 ms lies below the 400 ms before the second piece: a server that held the answer back
        // until it was complete would miss this bound.
        QVERIFY2(firstAt >= 0 && firstAt < 300, qPrintable(QString::number(firstAt))); // the first piece came at once
        QVERIFY(total >= 400);
        // The text is the same in both rows; a cut-off stream differs only by the reply's error.
        QCOMPARE(reply->error() != QNetworkReply::NoError, cutOff);
        QCOMPARE(server().aiQuestions(), QStringList{"在吗"});
        delete reply;
    }
};

// Needs an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestAccountApi)
#include "tst_accountapi.moc"
