#include "LogicTestFixture.h"
#include "TestRecords.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"

#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

// The logics without versions: port forwards, highlight rules with their seed, the
// account, and the single status record.
class TestSmallLogics : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    template<typename T>
    static std::shared_ptr<T> logic()
    {
        return ServiceContainer::instance().ensure<T>();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void forwardsByHostAndReplacement()
    {
        const auto forwards = logic<ForwardServiceLogic>();
        TVX_OK(forwards->initBox());
        QVERIFY(forwards->getForwardsByHostUUID("h1").isEmpty());
        TVX_OK(forwards->addForward(makeForward("w2", "h1", "8081")));
        TVX_OK(forwards->addForward(makeForward("w1", "h1", "8080")));
        TVX_OK(forwards->addForward(makeForward("w3", "h2")));
        TVX_OK(forwards->addForward(makeForward("w1", "h1", "9090"))); // the same uuid: replaced
        const auto ofH1 = forwards->getForwardsByHostUUID("h1");
        QCOMPARE(ofH1.size(), 2);
        QCOMPARE(ofH1[0]->uuid, QStringLiteral("w1")); // list (key) order
        QCOMPARE(ofH1[0]->localPort, QStringLiteral("9090"));
        QCOMPARE(ofH1[1]->uuid, QStringLiteral("w2"));
        QCOMPARE(m_fixture.box<ForwardModel>("forwards").length(), 3);
        QCOMPARE(forwards->getForwardById("w3")->hostUUID, QStringLiteral("h2"));
        TVX_OK(forwards->deleteForward("w3"));
        QVERIFY(!forwards->getForwardById("w3"));
        QVERIFY(forwards->getForwardsByHostUUID("h2").isEmpty());
    }

    void highlightSeedOnlyOnAnEmptyStore()
    {
        // Registering runs the init hook, which seeds without waiting.
        logic<HighlightServiceLogic>();
        QTRY_COMPARE(m_fixture.box<HighlightModel>("highlights").length(), 1);
        const auto seed = m_fixture.box<HighlightModel>("highlights").firstValue();
        QCOMPARE(seed->name, QStringLiteral("ip地址"));
        QCOMPARE(seed->regex, QStringLiteral("(\\d+\\.){3}\\d+(:\\d+)?"));
        QCOMPARE(seed->color, QStringLiteral("#55A9D3"));
        QVERIFY(!QUuid::fromString(seed->id).isNull());
        QTRY_COMPARE(logic<HighlightServiceLogic>()->state->highlights.size(), 1);

        // A store that holds a rule gets no seed at the next start ...
        m_fixture.restart();
        QTRY_COMPARE(logic<HighlightServiceLogic>()->state->highlights.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_fixture.box<HighlightModel>("highlights").length(), 1);
        QCOMPARE(logic<HighlightServiceLogic>()->state->highlights.at(0)->id, seed->id);

        // ... but one emptied by the user gets it again.
        TVX_OK(logic<HighlightServiceLogic>()->deleteHighlight(seed->id));
        QVERIFY(logic<HighlightServiceLogic>()->state->highlights.isEmpty());
        m_fixture.restart();
        logic<HighlightServiceLogic>();
        QTRY_COMPARE(m_fixture.box<HighlightModel>("highlights").length(), 1);
        QVERIFY(m_fixture.box<HighlightModel>("highlights").firstValue()->id != seed->id);
    }

    void highlightEditReplacesTheRule()
    {
        const auto highlights = logic<HighlightServiceLogic>();
        QTRY_COMPARE(highlights->state->highlights.size(), 1);
        const auto rule = highlights->state->highlights.at(0);
        rule->color = QStringLiteral("#F00");
        TVX_OK(highlights->addHighlight(rule));
        QCOMPARE(m_fixture.box<HighlightModel>("highlights").length(), 1);
        m_fixture.restart();
        QCOMPARE(m_fixture.box<HighlightModel>("highlights").firstValue()->color, QStringLiteral("#F00"));
    }

    void statusRecordIsMadeOnceAndKept()
    {
        const auto status = logic<ActiveStatusServiceLogic>();
        TVX_OK(status->initBox());
        const auto box = m_fixture.box<ActiveStatusModel>("activeStatus");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.keys().first().text(), QStringLiteral("1"));
        QVERIFY(status->state->activeStatus.value());
        QCOMPARE(status->state->activeStatus.value()->noticeRead, std::optional<QString>(QString()));
        QVERIFY(!status->state->activeStatus.value()->skipVersion);

        QSignalSpy changed(&status->state->activeStatus, &ObservableBase::changed);
        TVX_OK(status->noticeRead("notice-7"));
        TVX_OK(status->updateSkipVersion(13));
        QCOMPARE(changed.count(), 2);

        m_fixture.restart();
        const auto reopened = logic<ActiveStatusServiceLogic>();
        TVX_OK(reopened->initBox());
        QCOMPARE(m_fixture.box<ActiveStatusModel>("activeStatus").length(), 1);
        QCOMPARE(reopened->state->activeStatus.value()->skipVersion, std::optional<qint64>(13));
        QCOMPARE(reopened->state->activeStatus.value()->noticeRead, std::optional<QString>(QStringLiteral("notice-7")));
    }

    void statusChangeBeforeTheRecordExists()
    {
        // Called before the init hook made the record: the record is made then.
        ActiveStatusServiceLogic status;
        TVX_OK(status.updateSkipVersion(14));
        const auto box = m_fixture.box<ActiveStatusModel>("activeStatus");
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.firstValue()->id, QStringLiteral("1"));
        QCOMPARE(box.firstValue()->skipVersion, std::optional<qint64>(14));
        QCOMPARE(box.firstValue()->noticeRead, std::optional<QString>(QString()));
    }

    void accountSignsInAndOut()
    {
        const auto users = logic<UserServiceLogic>();
        TVX_OK(users->initBox());
        QVERIFY(!users->isLogin());
        auto account = std::make_shared<UserModel>();
        account->id = QStringLiteral("u1");
        account->token = QStringLiteral("tok");
        QSignalSpy changed(&users->state->user, &ObservableBase::changed);
        TVX_OK(users->addUser(account));
        QVERIFY(users->isLogin());
        m_fixture.restart();
        // A returning user is signed in from the box (the refresh finds no server).
        const auto again = logic<UserServiceLogic>();
        TVX_OK(again->initBox());
        QVERIFY(again->isLogin());
        QCOMPARE(again->state->user.value()->token, std::optional<QString>(QStringLiteral("tok")));
        TVX_OK(again->deleteUser(again->state->user.value()));
        QVERIFY(!again->isLogin());
        QVERIFY(m_fixture.box<UserModel>("user").isEmpty());
        QVERIFY(changed.count() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestSmallLogics)
#include "tst_smalllogics.moc"
