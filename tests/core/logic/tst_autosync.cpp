#include "LogicTestFixture.h"
#include "TestRecords.h"
#include "core/http/HttpService.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"

#include <QSignalSpy>

#include <functional>

using namespace tavrix;
using namespace tavrix::test;

// Which changes ask for an automatic upload: with cloud sync on and set to sync on every
// change, exactly the adds and updates of hosts (add only), groups, keys, commands,
// command folders, notes and note groups; no delete, nothing of forwards, highlight
// rules, settings, the account or the status record.
class TestAutoSync : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    static std::shared_ptr<ConfigServiceLogic> config() { return ServiceContainer::instance().find<ConfigServiceLogic>(); }

    using Operation = std::function<QCoro::Task<Result<void>>()>;

    QHash<QString, Operation> operations()
    {
        auto &c = ServiceContainer::instance();
        auto hosts = c.find<HostServiceLogic>();
        auto groups = c.find<GroupServiceLogic>();
        auto keys = c.find<CertificateServiceLogic>();
        auto commands = c.find<CommandServiceLogic>();
        auto notes = c.find<NotesServiceLogic>();
        auto noteGroups = c.find<NoteGroupsServiceLogic>();
        auto forwards = c.find<ForwardServiceLogic>();
        auto highlights = c.ensure<HighlightServiceLogic>();
        auto status = c.ensure<ActiveStatusServiceLogic>();
        auto users = c.find<UserServiceLogic>();
        auto settings = config();
        return {
            {"addHost", [=] { return hosts->addHost(makeHost("h2")); }},
            {"updateHost", [=] { return hosts->updateHost(makeHost("h1")); }},
            {"deleteHost", [=] { return hosts->deleteHost("h1"); }},
            {"addGroup", [=] { return groups->addGroup(makeGroup("g2")); }},
            {"updateGroup", [=] { return groups->updateGroup(makeGroup("g1")); }},
            {"deleteGroup", [=] { return groups->deleteGroup("g1"); }},
            {"addCertificate", [=] { return keys->addCertificate(makeCertificate("c2")); }},
            {"updateCertificate", [=] { return keys->updateCertificate(makeCertificate("c1")); }},
            {"deleteCertificate", [=] { return keys->deleteCertificate("c1"); }},
            {"addCommand", [=] { return commands->addCommand(makeCommand("k2")); }},
            {"updateCommand", [=] { return commands->updateCommand(makeCommand("k1")); }},
            {"deleteCommand", [=] { return commands->deleteCommand("k1"); }},
            {"addCommandGroup", [=] { return commands->addCommandGroup(makeFolder("f2")); }},
            {"updateCommandGroup", [=] { return commands->updateCommandGroup(makeFolder("f1")); }},
            {"deleteCommandGroup", [=] { return commands->deleteCommandGroup("f1"); }},
            {"addNote", [=] { return notes->addNote(makeNote("n2")); }},
            {"updateNote", [=] { return notes->updateNote(makeNote("n1")); }},
            {"deleteNote", [=] { return notes->deleteNote("n1"); }},
            {"note groups addGroup", [=] { return noteGroups->addGroup(makeNoteGroup("ng2")); }},
            {"note groups updateGroup", [=] { return noteGroups->updateGroup(makeNoteGroup("ng1")); }},
            {"note groups deleteGroup", [=] { return noteGroups->deleteGroup("ng1"); }},
            {"addForward", [=] { return forwards->addForward(makeForward("w1", "h1")); }},
            {"deleteForward", [=] { return forwards->deleteForward("w1"); }},
            {"addHighlight", [=] { return highlights->addHighlight(HighlightServiceLogic::seededRule()); }},
            {"updateConfig", [=] { return settings->updateConfig("term_font_size", qint64(18)); }},
            {"noticeRead", [=] { return status->noticeRead("n-7"); }},
            {"addUser", [=] {
                 auto user = std::make_shared<UserModel>();
                 user->id = QStringLiteral("u1");
                 return users->addUser(user);
             }},
        };
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        qunsetenv("TAVRIX_SERVER_URL");
        makeHttpService();
        QVERIFY(config());
        TVX_OK(config()->updateConfig("open_sync", true));
        TVX_OK(config()->updateConfig("sync_time", qint64(2)));
    }

    void cleanup()
    {
        resetHttpService();
        m_fixture.stop();
    }

    void uploadRequests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("requests");
        const QStringList asking{"addHost", "addGroup", "updateGroup", "addCertificate", "updateCertificate",
                                 "addCommand", "updateCommand", "addCommandGroup", "updateCommandGroup", "addNote",
                                 "updateNote", "note groups addGroup", "note groups updateGroup"};
        for (const QString &op : asking)
            QTest::newRow(qPrintable(op)) << op << 1;
        const QStringList silent{"updateHost", "deleteHost", "deleteGroup", "deleteCertificate", "deleteCommand",
                                 "deleteCommandGroup", "deleteNote", "note groups deleteGroup", "addForward",
                                 "deleteForward", "addHighlight", "updateConfig", "noticeRead", "addUser"};
        for (const QString &op : silent)
            QTest::newRow(qPrintable(op)) << op << 0;
    }

    void uploadRequests()
    {
        QFETCH(QString, operation);
        QFETCH(int, requests);

        auto &c = ServiceContainer::instance();
        // The records the updates and deletes work on.
        TVX_OK(c.find<HostServiceLogic>()->addHost(makeHost("h1")));
        TVX_OK(c.find<GroupServiceLogic>()->addGroup(makeGroup("g1")));
        TVX_OK(c.find<CertificateServiceLogic>()->addCertificate(makeCertificate("c1")));
        TVX_OK(c.find<CommandServiceLogic>()->addCommand(makeCommand("k1")));
        TVX_OK(c.find<CommandServiceLogic>()->addCommandGroup(makeFolder("f1")));
        TVX_OK(c.find<NotesServiceLogic>()->addNote(makeNote("n1")));
        TVX_OK(c.find<NoteGroupsServiceLogic>()->addGroup(makeNoteGroup("ng1")));
        TVX_OK(c.find<ForwardServiceLogic>()->addForward(makeForward("w1", "h1")));
        const auto ops = operations();
        QCoreApplication::processEvents();

        QSignalSpy spy(httpService(), &HttpService::autoSyncRequested);
        QVERIFY(ops.contains(operation));
        TVX_OK(ops.value(operation)());
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), requests);
    }

    void settingsGateTheUpload_data()
    {
        QTest::addColumn<QVariant>("syncTime");
        QTest::addColumn<QVariant>("openSync");
        QTest::addColumn<int>("requests");
        QTest::newRow("on every change, on") << QVariant(qint64(2)) << QVariant(true) << 1;
        QTest::newRow("before closing, on") << QVariant(qint64(1)) << QVariant(true) << 0;
        QTest::newRow("before closing, off") << QVariant(qint64(1)) << QVariant(false) << 0;
        QTest::newRow("on every change, off") << QVariant(qint64(2)) << QVariant(false) << 0;
    }

    void settingsGateTheUpload()
    {
        QFETCH(QVariant, syncTime);
        QFETCH(QVariant, openSync);
        QFETCH(int, requests);
        TVX_OK(config()->updateConfig("sync_time", syncTime));
        TVX_OK(config()->updateConfig("open_sync", openSync));
        QSignalSpy spy(httpService(), &HttpService::autoSyncRequested);
        TVX_OK(ServiceContainer::instance().find<HostServiceLogic>()->addHost(makeHost("h9")));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), requests);
    }

    void noUploadBeforeTheSettingsAreStored()
    {
        // A store whose settings are gone (never merged) reads nothing: no upload.
        auto settingsBox = m_fixture.box<ConfigItem>("configs");
        TVX_OK(settingsBox.removeAll(settingsBox.keys()));
        QSignalSpy spy(httpService(), &HttpService::autoSyncRequested);
        TVX_OK(ServiceContainer::instance().find<HostServiceLogic>()->addHost(makeHost("h9")));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAutoSync)
#include "tst_autosync.moc"
