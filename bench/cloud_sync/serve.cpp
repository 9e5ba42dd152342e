// The account stand-in on 127.0.0.1 for a run of the real program by hand, with a home of
// the program's prepared for it: an account signed in, its sync password stored, and two
// backups on the stand-in (one of a few hosts, one of --hosts hosts on loopback addresses,
// each with a key for every tenth), encrypted with the program's real key derivation.
//   bench_cloud_sync_serve --home DIR [--hosts N]
// Prints "port N" once it serves, then serves until it is ended. Start the program with
// the home's environment (bench/common/ProgramHome) and TAVRIX_SERVER_URL=http://127.0.0.1:N.

#include "common/ProgramHome.h"
#include "core/common/util/SyncCipher.h"
#include "core/http/CloudSnapshot.h"
#include "core/http/HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "platform/secrets/MasterKey.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>

namespace {

using namespace tavrix;
using namespace tavrix::test;

const QString SyncPasswordText = QStringLiteral("cloud sync password");

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
}

SnapshotRecords hostsOf(int count, const QString &prefix)
{
    SnapshotRecords records;
    const QString keyText = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + QString(2400, QLatin1Char('k'))
                          + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
    for (int i = 0; i < count; ++i) {
        HostModel host;
        host.id = QStringLiteral("%1-%2").arg(prefix).arg(i, 5, 10, QLatin1Char('0'));
        host.name = QStringLiteral("云端服务器 %1").arg(i);
        // Loopback addresses only: the host table pings the rows it shows.
        host.ipAddress = QStringLiteral("127.%1.%2.%3").arg(i / 65536 + 2).arg(i / 256 % 256).arg(i % 256 + 1);
        host.username = QStringLiteral("root");
        host.encoding = QStringLiteral("utf-8");
        host.groupId = QStringLiteral("default");
        host.order = i;
        host.password = QStringLiteral("password-%1").arg(i);
        if (i % 10 == 0) {
            CertificateModel key;
            key.id = QStringLiteral("%1-key-%2").arg(prefix).arg(i);
            key.name = QStringLiteral("key %1").arg(i);
            key.privateKey = keyText;
            key.length = keyText.size();
            host.certificateId = key.id;
            records.certificates.append(key);
        }
        records.hosts.append(host);
    }
    return records;
}

void addBackup(AccountServer &account, qint64 userId, const SnapshotRecords &records)
{
    const CloudSnapshot::Text text = CloudSnapshot::write(records);
    const auto content = QCoro::waitFor(SyncCipher::encryption(SyncPasswordText, QString::fromUtf8(text.text)));
    if (!content)
        fail("the backup could not be encrypted");
    account.addBackup(userId, content.value(),
                      QString::fromUtf8(CloudSnapshot::numberContent(text.counts, content.value().size())));
}

} // namespace

int main(int argc, char **argv)
{
    QString home;
    int hosts = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--home") == 0)
            home = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "--hosts") == 0)
            hosts = QByteArray(argv[i + 1]).toInt();
    }
    if (home.isEmpty())
        fail("usage: bench_cloud_sync_serve --home DIR [--hosts N]");
    bench::makeProgramHome(home);
    const QProcessEnvironment env = bench::programHomeEnvironment(home);
    for (const QString &name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);

    HttpStandIn server;
    if (!server.start())
        fail("the stand-in cannot listen");
    AccountServer &account = server.accountServer();
    const qint64 userId = account.addAccount(QStringLiteral("cloud"), QStringLiteral("pw"), QStringLiteral("cloud@127.0.0.1"));

    if (!registerRecordAdapters(RecordStoreHelper::instance().adapters()))
        fail("cannot register the adapters");
    RecordStoreHelper::instance().initStore();
    if (!QCoro::waitFor(secrets::MasterKey::instance().init()))
        fail("no master key");
    auto user = std::make_shared<UserModel>();
    user->id = QString::number(userId);
    user->name = QStringLiteral("cloud");
    user->email = QStringLiteral("cloud@127.0.0.1");
    user->token = account.signIn(userId);
    user->status = 1;
    auto users = ServiceContainer::instance().ensure<UserServiceLogic>();
    if (!QCoro::waitFor(users->addUser(user)))
        fail("cannot store the account");
    // The program's own start-up on this home makes the settings; the sync password is
    // put into the one it made.
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());
    makeHttpService();
    auto configs = ServiceContainer::instance().find<ConfigServiceLogic>();
    if (!QTest::qWaitFor([&configs] { return configs->state->stored(QStringLiteral("syn_pwd")) != nullptr; }, 30000))
        fail("the settings were not made");
    auto item = std::make_shared<ConfigItem>(*configs->state->stored(QStringLiteral("syn_pwd")));
    item->value = SyncPasswordText;
    if (!QCoro::waitFor(configs->saveConfig(item)))
        fail("cannot store the sync password");
    resetHttpService();
    ServiceContainer::instance().clear();
    // Another, empty store in the home's own temporary folder: the program's boxes are let go.
    RecordStoreHelper::instance().initStore(home + QStringLiteral("/tmp/prepared"));

    addBackup(account, userId, hostsOf(3, QStringLiteral("small")));
    addBackup(account, userId, hostsOf(hosts, QStringLiteral("cloud")));
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
