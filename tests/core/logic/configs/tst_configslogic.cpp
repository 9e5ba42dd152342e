#include "../LogicTestFixture.h"
#include "core/common/util/ThisMachine.h"
#include "core/common/util/Toast.h"
#include "core/http/ConfigApi.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

struct ConfigsSeenToast {
    QString title;
    QString text;
    ToastKind kind;
};

QStringList &configsConsole()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler g_configsPreviousHandler = nullptr;

void recordConfigsConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    configsConsole().append(message);
    if (g_configsPreviousHandler)
        g_configsPreviousHandler(type, context, message);
}

QCoro::Task<std::optional<QJsonValue>> configsTestData(QCoro::Task<std::optional<QJsonValue>> request)
{
    const std::optional<QJsonValue> reply = co_await std::move(request);
    if (!ReplyEnvelope::succeeded(reply))
        co_return std::nullopt;
    co_return ReplyEnvelope::read(*reply).data;
}

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

// The settings logic against the stand-in of the account server: the two lists, the
// update check and the installer download.
class TestConfigsLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::optional<QTemporaryDir> m_temp;
    QList<ConfigsSeenToast> m_toasts;
    QList<ConfigsLogic::UpdateOffer> m_offers;
    QMetaObject::Connection m_toastConnection;
    QByteArray m_savedTmpdir;
    QByteArray m_savedCache;

    AccountServer &server() { return m_server->accountServer(); }
    std::shared_ptr<ConfigsLogic> logic() { return ServiceContainer::instance().ensure<ConfigsLogic>(); }
    // Where installers go: our own folder in the cache folder, which each test points at
    // a fresh temporary one.
    static QString downloadFolder() { return QDir::cleanPath(ConfigsLogic::downloadFolder()); }

    QList<HttpRequestSeen> installerRequests() const
    {
        QList<HttpRequestSeen> seen;
        for (const HttpRequestSeen &r : m_server->requests()) {
            if (r.path.startsWith(QLatin1String("/files/")) || r.path.startsWith(QLatin1String("/a/")))
                seen.append(r);
        }
        return seen;
    }

    void signIn()
    {
        const qint64 id = server().addAccount(QStringLiteral("reader"), QStringLiteral("pw-1"),
                                              QStringLiteral("reader@127.0.0.1"));
        QVERIFY(id > 0);
        const auto reply = QCoro::waitFor(UserApi::login({{"name", "reader"}, {"pwd", "pw-1"}}));
        QVERIFY(ReplyEnvelope::succeeded(reply));
        auto user = UserModel::fromJson(ReplyEnvelope::read(*reply).data.toObject());
        QVERIFY(user.ok());
        auto users = ServiceContainer::instance().ensure<UserServiceLogic>();
        TVX_OK(users->addUser(std::move(user).value()));
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        g_configsPreviousHandler = qInstallMessageHandler(recordConfigsConsole);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_configsPreviousHandler); }

    void init()
    {
        m_savedTmpdir = qgetenv("TMPDIR");
        m_temp.emplace();
        QVERIFY(m_temp->isValid());
        qputenv("TMPDIR", m_temp->path().toUtf8());
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_temp->path().toUtf8());
        QVERIFY(QDir().mkpath(downloadFolder()));
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        server();
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        ConfigsLogic::setServerCalls({
            [] { return configsTestData(ConfigApi::getNewVersion(0)); },
            [] { return configsTestData(UserApi::getGroupQrcode()); },
            [] { return configsTestData(UserApi::getFriendsLogo()); },
        });
        m_offers.clear();
        ConfigsLogic::setOfferHandler([this](const ConfigsLogic::UpdateOffer &offer) { m_offers.append(offer); });
        m_toasts.clear();
        m_toastConnection = connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                                    [this](const QString &title, const QString &text, ToastKind kind, int) {
                                        m_toasts.append({title, text, kind});
                                    });
        configsConsole().clear();
    }

    void cleanup()
    {
        disconnect(m_toastConnection);
        ConfigsLogic::setServerCalls({});
        ConfigsLogic::setOfferHandler({});
        HostsLogic::setCreateTerm({});
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
        m_temp.reset();
        qputenv("TMPDIR", m_savedTmpdir);
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    void listsAreFetchedThreeSecondsAfterTheLogicIsMade()
    {
        QElapsedTimer clock;
        clock.start();
        const auto configs = logic();
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestsTo("GET", "/friends").size() == 1, 6000);
        QVERIFY2(clock.elapsed() >= ConfigsLogic::ListsDelayMs - 50, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(configs->state->friends.size(), 1);
        QTRY_COMPARE(configs->state->qrCodes.size(), 1);
        QCOMPARE(m_server->requestsTo("GET", "/groups_qrcode").size(), 1);
        QCOMPARE(configs->state->friends.at(0).name, QStringLiteral("伙伴一"));
        QCOMPARE(configs->state->qrCodes.at(0).name, QStringLiteral("交流群"));
        // Registered again (the settings page): no second logic, no second timer.
        ServiceContainer::instance().put(std::make_shared<ConfigsLogic>());
        // A second timer would fire only after its own delay: real time has to pass here.
        QTest::qWait(ConfigsLogic::ListsDelayMs + 300);
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requestsTo("GET", "/friends").size(), 1);
    }

    void listReplyThatIsNoListKeepsTheList_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<bool>("success");
        QTest::newRow("data an object") << QJsonValue(QJsonObject{{"id", 1}}) << true;
        QTest::newRow("data a text") << QJsonValue(QStringLiteral("[]")) << true;
        QTest::newRow("data missing") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("refused with a list") << QJsonValue(QJsonArray()) << false;
        QTest::newRow("an entry without its fields") << QJsonValue(QJsonArray{QJsonObject{{"name", "x"}}}) << true;
    }

    void listReplyThatIsNoListKeepsTheList()
    {
        QFETCH(QJsonValue, data);
        QFETCH(bool, success);
        const auto configs = logic();
        QCoro::waitFor(configs->getQRCodes());
        QCoro::waitFor(configs->getFriendsLogo());
        QCOMPARE(configs->state->qrCodes.size(), 1);
        QCOMPARE(configs->state->friends.size(), 1);
        m_server->setReply("GET", "/groups_qrcode", HttpCannedReply::envelope(success, data));
        m_server->setReply("GET", "/friends", HttpCannedReply::envelope(success, data));
        QCoro::waitFor(configs->getQRCodes());
        QCoro::waitFor(configs->getFriendsLogo());
        QCOMPARE(configs->state->qrCodes.size(), 1);
        QCOMPARE(configs->state->friends.size(), 1);
        // An empty list is a list: it empties the cards.
        m_server->setReply("GET", "/friends", HttpCannedReply::envelope(true, QJsonArray()));
        QCoro::waitFor(configs->getFriendsLogo());
        QCOMPARE(configs->state->friends.size(), 0);
    }

    void updateCheck_data()
    {
        QTest::addColumn<int>("versNum");
        QTest::addColumn<int>("skipped"); // 0: none stored
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("headFails");
        QTest::addColumn<QJsonValue>("note");
        QTest::addColumn<QString>("toastTitle"); // empty: no toast
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<bool>("offered");
        const QJsonValue text(QStringLiteral("修复若干问题"));
        QTest::newRow("12 manual") << 12 << 0 << true << false << text << QStringLiteral("检查更新成功") << false << false;
        QTest::newRow("12 silent") << 12 << 0 << false << false << text << QString() << false << false;
        QTest::newRow("11 manual") << 11 << 0 << true << false << text << QStringLiteral("检查更新成功") << false << false;
        QTest::newRow("13 manual") << 13 << 0 << true << false << text << QString() << true << true;
        QTest::newRow("13 silent") << 13 << 0 << false << false << text << QString() << true << true;
        QTest::newRow("13, 12 skipped") << 13 << 12 << false << false << text << QString() << true << true;
        QTest::newRow("13 skipped, manual") << 13 << 13 << true << false << text << QString() << false << false;
        QTest::newRow("13 skipped, silent") << 13 << 13 << false << false << text << QString() << false << false;
        QTest::newRow("HEAD 404 manual") << 13 << 0 << true << true << text << QStringLiteral("检查更新失败") << false << false;
        QTest::newRow("HEAD 404 silent") << 13 << 0 << false << true << text << QString() << false << false;
        QTest::newRow("note a number") << 13 << 0 << true << false << QJsonValue(7) << QString() << true << false;
        QTest::newRow("note missing") << 13 << 0 << true << false << QJsonValue(QJsonValue::Null) << QString() << true
                                      << false;
    }

    void updateCheck()
    {
        QFETCH(int, versNum);
        QFETCH(int, skipped);
        QFETCH(bool, manual);
        QFETCH(bool, headFails);
        QFETCH(QJsonValue, note);
        QFETCH(QString, toastTitle);
        QFETCH(bool, downloaded);
        QFETCH(bool, offered);

        signIn();
        server().setVersion(versNum);
        if (!note.isString())
            server().versionOverrides().insert(QStringLiteral("note"), note);
        if (headFails) {
            HttpFault fault;
            fault.status = 404;
            m_server->setFault(server().installerPath(), fault);
        }
        if (skipped) {
            auto status = ServiceContainer::instance().ensure<ActiveStatusServiceLogic>();
            TVX_OK(status->updateSkipVersion(skipped));
        }
        // The installer's name already stands in the folder: the download replaces it.
        const QString target = downloadFolder() + QStringLiteral("/TavrixSetup-%1.exe").arg(versNum);
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older file of the same name");
        }

        const auto configs = logic();
        QCoro::waitFor(configs->checkUpdate(manual));

        QStringList titles;
        for (const ConfigsSeenToast &t : m_toasts)
            titles.append(t.title);
        QCOMPARE(titles, toastTitle.isEmpty() ? QStringList() : QStringList{toastTitle});
        if (toastTitle == QStringLiteral("检查更新成功")) {
            QCOMPARE(m_toasts.at(0).text, QStringLiteral("当前已是最新版本"));
            QCOMPARE(m_toasts.at(0).kind, ToastKind::Success);
        } else if (!toastTitle.isEmpty()) {
            QCOMPARE(m_toasts.at(0).text, QStringLiteral("因网络原因下载新版本失败，请稍后重试"));
            QCOMPARE(m_toasts.at(0).kind, ToastKind::Warning);
        }
        QCOMPARE(fileBytes(target) == server().installer(), downloaded);
        if (!downloaded)
            QVERIFY(!configsConsole().filter(QStringLiteral("下载成功")).size());
        else
            QVERIFY(configsConsole().contains(QStringLiteral("下载成功: 文件保存在 ") + target));
        QCOMPARE(m_offers.size(), offered ? 1 : 0);
        if (offered) {
            QCOMPARE(m_offers.at(0).filePath, target);
            QCOMPARE(m_offers.at(0).versNum, qint64(versNum));
            QCOMPARE(m_offers.at(0).note, note.toString());
        }
        if (skipped == versNum) {
            QVERIFY(configsConsole().contains(QStringLiteral("跳过版本 13 不进行更新")));
            QVERIFY(installerRequests().isEmpty());
        }
        if (headFails)
            QVERIFY(!configsConsole().filter(QStringLiteral("下载失败: ")).isEmpty());
        // The account's token goes to the account server's calls, never to the download.
        QVERIFY(!m_server->requestsTo("GET", "/versions/0").isEmpty());
        QVERIFY(m_server->requestsTo("GET", "/versions/0").at(0).hasHeader("itoken"));
        for (const HttpRequestSeen &r : installerRequests())
            QVERIFY2(!r.hasHeader("itoken"), r.method.constData());
        if (downloaded) {
            QCOMPARE(m_server->requestsTo("HEAD", server().installerPath()).size(), 1);
            QCOMPARE(m_server->requestsTo("GET", server().installerPath()).size(), 1);
        }
    }

    void afterSkipping13TheNextReleaseIsOffered()
    {
        server().setVersion(13);
        auto status = ServiceContainer::instance().ensure<ActiveStatusServiceLogic>();
        TVX_OK(status->updateSkipVersion(13));
        const auto configs = logic();
        QCoro::waitFor(configs->checkUpdate(true));
        QVERIFY(m_offers.isEmpty());
        server().setVersion(14);
        QCoro::waitFor(configs->checkUpdate(true));
        QCOMPARE(m_offers.size(), 1);
        QCOMPARE(m_offers.at(0).versNum, qint64(14));
    }

    void downloadTargetStaysInOurFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name"); // empty: not downloaded at all
        QTest::newRow("installer") << "http://127.0.0.1:1/files/TavrixSetup-13.exe"
                                   << "TavrixSetup-13.exe";
        QTest::newRow("https") << "https://127.0.0.1:1/files/a.exe"
                               << "a.exe";
        QTest::newRow("encoded separators") << "http://127.0.0.1:1/a/..%2F..%2Fx"
                                            << "x";
        QTest::newRow("encoded dots only") << "http://127.0.0.1:1/a/%2E%2E"
                                           << "Tavrix-update";
        QTest::newRow("empty last segment") << "http://127.0.0.1:1/files/"
                                            << "Tavrix-update";
        QTest::newRow("no path") << "http://127.0.0.1:1"
                                 << "Tavrix-update";
        QTest::newRow("query") << "http://127.0.0.1:1/files/setup.exe?to=../../x"
                               << "setup.exe";
        QTest::newRow("query after a slash") << "http://127.0.0.1:1/files/?to=../../x"
                                             << "Tavrix-update";
        QTest::newRow("backslashes") << "http://127.0.0.1:1/files/..%5C..%5Cx"
                                     << "_.._x";
        QTest::newRow("localhost") << "http://localhost:1/files/a.exe"
                                   << "a.exe";
        QTest::newRow("plain http to another machine") << "http://updates.invalid/files/a.exe"
                                                       << "";
        QTest::newRow("https to another machine") << "https://updates.invalid/files/a.exe"
                                                  << "a.exe";
        QTest::newRow("hidden name") << "https://127.0.0.1:1/files/.bashrc"
                                     << "bashrc";
        QTest::newRow("override in the name") << "https://127.0.0.1:1/files/a%E2%80%AEexe.doc"
                                              << "a_exe.doc";
        QTest::newRow("blanks, quotes, controls") << "https://127.0.0.1:1/files/a%20'b%22%0A.exe"
                                                  << "a__b__.exe";
        QTest::newRow("Chinese") << "https://127.0.0.1:1/files/%E5%AE%89%E8%A3%85.exe"
                                 << "__.exe";
        QTest::newRow("long name") << "https://127.0.0.1:1/files/" + QString(300, u'n') << QString(100, u'n');
        QTest::newRow("file address") << "file:///etc/hostname"
                                      << "";
        QTest::newRow("ftp address") << "ftp://127.0.0.1/a.exe"
                                     << "";
        QTest::newRow("not an address") << "TavrixSetup.exe"
                                        << "";
    }

    void downloadTargetStaysInOurFolder()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        const std::optional<QString> target = ConfigsLogic::downloadTarget(url);
        QCOMPARE(target.has_value(), !name.isEmpty());
        if (target) {
            QCOMPARE(QFileInfo(*target).absolutePath(), downloadFolder());
            QCOMPARE(QFileInfo(*target).fileName(), name);
        }
    }

    void hostileDownloadAddressesReadAndWriteNothingOutside_data()
    {
        QTest::addColumn<QString>("downUrl");
        QTest::addColumn<bool>("served");
        QTest::newRow("file address") << "file:///etc/hostname" << false;
        QTest::newRow("encoded separators") << "%1/a/..%2F..%2Fx" << true;
    }

    void hostileDownloadAddressesReadAndWriteNothingOutside()
    {
        QFETCH(QString, downUrl);
        QFETCH(bool, served);
        if (downUrl.contains(QLatin1String("%1")))
            downUrl = downUrl.arg(m_server->baseUrl());
        server().setVersion(13);
        server().versionOverrides().insert(QStringLiteral("downUrl"), downUrl);
        // Whatever path the stand-in makes of the address, it serves the installer there.
        m_server->setHandler([this](const HttpRequestSeen &r) {
            if (r.path.startsWith(QLatin1String("/a/")))
                return HttpCannedReply::file(server().installer(), "application/octet-stream");
            HttpCannedReply notFound;
            notFound.status = 404;
            return server().answer(r).value_or(notFound);
        });
        const QString parent = QFileInfo(downloadFolder()).absolutePath();
        const QStringList before = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        const auto configs = logic();
        QCoro::waitFor(configs->checkUpdate(true));

        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        const QStringList inside = QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden);
        if (!served) {
            QVERIFY(m_offers.isEmpty());
            QCOMPARE(inside, QStringList());
            QCOMPARE(m_toasts.size(), 1);
            QCOMPARE(m_toasts.at(0).title, QStringLiteral("检查更新失败"));
            return;
        }
        QCOMPARE(m_offers.size(), 1);
        QCOMPARE(QFileInfo(m_offers.at(0).filePath).absolutePath(), downloadFolder());
        QCOMPARE(inside, QStringList{QStringLiteral("x")});
        QCOMPARE(fileBytes(m_offers.at(0).filePath), server().installer());
    }

    void twoChecksAtOnceLeaveOneWholeInstaller()
    {
        server().setVersion(13);
        // Large enough to arrive in many pieces, so the two downloads overlap.
        QByteArray big;
        for (int i = 0; i < 200000; ++i)
            big += QByteArray::number(i) + ' ';
        server().installer() = big;
        const auto configs = logic();
        auto first = configs->checkUpdate(true);
        auto second = configs->checkUpdate(true);
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(m_offers.size(), 2);
        QCOMPARE(m_offers.at(0).filePath, m_offers.at(1).filePath);
        QCOMPARE(QCryptographicHash::hash(fileBytes(m_offers.at(0).filePath), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(big, QCryptographicHash::Sha256));
        // No half-written sibling stays behind.
        QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TavrixSetup-13.exe")});
    }

    void brokenOffDownloadKeepsTheEarlierFile()
    {
        server().setVersion(13);
        const QString target = downloadFolder() + QStringLiteral("/TavrixSetup-13.exe");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        // The HEAD's answer is short enough to pass whole; the GET breaks off in its body.
        HttpFault cut;
        cut.closeAfterBytes = 200;
        m_server->setFault(server().installerPath(), cut);
        const auto configs = logic();
        QCoro::waitFor(configs->checkUpdate(true));
        QVERIFY(m_offers.isEmpty());
        QCOMPARE(fileBytes(target), QByteArray("earlier"));
        QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TavrixSetup-13.exe")});
    }

    void aLinkUnderTheInstallersNameIsNotWrittenThrough()
    {
        server().setVersion(13);
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        const QString target = downloadFolder() + QStringLiteral("/TavrixSetup-13.exe");
        QVERIFY(QFile::link(victim, target));
        const auto configs = logic();
        QCoro::waitFor(configs->checkUpdate(true));
        QVERIFY(m_offers.isEmpty());
        QCOMPARE(fileBytes(victim), QByteArray("keep me"));
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts.at(0).title, QStringLiteral("检查更新失败"));
    }

    // The installer lands in a folder of ours alone, however wide the folder was made.
    void theDownloadFolderIsPrivate()
    {
        QVERIFY(QFile::setPermissions(downloadFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                            | QFileDevice::ReadOther | QFileDevice::ExeOther));
        server().setVersion(13);
        QCoro::waitFor(logic()->checkUpdate(true));
        QCOMPARE(m_offers.size(), 1);
        QCOMPARE(QFileInfo(m_offers.at(0).filePath).absolutePath(), downloadFolder());
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(downloadFolder()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(fileBytes(m_offers.at(0).filePath), server().installer());
    }

    // A link put where our folder belongs is never written through.
    void aLinkInPlaceOfTheFolderIsRefused()
    {
        QVERIFY(QDir(downloadFolder()).removeRecursively());
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), downloadFolder()));
        server().setVersion(13);
        QCoro::waitFor(logic()->checkUpdate(true));
        QVERIFY(m_offers.isEmpty());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts.at(0).title, QStringLiteral("检查更新失败"));
        QFile::remove(downloadFolder());
    }

    // More than the server declared, or without a declared size more than the ceiling
    // (lowered here): the transfer stops, nothing is kept and nothing is offered.
    void oversizedInstallersAreStopped_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::newRow("past the declared size") << true;
        QTest::newRow("endless, no size declared") << false;
    }
    void oversizedInstallersAreStopped()
    {
        QFETCH(bool, declared);
        server().setVersion(13);
        const QString path = server().installerPath();
        if (declared) {
            // The HEAD promises 100 bytes; the GET sends the whole installer.
            m_server->setReply("HEAD", path, HttpCannedReply::file(QByteArray(100, 'a'), "application/octet-stream"));
            server().installer() = QByteArray(300000, 'b');
        } else {
            m_server->setReply("GET", path, HttpCannedReply::endlessBody("MZ", "b", "application/octet-stream"));
        }
        const auto configs = logic();
        configs->setDownloadCeiling(1024 * 1024);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(configs->checkUpdate(true));
        // Only a hang is caught here.
        QVERIFY2(clock.elapsed() < 120000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_offers.isEmpty());
        QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(m_toasts.size(), 1);
        QCOMPARE(m_toasts.at(0).title, QStringLiteral("检查更新失败"));
        QVERIFY(!configsConsole().filter(QStringLiteral("下载失败: ")).isEmpty());
    }

    // A redirect of the installer's address is followed only where the first address could
    // have gone: plain http only to this machine (127.0.0.2 stands for another one here).
    void installerRedirectsPassTheAddressRule_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("http to another machine") << true;
        QTest::newRow("http on this machine") << false;
    }
    void installerRedirectsPassTheAddressRule()
    {
        QFETCH(bool, elsewhere);
        HttpStandIn other;
        if (!other.start(QStringLiteral("127.0.0.2")))
            QSKIP("127.0.0.2 cannot be listened on here.");
        otherMachineStandIns() = {QStringLiteral("127.0.0.2")};
        const auto forget = qScopeGuard([] { otherMachineStandIns().clear(); });
        QVERIFY(m_server->startSecondPort());
        server().setVersion(13);
        const QString path = server().installerPath();
        const QString moved = QStringLiteral("/moved/TavrixSetup-13.exe");
        const QString target = (elsewhere ? other.baseUrl() : m_server->secondBaseUrl()) + moved;
        const QByteArray installer = server().installer();
        other.setReply("GET", moved, HttpCannedReply::file(installer, "application/octet-stream"));
        m_server->setHandler([this, path, moved, target, installer](const HttpRequestSeen &r) {
            if (r.path == path)
                return HttpCannedReply::redirect(target);
            if (r.path == moved)
                return HttpCannedReply::file(installer, "application/octet-stream");
            HttpCannedReply notFound;
            notFound.status = 404;
            return server().answer(r).value_or(notFound);
        });
        QCoro::waitFor(logic()->checkUpdate(true));
        QVERIFY(other.passMarker());
        QCOMPARE(other.requests().size(), 0);
        if (elsewhere) {
            QVERIFY(m_offers.isEmpty());
            QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
            QCOMPARE(m_toasts.size(), 1);
            QCOMPARE(m_toasts.at(0).title, QStringLiteral("检查更新失败"));
            return;
        }
        QCOMPARE(m_offers.size(), 1);
        QCOMPARE(fileBytes(m_offers.at(0).filePath), installer);
    }

    void hostListRegistrationStartsOneSilentCheck()
    {
        server().setVersion(13);
        HostsLogic::setCreateTerm([](const std::shared_ptr<HostModel> &, int) {});
        const auto hosts = ServiceContainer::instance().ensure<HostsLogic>();
        QTRY_COMPARE(m_offers.size(), 1);
        QCOMPARE(hosts->configsLogic->checkUpdateCalls(), 1);
        QCOMPARE(m_server->requestsTo("GET", "/versions/0").size(), 1);
        QVERIFY(m_toasts.isEmpty());
    }
};

} // namespace

QTEST_MAIN(TestConfigsLogic)
#include "tst_configslogic.moc"
