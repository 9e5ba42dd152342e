#include "../LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/CommandMarketApi.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

namespace {

QStringList titlesOf(const QList<CommandMarketModel> &items)
{
    QStringList titles;
    for (const auto &item : items)
        titles.append(item.title);
    return titles;
}

QJsonObject marketLogicEntry(const QString &id)
{
    return {{"id", id}, {"parentId", 0}, {"userId", 5}, {"classId", 2}, {"title", QString("t-" + id)}, {"remark", ""}, {"content", "ls"}, {"share", 1}, {"score", 0}, {"useNum", 0}, {"likeNum", 0}, {"createTime", "2026-01-01 08:00:00"}, {"updateTime", "2026-01-01 08:00:00"}, {"deleted", 0}, {"commandClassName", "系统管理"}, {"myself", false}, {"use", false}, {"like", false}, {"userName", "sharer"}, {"syncCommandId", QString("s-" + id)}};
}

HttpCannedReply pageOf(const QJsonArray &records, const QJsonValue &total)
{
    return HttpCannedReply::envelope(true, QJsonObject{{"records", records}, {"total", total}}, "操作成功", "200");
}

} // namespace

Q_DECLARE_METATYPE(tavrix::test::HttpCannedReply)

// The market's controller against the stand-in of the account server: what it asks, when,
// and what it makes of the answers.
class TestCommandMarketLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;

    AccountServer &server() { return m_server->accountServer(); }
    QList<HttpRequestSeen> pageRequests() const { return m_server->requestsTo("GET", "/command/page"); }
    QList<HttpRequestSeen> classRequests() const { return m_server->requestsTo("GET", "/command-class/list"); }

    // Registers the logic as the market page does and waits for its first loads.
    std::shared_ptr<CommandMarketLogic> startMarket()
    {
        auto logic = registerCommandMarketLogic();
        // The categories are set once their reply is read, whatever it held (nothing is
        // set before: the request is still out when registering returns).
        QSignalSpy categoriesSet(&logic->state->categories, &ObservableBase::changed);
        waitIdle(logic);
        [&] {
            QTRY_VERIFY(!classRequests().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!categoriesSet.isEmpty(), 30000);
        }();
        return logic;
    }
    static void waitIdle(const std::shared_ptr<CommandMarketLogic> &logic)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!logic->state->loading.value() && !logic->hasWaitingLoad(), 10000);
    }

    void signIn()
    {
        server().addAccount(QStringLiteral("li"), QStringLiteral("pw"), QStringLiteral("li@127.0.0.1"));
        const auto reply = QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "pw"}}));
        QVERIFY(reply);
        const ReplyEnvelope e = ReplyEnvelope::read(*reply);
        QVERIFY2(e.success, qPrintable(e.message));
        auto user = UserModel::fromJson(e.data.toObject());
        QVERIFY(user.ok());
        TVX_OK(ServiceContainer::instance().find<UserServiceLogic>()->addUser(std::move(user).value()));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        server();
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
    }

    void cleanup()
    {
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void firstRegistrationLoadsOncePerProcess()
    {
        const auto logic = startMarket();
        QCOMPARE(pageRequests().size(), 1);
        QCOMPARE(pageRequests().first().target,
                 QByteArray("/command/page?current=1&size=20&share=1&keyword=&classId=0"));
        QVERIFY(!pageRequests().first().hasHeader("itoken"));
        QCOMPARE(logic->state->items.size(), 5);
        QCOMPARE(logic->state->total.value(), 5);
        QStringList names;
        for (const auto &c : logic->state->categories)
            names.append(c.name);
        QCOMPARE(names, QStringList({"全部", "我上传的", "系统管理", "网络", "文件操作"}));
        QCOMPARE(logic->state->categories.at(0).id, 0);
        QCOMPARE(logic->state->categories.at(1).id, 1);

        // The page opened again finds the same logic and asks nothing.
        QCOMPARE(registerCommandMarketLogic(), logic);
        QVERIFY(m_server->passMarker());
        QCOMPARE(pageRequests().size(), 1);
        QCOMPARE(classRequests().size(), 1);
    }

    void keywordGoesUntrimmedAndIntact()
    {
        const auto logic = startMarket();
        logic->searchCommandMarket(QStringLiteral(" a+b&c"));
        waitIdle(logic);
        QCOMPARE(pageRequests().size(), 2);
        const HttpRequestSeen r = pageRequests().last();
        QCOMPARE(r.queryValue(QStringLiteral("keyword")), QStringLiteral(" a+b&c"));
        QCOMPARE(r.queryItems().size(), 5);
        QCOMPARE(r.queryValue(QStringLiteral("current")), QStringLiteral("1"));
        QCOMPARE(logic->state->keyword.value(), QStringLiteral(" a+b&c"));
    }

    void tokenGoesWhenSignedIn()
    {
        signIn();
        const auto token = ServiceContainer::instance().find<UserServiceLogic>()->state->user.value()->token;
        QVERIFY(token && !token->isEmpty());
        startMarket();
        QCOMPARE(pageRequests().first().header("itoken"), token->toUtf8());
        QCOMPARE(classRequests().first().header("itoken"), token->toUtf8());
    }

    void unusablePageKeepsTheList_data()
    {
        QTest::addColumn<HttpCannedReply>("reply");
        auto entry = marketLogicEntry("x1");
        entry.remove("useNum");
        QTest::newRow("entry without useNum") << pageOf({marketLogicEntry("x0"), entry}, 2);
        auto numericId = marketLogicEntry("x0");
        numericId.insert("id", 7);
        QTest::newRow("id as number") << pageOf({numericId}, 1);
        auto fractional = marketLogicEntry("x2");
        fractional.insert("score", 4.5);
        QTest::newRow("fractional score") << pageOf({fractional}, 1);
        QTest::newRow("fractional total") << pageOf({marketLogicEntry("x3")}, 1.5);
        QTest::newRow("records not a list") << HttpCannedReply::envelope(true, QJsonObject{{"records", "x"}, {"total", 1}});
        QTest::newRow("refused") << HttpCannedReply::envelope(false, QJsonValue(), "忙", "500");
        QTest::newRow("status 500") << HttpCannedReply::json(QJsonObject{{"success", true}}, 500);
        QTest::newRow("no answer") << HttpCannedReply::dropped();
    }
    void unusablePageKeepsTheList()
    {
        QFETCH(HttpCannedReply, reply);
        const auto logic = startMarket();
        const QList<CommandMarketModel> before = logic->state->items.value();
        QCOMPARE(before.size(), 5);
        m_server->setReply("GET", "/command/page", reply);
        logic->searchCommandMarket(QStringLiteral("x"));
        waitIdle(logic);
        // A dropped connection may be tried once more by the HTTP client.
        QVERIFY(pageRequests().size() >= 2);
        QCOMPARE(logic->state->items.value(), before);
        QCOMPARE(logic->state->total.value(), 5);
        QVERIFY(!logic->state->loading.value());
    }

    void nullUserIdReadsZero()
    {
        const auto logic = startMarket();
        auto entry = marketLogicEntry("n1");
        entry.insert("userId", QJsonValue());
        m_server->setReply("GET", "/command/page", pageOf({entry, marketLogicEntry("n2")}, 30));
        logic->searchCommandMarket(QStringLiteral("n"));
        waitIdle(logic);
        QCOMPARE(titlesOf(logic->state->items.value()), QStringList({"t-n1", "t-n2"}));
        QCOMPARE(logic->state->items.at(0).userId, 0);
        QCOMPARE(logic->state->total.value(), 30);
        QCOMPARE(logic->state->totalPages(), 2);
    }

    void badCategoryEmptiesTheBar()
    {
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        QJsonArray categories = server().marketCategories();
        QJsonObject broken = categories.at(1).toObject();
        broken.insert("sort", "2");
        categories.replace(1, broken);
        m_server->setReply("GET", "/command-class/list",
                           HttpCannedReply::envelope(true, categories, "操作成功", "200"));
        const auto logic = startMarket();
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("失败"));
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("命令分类加载失败，请稍后重试"));
        QCOMPARE(toasts.first().at(2).value<ToastKind>(), ToastKind::Error);
        QVERIFY(logic->state->categories.isEmpty());
        QCOMPARE(logic->state->items.size(), 5); // the entries are not touched
    }

    void categoryFailureWithoutReply()
    {
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        m_server->setReply("GET", "/command-class/list", HttpCannedReply::dropped());
        const auto logic = startMarket();
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("命令分类加载失败，请稍后重试"));
        QVERIFY(logic->state->categories.isEmpty());
    }

    void emptyCategoryListGetsNoFixedOnes()
    {
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        server().marketCategories() = QJsonArray();
        const auto logic = startMarket();
        QVERIFY(logic->state->categories.isEmpty());
        QCOMPARE(toasts.size(), 0);
    }

    void totalPages_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("20") << qint64(20) << qint64(1);
        QTest::newRow("21") << qint64(21) << qint64(2);
        QTest::newRow("40") << qint64(40) << qint64(2);
        QTest::newRow("41") << qint64(41) << qint64(3);
    }
    void totalPages()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, pages);
        CommandMarketState state;
        state.total.set(total);
        QCOMPARE(state.totalPages(), pages);
    }

    void jumpToPageStaysInRange()
    {
        for (int i = 0; i < 36; ++i)
            server().addMarketEntry(1001, 3, QStringLiteral("extra %1").arg(i), QStringLiteral("true"));
        const auto logic = startMarket();
        QCOMPARE(logic->state->total.value(), 41);
        QCOMPARE(logic->state->totalPages(), 3);
        logic->jumpToPage(2);
        waitIdle(logic);
        QCOMPARE(pageRequests().last().queryValue("current"), QStringLiteral("2"));
        QCOMPARE(logic->state->current.value(), 2);
        QCOMPARE(logic->state->items.size(), 20);

        QSignalSpy itemChanges(&logic->state->items, &ObservableBase::changed);
        for (const qint64 outside : {qint64(0), qint64(4), qint64(-1)}) {
            logic->jumpToPage(outside);
            QCOMPARE(logic->state->current.value(), 2);
        }
        QVERIFY(m_server->passMarker());
        QCOMPARE(pageRequests().size(), 2);
        QCOMPARE(itemChanges.size(), 0);

        // The current page again: emptied, then loaded anew.
        logic->jumpToPage(2);
        QVERIFY(logic->state->items.isEmpty());
        QVERIFY(logic->state->loading.value());
        waitIdle(logic);
        QCOMPARE(pageRequests().size(), 3);
        QCOMPARE(logic->state->items.size(), 20);

        logic->jumpToPage(3);
        waitIdle(logic);
        QCOMPARE(logic->state->items.size(), 1);
    }

    void selectingACategoryStartsAtPageOne()
    {
        const auto logic = startMarket();
        logic->state->current.set(3);
        logic->selectByClassId(3);
        QCOMPARE(logic->state->current.value(), 1);
        QCOMPARE(logic->state->items.size(), 5); // kept until the page is in
        waitIdle(logic);
        QCOMPARE(pageRequests().last().target,
                 QByteArray("/command/page?current=1&size=20&share=1&keyword=&classId=3"));
        QCOMPARE(titlesOf(logic->state->items.value()), QStringList({"查看端口", "测试连通"}));
        QCOMPARE(logic->state->total.value(), 2);
    }

    void searchWithoutMatchesKeepsTheTotal()
    {
        const auto logic = startMarket();
        logic->searchCommandMarket(QStringLiteral("no such command"));
        waitIdle(logic);
        QVERIFY(logic->state->items.isEmpty());
        QCOMPARE(logic->state->total.value(), 5);
        QCOMPARE(logic->state->totalPages(), 1);
    }

    // Keystrokes while a page is out: the last keyword is the one that ends up shown.
    void typingWhileALoadRuns()
    {
        server().addMarketEntry(1001, 3, QStringLiteral("docker 容器"), QStringLiteral("docker ps -a"));
        server().addMarketEntry(1001, 3, QStringLiteral("清理镜像"), QStringLiteral("docker image prune"));
        const auto logic = startMarket();
        m_server->clearRequests();
        HttpFault slow;
        slow.delayMs = 300;
        m_server->setFault(QStringLiteral("/command/page"), slow);
        // The first key's page is out (and held back) before the next keys come.
        logic->searchCommandMarket(QStringLiteral("d"));
        QTRY_COMPARE(pageRequests().size(), 1);
        for (const char *typed : {"do", "doc", "docker"})
            logic->searchCommandMarket(QString::fromLatin1(typed));
        QVERIFY(logic->state->loading.value());
        QVERIFY(logic->hasWaitingLoad());
        waitIdle(logic);
        // Nothing more goes out afterwards.
        QVERIFY(m_server->passMarker());
        const auto sent = pageRequests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).queryValue("keyword"), QStringLiteral("d"));
        QCOMPARE(sent.at(1).queryValue("keyword"), QStringLiteral("docker"));
        QCOMPARE(titlesOf(logic->state->items.value()), QStringList({"docker 容器", "清理镜像"}));
        QCOMPARE(logic->state->total.value(), 2);
        QCOMPARE(logic->state->keyword.value(), QStringLiteral("docker"));
    }
};

QTEST_MAIN(TestCommandMarketLogic)
#include "tst_commandmarketlogic.moc"
