#include "../logic/LogicTestFixture.h"
#include "../logic/TestRecords.h"
#include "core/common/util/SyncCipher.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// The store every snapshot test starts from, as JSON text the upload must give byte for
// byte: members and sections in their fixed order, compact, non-ASCII as it is.
const char *const CloudFixtureSnapshot = R"({"hosts":[{"id":"h1","ipAddress":"10.0.0.1","port":22,"groupId":"grp1","username":"root",)"
                                         R"("password":"s3cret","name":"web","remark":"机房","lastConnection":null,"order":null,"connectionType":0,)"
                                         R"("encoding":"utf-8","syncStatus":0,"certificateId":"c1","version":1,"connectStatus":0}],)"
                                         R"("commands":[{"id":"k1","name":"list","code":"ls -la","codeParams":[],"groupId":"f1",)"
                                         R"("createTime":"2024-01-02 03:04:05","version":1,"syncStatus":0,"share":0},)"
                                         R"({"id":"k2","name":"list","code":"ls -la","codeParams":[],"groupId":"f2",)"
                                         R"("createTime":"2024-01-02 03:04:05","version":1,"syncStatus":0,"share":0}],)"
                                         R"("certificates":[{"id":"c1","name":"key","length":35,"privateKey":"-----BEGIN OPENSSH PRIVATE KEY-----",)"
                                         R"("privateKeyPassword":"phrase","version":1}],)"
                                         R"("groups":[{"id":"grp1","name":"group","color":"FF55A9D3","syncStatus":0,"version":1,"hostNum":0}],)"
                                         R"("commandGroups":[{"id":"f1","name":"folder","createTime":"2024-01-02 03:04:05","version":1,"syncStatus":0},)"
                                         R"({"id":"f2","name":"folder","createTime":"2024-01-02 03:04:05","version":1,"syncStatus":0}],)"
                                         R"("notes":[{"id":"n1","title":"alpha","content":"","createdAt":"2024-05-01T09:00:00.000",)"
                                         R"("updatedAt":"2024-05-01T10:00:00.000","groupId":"g1","plainText":"","version":0,"syncStatus":0,"type":0},)"
                                         R"({"id":"n2","title":"beta","content":"","createdAt":"2024-05-01T09:00:00.000",)"
                                         R"("updatedAt":"2024-05-01T10:00:00.000","groupId":"g2","plainText":"","version":0,"syncStatus":0,"type":0}],)"
                                         R"("noteGroups":[{"id":"g1","name":"notes","createdAt":"2024-05-01T09:00:00.000",)"
                                         R"("updatedAt":"2024-05-01T09:00:00.000","syncStatus":0,"version":0},)"
                                         R"({"id":"g2","name":"notes","createdAt":"2024-05-01T09:00:00.000",)"
                                         R"("updatedAt":"2024-05-01T09:00:00.000","syncStatus":0,"version":0}],)"
                                         R"("forwards":[{"uuid":"w1","name":"","hostUUID":"h1","type":"0","localIP":"127.0.0.1","localPort":"8080",)"
                                         R"("remoteHost":"127.0.0.1","remotePort":"80","isRunning":false}]})";

const char *const CloudSyncPassword = "Zq9-sync-pass";
// The service's snapshots in this test use few PBKDF2 rounds: a snapshot of the real
// count takes a core for a good part of a second, and the test makes dozens.
constexpr int TestKeyIterations = 1000;

// What the user saw: toasts by title and snackbars as "title|text", in order.
struct CloudSeen {
    QStringList toasts;
    QStringList snackbars;
};

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

// Cloud sync against the stand-in of the account server: the snapshot, the password
// rules, the outcome of an upload and the merge of a restored backup.
class TestCloudSync : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    CloudSeen m_seen;
    QList<QMetaObject::Connection> m_listeners;
    qint64 m_userId = 0;
    int m_prompts = 0;
    HttpService::SyncPasswordEntries m_entries;

    AccountServer &server() { return m_server->accountServer(); }
    static ServiceContainer &c() { return ServiceContainer::instance(); }
    static HttpService &http() { return *httpService(); }

    template<typename T>
    void put(const QString &box, const QString &key, std::shared_ptr<T> record)
    {
        auto b = m_fixture.box<T>(box);
        TVX_OK(b.put(key, record));
    }

    // The fixture store, written before the program's logics start.
    void seedStore()
    {
        auto host = makeHost("h1", "web", "10.0.0.1", "grp1", std::nullopt, QStringLiteral("机房"));
        host->password = QStringLiteral("s3cret");
        host->certificateId = QStringLiteral("c1");
        put<HostModel>("hosts", "h1", host);
        auto key = makeCertificate("c1");
        key->privateKeyPassword = QStringLiteral("phrase");
        put<CertificateModel>("certificates", "c1", key);
        put<GroupModel>("groups", "grp1", makeGroup("grp1"));
        put<CommandModel>("commands", "k1", makeCommand("k1", "f1"));
        put<CommandModel>("commands", "k2", makeCommand("k2", "f2"));
        put<CommandGroupModel>("commandGroups", "f1", makeFolder("f1"));
        put<CommandGroupModel>("commandGroups", "f2", makeFolder("f2"));
        put<NoteModel>("notes", "n1", makeNote("n1", "alpha", QString(), "g1"));
        put<NoteModel>("notes", "n2", makeNote("n2", "beta", QString(), "g2"));
        put<NoteGroupModel>("note_groups", "g1", makeNoteGroup("g1"));
        put<NoteGroupModel>("note_groups", "g2", makeNoteGroup("g2"));
        put<ForwardModel>("forwards", "w1", makeForward("w1", "h1"));
    }

    // Starts the program's service, signed in as a stored account of the stand-in, with
    // the sync password stored as given (none: "syn_pwd" removed).
    void startSignedIn(std::optional<QString> syncPassword = QString::fromLatin1(CloudSyncPassword))
    {
        m_userId = server().addAccount("sync", "pw", "sync@127.0.0.1");
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(m_userId);
        user->name = QStringLiteral("sync");
        user->token = server().signIn(m_userId);
        user->status = 1;
        {
            auto users = std::make_shared<UserServiceLogic>();
            TVX_OK(users->addUser(user));
        }
        m_fixture.restart();
        makeHttpService();
        QTRY_VERIFY_WITH_TIMEOUT(c().find<ConfigServiceLogic>()->state->stored("syn_pwd") != nullptr, 10000);
        setStoredPassword(syncPassword);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/user").size(), 1, 10000);
        m_server->clearRequests();
    }

    void setStoredPassword(std::optional<QString> password)
    {
        auto configs = m_fixture.box<ConfigItem>("configs");
        if (!password) {
            TVX_OK(configs.remove("syn_pwd"));
            return;
        }
        auto item = std::make_shared<ConfigItem>(*c().find<ConfigServiceLogic>()->state->stored("syn_pwd"));
        item->value = *password;
        TVX_OK(c().find<ConfigServiceLogic>()->saveConfig(item));
    }

    QString storedPassword()
    {
        const auto item = QCoro::waitFor(c().find<ConfigServiceLogic>()->loadConfig("syn_pwd"));
        return item && item.value() ? item.value()->value.toString() : QStringLiteral("<none>");
    }

    // Every box file of the data folder, by name. The account's box is left out: every
    // sync refreshes the account from the server first.
    QMap<QString, QByteArray> boxFiles(bool withAccount = false) const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(m_fixture.folder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.fileName().endsWith(QLatin1String(".lock")) && (withAccount || !f.fileName().endsWith(QLatin1String("/user.box")))
                && f.open(QIODevice::ReadOnly))
                files.insert(f.fileName(), f.readAll());
        }
        return files;
    }

    // A backup on the stand-in holding the snapshot text, encrypted with the password.
    QString addBackup(const QByteArray &snapshot, const QString &password = QString::fromLatin1(CloudSyncPassword),
                      const QString &id = QString())
    {
        const auto content = QCoro::waitFor(SyncCipher::encryption(password, QString::fromUtf8(snapshot), TestKeyIterations));
        if (!content)
            return {};
        return server().addBackup(m_userId, content.value(), QStringLiteral("{}"), id);
    }

    void restore(const QString &id)
    {
        m_seen = {};
        QCoro::waitFor(http().syncFromServer(id));
    }

    // The fixture snapshot with one section changed (a null value drops it).
    static QByteArray snapshotWith(const QString &section, const QJsonValue &value)
    {
        QJsonObject o = QJsonDocument::fromJson(CloudFixtureSnapshot).object();
        if (value.isNull())
            o.remove(section);
        else
            o.insert(section, value);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    // The program starts again on the same data folder, still signed in.
    void restartProgram()
    {
        resetHttpService();
        m_fixture.restart();
        makeHttpService();
        QTRY_VERIFY_WITH_TIMEOUT(c().find<ConfigServiceLogic>()->state->stored("syn_pwd") != nullptr, 10000);
    }

    // A note text of `chars` characters, mostly ASCII with Chinese among it (3 bytes each
    // in UTF-8), different for every note.
    static QString noteText(int index, int chars)
    {
        QString text;
        text.reserve(chars);
        const QString line = QStringLiteral("第%1条笔记 line of a long note, with \"quotes\" and \\ slashes\n").arg(index);
        while (text.size() < chars)
            text += line;
        text.truncate(chars);
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        HttpService::setSnapshotKeyIterations(TestKeyIterations);
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        server();
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        m_seen = {};
        m_prompts = 0;
        m_entries = {};
        m_listeners << connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                               [this](const QString &title) { m_seen.toasts << title; });
        m_listeners << connect(&ToastBus::instance(), &ToastBus::snackbarRequested, this,
                               [this](const QString &title, const QString &text) {
                                   m_seen.snackbars << title + QLatin1Char('|') + text;
                               });
        HttpService::setSyncPasswordPrompt([this]() -> QCoro::Task<HttpService::SyncPasswordEntries> {
            ++m_prompts;
            co_return m_entries;
        });
    }

    void cleanup()
    {
        for (const auto &l : std::as_const(m_listeners))
            disconnect(l);
        m_listeners.clear();
        HttpService::setSyncPasswordPrompt({});
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void uploadCarriesEveryStoredRecord()
    {
        seedStore();
        startSignedIn();
        // What the pages show is narrowed: one note by a search, one folder of snippets.
        TVX_OK(c().find<NotesServiceLogic>()->fetchNotesByKeyword("alpha"));
        TVX_OK(c().find<CommandServiceLogic>()->fetchCommandByGroupId("f1"));
        QCOMPARE(c().find<NotesServiceLogic>()->state->notes.size(), 1);
        QCOMPARE(c().find<CommandServiceLogic>()->state->commands.size(), 1);

        QCoro::waitFor(http().autoSync());
        const auto posts = m_server->requestsTo("POST", "/synV2");
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = posts.first().json();
        QCOMPARE(body.keys(), QStringList({"content", "numberContent"}));
        const QString content = body.value("content").toString();
        QVERIFY(content.startsWith(QLatin1String("TVX2")));
        const QString plain = QCoro::waitFor(SyncCipher::decode(QString::fromLatin1(CloudSyncPassword), content, TestKeyIterations));
        QCOMPARE(plain.toUtf8(), QByteArray(CloudFixtureSnapshot));
        const QString expectedSummary = QStringLiteral(R"({"hosts":1,"commands":2,"certificates":1,"groups":1,"commandGroups":2,)"
                                                       R"("notes":2,"noteGroups":2,"forwards":1,"size":%1})")
                                            .arg((content.size() + 512) / 1024);
        QCOMPARE(body.value("numberContent").toString(), expectedSummary);
        QCOMPARE(m_seen.toasts, QStringList({"同步中", "同步完成"}));
        QVERIFY(m_seen.snackbars.isEmpty());
        QCOMPARE(server().backups(m_userId).size(), 1);
    }

    void sizeInKilobytes_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("kb");
        QTest::newRow("508") << 508 << 0;
        QTest::newRow("511") << 511 << 0;
        QTest::newRow("512") << 512 << 1;
        QTest::newRow("1535") << 1535 << 1;
        QTest::newRow("1536") << 1536 << 2;
        QTest::newRow("empty") << 0 << 0;
    }
    void sizeInKilobytes()
    {
        QFETCH(int, bytes);
        QFETCH(int, kb);
        QCOMPARE(HttpService::numberContent({3, 0, 1, 2, 0, 12, 1, 4}, bytes),
                 QStringLiteral(R"({"hosts":3,"commands":0,"certificates":1,"groups":2,"commandGroups":0,)"
                                R"("notes":12,"noteGroups":1,"forwards":4,"size":%1})")
                     .arg(kb)
                     .toUtf8());
    }

    void signedOutSendsNothing()
    {
        makeHttpService();
        QCOMPARE(QCoro::waitFor(http().checkSynPwd()), QString());
        QCoro::waitFor(http().autoSync());
        QCoro::waitFor(http().syncFromServer("1"));
        QCOMPARE(m_seen.toasts, QStringList({"无法同步", "无法同步", "无法同步"}));
        QCOMPARE(m_prompts, 0);
        QVERIFY(m_server->requests().isEmpty());
    }

    void passwordRules_data()
    {
        QTest::addColumn<bool>("stored");     // "syn_pwd" is stored at all
        QTest::addColumn<QString>("current"); // its value
        QTest::addColumn<QString>("first");   // what the dialog gives
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("not stored") << false << ""
                                    << "a"
                                    << "a"
                                    << "" << QStringList() << 0 << "<none>";
        QTest::newRow("set") << true << "kept"
                             << "a"
                             << "a"
                             << "kept" << QStringList() << 0 << "kept";
        QTest::newRow("cancelled") << true << ""
                                   << ""
                                   << ""
                                   << "" << QStringList({"提示"}) << 1 << "";
        QTest::newRow("one empty") << true << ""
                                   << "Zq9-new"
                                   << ""
                                   << "" << QStringList({"提示"}) << 1 << "";
        QTest::newRow("different") << true << ""
                                   << "Zq9-new"
                                   << "Zq9-neW"
                                   << "" << QStringList({"提示"}) << 1 << "";
        QTest::newRow("equal") << true << ""
                               << "Zq9-new"
                               << "Zq9-new"
                               << "Zq9-new" << QStringList() << 1 << "Zq9-new";
    }
    void passwordRules()
    {
        QFETCH(bool, stored);
        QFETCH(QString, current);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, result);
        QFETCH(QStringList, toasts);
        QFETCH(int, prompts);
        QFETCH(QString, afterwards);
        startSignedIn(stored ? std::optional<QString>(current) : std::nullopt);
        m_entries = {first, second};
        QSignalSpy toastSpy(&ToastBus::instance(), &ToastBus::toastRequested);
        QCOMPARE(QCoro::waitFor(http().checkSynPwd()), result);
        QCOMPARE(m_seen.toasts, toasts);
        QCOMPARE(m_prompts, prompts);
        if (!toastSpy.isEmpty()) {
            const QString text = toastSpy.first().at(1).toString();
            QCOMPARE(text, first.isEmpty() || second.isEmpty() ? QStringLiteral("输入不能为空")
                                                               : QStringLiteral("两次密码输入不一致"));
        }
        QCOMPARE(storedPassword(), afterwards);
        // The account was refreshed first; nothing else went to the server.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, QStringLiteral("/user"));
        // A password typed in is sealed at rest: its bytes are in no file of the data folder.
        const auto files = boxFiles(true);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(!it.value().contains("Zq9-new"), qPrintable(it.key()));
    }

    void enteredPasswordIsUsedForTheUpload()
    {
        seedStore();
        startSignedIn(QString());
        m_entries = {QStringLiteral("Zq9-new"), QStringLiteral("Zq9-new")};
        QCoro::waitFor(http().autoSync());
        const auto posts = m_server->requestsTo("POST", "/synV2");
        QCOMPARE(posts.size(), 1);
        const QString plain = QCoro::waitFor(SyncCipher::decode("Zq9-new", posts.first().json().value("content").toString(), TestKeyIterations));
        QCOMPARE(plain.toUtf8(), QByteArray(CloudFixtureSnapshot));
        QCOMPARE(m_seen.toasts, QStringList({"同步中", "同步完成"}));
    }

    void uploadOutcome_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("done");
        QTest::newRow("kept") << "" << true;
        QTest::newRow("refused") << "refused" << false;
        QTest::newRow("signed out on the server") << "401" << false;
        QTest::newRow("no reply") << "dropped" << false;
        QTest::newRow("server error") << "500" << false;
    }
    void uploadOutcome()
    {
        QFETCH(QString, fault);
        QFETCH(bool, done);
        seedStore();
        startSignedIn();
        if (fault == QLatin1String("refused"))
            m_server->setFault("/synV2", HttpFault{.refusal = QStringLiteral("空间已满")});
        else if (fault == QLatin1String("dropped"))
            m_server->setFault("/synV2", HttpFault{.closeAfterBytes = 0});
        else if (fault == QLatin1String("500"))
            m_server->setFault("/synV2", HttpFault{.status = 500});
        else if (fault == QLatin1String("401"))
            m_server->setReply("POST", "/synV2",
                               HttpCannedReply::envelope(false, QJsonValue(), "未登录", QStringLiteral("401")));
        QCoro::waitFor(http().autoSync());
        // A connection closed unanswered may be tried once more by the network layer.
        QVERIFY(!m_server->requestsTo("POST", "/synV2").isEmpty());
        QCOMPARE(m_seen.toasts.contains("同步完成"), done);
        QCOMPARE(m_seen.toasts.first(), QStringLiteral("同步中"));
        QCOMPARE(m_seen.snackbars, done ? QStringList() : QStringList({"错误|未能同步数据至云端"}));
    }

    void restoreMergesSectionByInSectionOrder_data()
    {
        QTest::addColumn<QByteArray>("snapshot");
        QTest::addColumn<QStringList>("merged"); // ids of the backup that arrive
        QTest::addColumn<QString>("snackbar");
        const QString ok = QStringLiteral("成功|同步成功");
        const QString failed = QStringLiteral("错误|未能从云端同步数据");
        const QStringList all{"h1", "k1", "k2", "c1", "grp1", "f1", "f2", "n1", "n2", "g1", "g2", "w1"};
        QTest::newRow("whole") << QByteArray(CloudFixtureSnapshot) << all << ok;
        QTest::newRow("without forwards") << snapshotWith("forwards", QJsonValue()) << all.mid(0, 11) << ok;
        QTest::newRow("without notes") << snapshotWith("notes", QJsonValue()) << all.mid(0, 7) << failed;
        QTest::newRow("groups not a list") << snapshotWith("groups", QJsonObject()) << all.mid(0, 4) << failed;
        // A key longer than the store takes: the write of that folder fails.
        const QJsonObject unwritable{{"id", QString(300, QLatin1Char('x'))}, {"name", "folder"}, {"createTime", "2024-01-02 03:04:05"}, {"version", 1}, {"syncStatus", 0}};
        QJsonArray folders = QJsonDocument::fromJson(CloudFixtureSnapshot).object().value("commandGroups").toArray();
        folders.prepend(unwritable);
        QTest::newRow("a write fails") << snapshotWith("commandGroups", folders) << all.mid(0, 5) << failed;
        QTest::newRow("malformed note group")
            << snapshotWith("noteGroups", QJsonArray{QJsonObject{{"id", "g1"}, {"name", "notes"}}})
            << all.mid(0, 9) << failed;
    }
    void restoreMergesSectionByInSectionOrder()
    {
        QFETCH(QByteArray, snapshot);
        QFETCH(QStringList, merged);
        QFETCH(QString, snackbar);
        startSignedIn();
        // Local changes since the backup: a host of the same id, one only here, a forward.
        auto hosts = c().find<HostServiceLogic>();
        auto local = makeHost("h1", "local name", "10.9.9.9");
        TVX_OK(hosts->addHost(local));
        TVX_OK(hosts->updateHost(makeHost("h1", "local name", "10.9.9.9")));
        TVX_OK(hosts->addHost(makeHost("h-local", "only here")));
        TVX_OK(c().find<ForwardServiceLogic>()->addForward(makeForward("w1", "h1", "9999")));
        QCOMPARE(hosts->getHostById("h1")->version, 2);
        const QString id = addBackup(snapshot);

        // When the snackbar shows, every write has been made.
        QStringList presentAtReport;
        auto report = connect(&ToastBus::instance(), &ToastBus::snackbarRequested, this, [&] {
            if (c().find<NoteGroupsServiceLogic>()->getGroupById("g2"))
                presentAtReport << "g2";
            if (c().find<ForwardServiceLogic>()->getForwardById("w1")->localPort == QLatin1String("8080"))
                presentAtReport << "w1";
        });
        restore(id);
        disconnect(report);
        QCOMPARE(m_seen.snackbars, QStringList({snackbar}));

        const auto h1 = hosts->getHostById("h1");
        QCOMPARE(h1->name, QStringLiteral("web")); // replaced whole
        QCOMPARE(h1->ipAddress, QStringLiteral("10.0.0.1"));
        QCOMPARE(h1->password, std::optional<QString>(QStringLiteral("s3cret")));
        QCOMPARE(h1->version, 3);               // the listed version raised
        QVERIFY(hosts->getHostById("h-local")); // nothing is deleted
        const auto has = [](const QString &record) -> bool {
            if (record.startsWith('k'))
                return !c().find<CommandServiceLogic>()->listCommandByGroupId(record == "k1" ? "f1" : "f2").isEmpty();
            if (record.startsWith('c'))
                return c().find<CertificateServiceLogic>()->getCertificateById(record) != nullptr;
            if (record == QLatin1String("grp1"))
                return c().find<GroupServiceLogic>()->getGroupById(record) != nullptr;
            if (record.startsWith('f'))
                return c().find<CommandServiceLogic>()->getCommandGroupById(record) != nullptr;
            if (record.startsWith('n'))
                return c().find<NotesServiceLogic>()->getNoteById(record) != nullptr;
            if (record.startsWith('g'))
                return c().find<NoteGroupsServiceLogic>()->getGroupById(record) != nullptr;
            if (record == QLatin1String("w1"))
                return c().find<ForwardServiceLogic>()->getForwardById(record)->localPort == QLatin1String("8080");
            return true;
        };
        const QStringList all{"k1", "k2", "c1", "grp1", "f1", "f2", "n1", "n2", "g1", "g2", "w1"};
        for (const QString &record : all)
            QVERIFY2(has(record) == merged.contains(record), qPrintable(record));
        if (snackbar.startsWith(QStringLiteral("成功|")))
            QCOMPARE(presentAtReport, merged.contains("w1") ? QStringList({"g2", "w1"}) : QStringList({"g2"}));
    }

    void wrongPasswordChangesNothing()
    {
        seedStore();
        startSignedIn();
        const QString id = addBackup(CloudFixtureSnapshot, QStringLiteral("another password"));
        QCoreApplication::processEvents();
        const auto before = boxFiles();
        QVERIFY(!before.isEmpty());
        restore(id);
        QCOMPARE(m_seen.toasts, QStringList({"同步失败"}));
        QCOMPARE(m_seen.snackbars, QStringList({"错误|未能从云端同步数据"}));
        QCOMPARE(boxFiles(), before);
    }

    void backupIdIsOnePathSegment()
    {
        startSignedIn();
        const QString id = addBackup(CloudFixtureSnapshot, QString::fromLatin1(CloudSyncPassword), "a/b?c");
        QCOMPARE(id, QStringLiteral("a/b?c"));
        restore(id);
        const auto gets = m_server->requests();
        QCOMPARE(gets.last().target, QByteArray("/synV2/one/a%2Fb%3Fc"));
        QCOMPARE(m_seen.snackbars, QStringList({"成功|同步成功"}));
        QVERIFY(c().find<HostServiceLogic>()->getHostById("h1"));
    }

    void restoreWithoutReplyOrContent_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no reply") << "dropped";
        QTest::newRow("unknown backup") << "unknown";
        QTest::newRow("content not text") << "number";
    }
    void restoreWithoutReplyOrContent()
    {
        QFETCH(QString, fault);
        startSignedIn();
        QString id = addBackup(CloudFixtureSnapshot);
        if (fault == QLatin1String("dropped"))
            m_server->setFault("/synV2/one/" + id, HttpFault{.closeAfterBytes = 0});
        else if (fault == QLatin1String("unknown"))
            id = QStringLiteral("404");
        else
            m_server->setReply("GET", "/synV2/one/" + id, HttpCannedReply::envelope(true, QJsonObject{{"content", 7}}));
        const auto before = boxFiles();
        restore(id);
        QCOMPARE(m_seen.snackbars, QStringList({"错误|未能从云端同步数据"}));
        QCOMPARE(boxFiles(), before);
    }

    // Snapshots far over the 4 MiB of a call: uploaded, listed and restored byte for byte
    // on a computer that lacks the notes.
    void largeSnapshotsRoundTrip_data()
    {
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("chars"); // per note, held twice in the snapshot
        QTest::addColumn<int>("atLeastMiB");
        QTest::newRow("16 MiB") << 8 << (1 << 20) << 16;
        QTest::newRow("64 MiB") << 30 << (1 << 20) << 64;
        QTest::newRow("one note of 5,000,000 characters") << 1 << 5000000 << 9;
    }
    void largeSnapshotsRoundTrip()
    {
        QFETCH(int, notes);
        QFETCH(int, chars);
        QFETCH(int, atLeastMiB);
        for (int i = 0; i < notes; ++i) {
            const QString id = QStringLiteral("big%1").arg(i);
            put<NoteModel>("notes", id, makeNote(id, QStringLiteral("大笔记 %1").arg(i), noteText(i, chars), "g1"));
        }
        startSignedIn();
        QCoro::waitFor(http().autoSync());
        QCOMPARE(m_seen.toasts, QStringList({"同步中", "同步完成"}));
        QVERIFY(m_seen.snackbars.isEmpty());
        const auto posts = m_server->requestsTo("POST", "/synV2");
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = posts.first().json();
        const QString plain = QCoro::waitFor(
            SyncCipher::decode(QString::fromLatin1(CloudSyncPassword), body.value("content").toString(), TestKeyIterations));
        const QByteArray uploaded = plain.toUtf8();
        QVERIFY2(uploaded.size() >= qsizetype(atLeastMiB) << 20, qPrintable(QString::number(uploaded.size())));
        const QList<AccountServer::Backup> kept = server().backups(m_userId);
        QCOMPARE(kept.size(), 1);

        // Listed: the backup with its summary, without its megabytes of content.
        const auto listed = QCoro::waitFor(UserApi::getClouds());
        QVERIFY(ReplyEnvelope::succeeded(listed));
        const QJsonArray list = ReplyEnvelope::read(*listed).data.toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().toObject().value("id").toString(), kept.first().id);
        QCOMPARE(list.first().toObject().value("numberContent").toString(), body.value("numberContent").toString());
        QVERIFY(!list.first().toObject().contains("content"));

        // Another computer: the same account and password, none of the notes.
        {
            auto box = m_fixture.box<NoteModel>("notes");
            for (const BoxKey &key : box.keys())
                TVX_OK(box.remove(key));
        }
        restartProgram();
        QCOMPARE(m_fixture.box<NoteModel>("notes").length(), 0);
        restore(kept.first().id);
        QCOMPARE(m_seen.snackbars, QStringList({"成功|同步成功"}));
        const auto rebuilt = QCoro::waitFor(http().buildSnapshot());
        QVERIFY(rebuilt.ok());
        QCOMPARE(rebuilt.value().text.size(), uploaded.size());
        QVERIFY(rebuilt.value().text == uploaded);
    }

    // An upload the server could never give back whole is not sent at all.
    void uploadPastTheBackupCapIsNotSent()
    {
        put<NoteModel>("notes", "n1", makeNote("n1", "alpha", noteText(1, 300000), "g1"));
        startSignedIn();
        HttpService::Limits limits = http().limits();
        limits.maxBackupBytes = 256 * 1024;
        http().setLimits(limits);
        QCoro::waitFor(http().autoSync());
        QVERIFY(m_server->requestsTo("POST", "/synV2").isEmpty());
        QCOMPARE(m_seen.toasts, QStringList({"同步中"}));
        QCOMPARE(m_seen.snackbars, QStringList({"错误|未能同步数据至云端"}));
    }
};

} // namespace

QTEST_GUILESS_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
