#include "core/logic/config/ConfigServiceLogic.h"
#include "core/model/UserModel.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "platform/secrets/MasterKey.h"

#include <QCoroTask>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// Quitting the real program through its close confirmation: the upload before quitting
// runs, is awaited, and the process still ends with 0 and its boxes closed.
class TestSyncQuit : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpStandIn> m_server;

    // The settings and, when signed in, the account, as an earlier run left them.
    static bool seed(qint64 syncTime, bool openSync, const QString &token, qint64 userId)
    {
        // Declared before the store it is passed to, so it is destroyed after it.
        AdapterRegistry registry;
        if (!registerRecordAdapters(registry))
            return false;
        // A local store: its destructor runs when seed() returns, before the program starts on the
        // same folder.
        RecordStore store(RecordStoreHelper::dataFolder(), registry);
        auto configs = QCoro::waitFor(store.openBox<ConfigItem>(QStringLiteral("configs")));
        if (!configs)
            return false;
        // All default settings are written, with three values replaced, so the program finds a
        // full set and not just the ones under test.
        for (const auto &item : ConfigState::getDefaultConfigs()) {
            if (item->name == ConfigKeys::syncTime())
                item->value = syncTime;
            else if (item->name == ConfigKeys::openSync())
                item->value = openSync;
            else if (item->name == ConfigKeys::synPwd())
                item->value = QStringLiteral("Zq9-quit");
            if (!QCoro::waitFor(configs->put(item->name, item)).ok())
                return false;
        }
        // An empty token stands for signed out: the settings are already written, the user box is
        // left alone, and this still counts as success.
        if (token.isEmpty())
            return true;
        auto users = QCoro::waitFor(store.openBox<UserModel>(QStringLiteral("user")));
        if (!users)
            return false;
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(userId);
        user->name = QStringLiteral("quitter");
        user->token = token;
        return QCoro::waitFor(users->put(QString::number(userId), user)).ok();
    }

    // Runs the program until it ends on its own; its exit code (-1: it did not end in
    // time) and what it printed.
    std::pair<int, QString> runProbe()
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Added to a copy of this process's environment, so the child inherits everything else
        // unchanged.
        env.insert(QStringLiteral("TAVRIX_SERVER_URL"), m_server->baseUrl());
        probe.setProcessEnvironment(env);
        // Connected before start(), so even a program that ends at once is noticed.
        QSignalSpy finished(&probe, &QProcess::finished);
        probe.start(QStringLiteral(SYNC_QUIT_PROBE), {});
        // The stand-in answers on this event loop while the program runs.
        if (!finished.wait(120000)) {
            // A program that could not be started also lands here, after the full wait, because
            // QProcess then never emits finished. Waiting after kill() keeps the QProcess from
            // being destroyed while its child still runs.
            probe.kill();
            probe.waitForFinished();
            return {-1, QString()};
        }
        const QString printed = QString::fromUtf8(probe.readAllStandardOutput());
        // After a crash exitCode() means nothing, so -2 stands in for it and fails the comparison
        // with 0.
        const int code = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -2;
        return {code, printed};
    }

    static QStringList lockFiles()
    {
        return QDir(RecordStoreHelper::dataFolder()).entryList({QStringLiteral("*.lock")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The program seals and reads the sync password with the same master key.
        QVERIFY(QCoro::waitFor(secrets::MasterKey::instance().init()).ok());
    }

    void init()
    {
        // Also succeeds when the folder does not exist yet, as on a first run.
        QVERIFY(QDir(RecordStoreHelper::dataFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(RecordStoreHelper::dataFolder()));
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
    }

    void cleanup() { m_server.reset(); }

    void quitUploadsWhenSetTo_data()
    {
        QTest::addColumn<qint64>("syncTime");
        QTest::addColumn<bool>("openSync");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<QString>("toast"); // one the user must have seen, "" for none
        // The only row that expects an upload: syncTime 1, openSync on and an account present.
        // Each row below changes one of these three and expects none.
        QTest::newRow("before quitting, on") << qint64(1) << true << true << 1 << "同步完成";
        QTest::newRow("on every change") << qint64(2) << true << true << 0 << "";
        QTest::newRow("before quitting, off") << qint64(1) << false << true << 0 << "";
        QTest::newRow("signed out") << qint64(1) << true << false << 0 << "无法同步";
    }
    void quitUploadsWhenSetTo()
    {
        QFETCH(qint64, syncTime);
        QFETCH(bool, openSync);
        QFETCH(bool, signedIn);
        QFETCH(int, uploads);
        QFETCH(QString, toast);
        AccountServer &server = m_server->accountServer();
        const qint64 id = server.addAccount("quitter", "pw", "quit@127.0.0.1");
        // The account is added even for the signed-out row, so that backups(id) can be asked
        // below; only the token is withheld.
        QVERIFY(seed(syncTime, openSync, signedIn ? server.signIn(id) : QString(), id));

        const auto [code, printed] = runProbe();
        QCOMPARE(code, 0);
        // Both counts matter: a request that was refused would show up here but leave no backup.
        QCOMPARE(m_server->requestsTo("POST", "/synV2").size(), uploads);
        QCOMPARE(server.backups(id).size(), uploads);
        if (!toast.isEmpty())
            QVERIFY2(printed.contains(QStringLiteral("toast: ") + toast), qPrintable(printed));
        if (uploads == 0)
            QVERIFY(!printed.contains(QStringLiteral("toast: 同步中")));
        QCOMPARE(lockFiles(), QStringList());
    }
};

QTEST_MAIN(TestSyncQuit)
#include "tst_syncquit.moc"
