// Cloud sync of 10,000 hosts (with a key for every tenth) against the account stand-in on
// 127.0.0.1, with the real key derivation: an upload, the backup list, a restore onto the
// same records (every host updated) and a restore onto an empty store (every host added).
// A 5 ms timer on the UI thread measures how late it fires: the longest lateness during
// each step is the longest the window would have been held. Beside it, the same probe
// over an idle stretch of the same round. Rounds repeat the steps; medians and the worst
// of all rounds are printed, with the resident memory and the load average.
//   bench_cloud_sync [--rounds N] [--hosts N]

#include "common/BenchStats.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace tavrix;
using namespace tavrix::test;

// How late a 5 ms timer on the UI thread fires, at worst, since the last reset.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double late = double(m_since.nsecsElapsed()) / 1e6 - 5.0;
            m_worst = std::max(m_worst, late);
            m_since.restart();
        });
    }
    void start()
    {
        m_worst = 0;
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        // The wait that was still running when the step ended counts too.
        m_worst = std::max(m_worst, double(m_since.nsecsElapsed()) / 1e6 - 5.0);
        return m_worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_worst = 0;
};

double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The stand-in of the account server on a thread of its own, so that its work (building
// the list, parsing an upload) is not counted as the program's.
class ServedStandIn {
public:
    ServedStandIn()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        call([this] {
            m_server = new HttpStandIn;
            m_started = m_server->start();
        });
    }
    ~ServedStandIn()
    {
        call([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }

    // Runs f on the stand-in's thread and waits for it.
    template<typename F>
    void call(F f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }
    HttpStandIn &server() { return *m_server; }

private:
    QThread m_thread;
    QObject m_context;
    HttpStandIn *m_server = nullptr;
    bool m_started = false;
};

struct Step {
    std::vector<double> seconds;
    std::vector<double> stalls;
};

class Bench {
public:
    Bench(int hosts)
        : m_hosts(hosts)
    {
    }

    bool setUp()
    {
        if (!m_served.started() || !m_fixture.start())
            return false;
        QString base;
        QString token;
        m_served.call([this, &base, &token] {
            base = m_served.server().baseUrl();
            AccountServer &account = m_served.server().accountServer();
            m_userId = account.addAccount(QStringLiteral("bench"), QStringLiteral("pw"), QStringLiteral("bench@127.0.0.1"));
            token = account.signIn(m_userId);
        });
        qputenv("TAVRIX_SERVER_URL", base.toUtf8());
        seedHosts();
        auto user = std::make_shared<UserModel>();
        user->id = QString::number(m_userId);
        user->name = QStringLiteral("bench");
        user->token = token;
        user->status = 1;
        {
            auto users = std::make_shared<UserServiceLogic>();
            if (!QCoro::waitFor(users->addUser(user)))
                return false;
        }
        startProgram();
        auto configs = ServiceContainer::instance().find<ConfigServiceLogic>();
        auto item = std::make_shared<ConfigItem>(*configs->state->stored(QStringLiteral("syn_pwd")));
        item->value = QStringLiteral("bench sync password");
        return QCoro::waitFor(configs->saveConfig(item)).ok();
    }

    void round(std::map<QString, Step> &steps)
    {
        measure(steps[QStringLiteral("idle")], [] {
            QTest::qWait(1500);
            return true;
        });
        HttpService *http = httpService();
        measure(steps[QStringLiteral("upload")], [http, this] {
            const qsizetype before = backups();
            QCoro::waitFor(http->autoSync());
            return backups() == before + 1;
        });
        measure(steps[QStringLiteral("list")], [this] {
            const auto listed = QCoro::waitFor(UserApi::getClouds());
            if (!ReplyEnvelope::succeeded(listed))
                return false;
            m_backupId = ReplyEnvelope::read(*listed).data.toArray().last().toObject().value("id").toString();
            return !m_backupId.isEmpty();
        });
        measure(steps[QStringLiteral("restore_onto_same")], [http, this] {
            QCoro::waitFor(http->syncFromServer(m_backupId));
            return storedHosts() == m_hosts;
        });
        // Another computer: the same account, nothing stored.
        emptyTheStore();
        measure(steps[QStringLiteral("restore_onto_empty")], [this] {
            QCoro::waitFor(httpService()->syncFromServer(m_backupId));
            return storedHosts() == m_hosts;
        });
    }

private:
    template<typename F>
    void measure(Step &step, F run)
    {
        QElapsedTimer clock;
        m_probe.start();
        clock.start();
        const bool ok = run();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double stall = m_probe.stop();
        if (!ok)
            std::fprintf(stderr, "a step did not give its result\n");
        step.seconds.push_back(seconds);
        step.stalls.push_back(stall);
    }

    void seedHosts()
    {
        auto hosts = m_fixture.box<HostModel>(QStringLiteral("hosts"));
        auto keys = m_fixture.box<CertificateModel>(QStringLiteral("certificates"));
        const QString keyText = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n")
                              + QString(2400, QLatin1Char('k')) + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
        std::vector<std::pair<BoxKey, std::shared_ptr<HostModel>>> hostBatch;
        std::vector<std::pair<BoxKey, std::shared_ptr<CertificateModel>>> keyBatch;
        for (int i = 0; i < m_hosts; ++i) {
            const QString id = QStringLiteral("host-%1").arg(i, 5, 10, QLatin1Char('0'));
            auto host = makeHost(id, QStringLiteral("服务器 %1").arg(i), QStringLiteral("127.%1.%2.%3").arg(i / 65536 + 1).arg(i / 256 % 256).arg(i % 256 + 1),
                                 QStringLiteral("default"), i, QStringLiteral("机房 %1").arg(i % 17));
            host->password = QStringLiteral("password-%1").arg(i);
            if (i % 10 == 0) {
                const QString keyId = QStringLiteral("key-%1").arg(i);
                auto key = makeCertificate(keyId);
                key->privateKey = keyText;
                key->length = keyText.size();
                host->certificateId = keyId;
                keyBatch.emplace_back(keyId, key);
            }
            hostBatch.emplace_back(id, host);
        }
        (void)QCoro::waitFor(hosts.putAll(std::move(hostBatch)));
        (void)QCoro::waitFor(keys.putAll(std::move(keyBatch)));
    }

    qsizetype backups()
    {
        qsizetype count = 0;
        m_served.call([this, &count] {
            count = m_served.server().accountServer().backups(m_userId).size();
            m_served.server().clearRequests();
        });
        return count;
    }

    bool userRefreshed()
    {
        bool seen = false;
        m_served.call([this, &seen] {
            seen = !m_served.server().requestsTo("GET", QStringLiteral("/user")).isEmpty();
            // The log would otherwise keep every upload.
            m_served.server().clearRequests();
        });
        return seen;
    }

    void startProgram()
    {
        makeHttpService();
        auto &c = ServiceContainer::instance();
        const bool started = QTest::qWaitFor([&c] {
            const auto configs = c.find<ConfigServiceLogic>();
            const auto hosts = c.find<HostServiceLogic>();
            return configs && configs->state->stored(QStringLiteral("syn_pwd")) && hosts && hosts->state->loaded.value();
        },
                                             60000);
        const bool refreshed = QTest::qWaitFor([this] { return userRefreshed(); }, 60000);
        if (!started || !refreshed)
            std::fprintf(stderr, "the program did not start in time\n");
    }

    void emptyTheStore()
    {
        auto hosts = m_fixture.box<HostModel>(QStringLiteral("hosts"));
        (void)QCoro::waitFor(hosts.removeAll(hosts.keys()));
        auto keys = m_fixture.box<CertificateModel>(QStringLiteral("certificates"));
        (void)QCoro::waitFor(keys.removeAll(keys.keys()));
        resetHttpService();
        m_fixture.restart();
        startProgram();
    }

    int storedHosts() { return m_fixture.box<HostModel>(QStringLiteral("hosts")).length(); }

    int m_hosts;
    ServedStandIn m_served;
    LogicTestFixture m_fixture;
    qint64 m_userId = 0;
    QString m_backupId;
    StallProbe m_probe;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication app(argc, argv);
    int rounds = 3;
    int hosts = 10000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--hosts"))
            hosts = args[i + 1].toInt();
    }
    if (!LogicTestFixture::prepareProcess()) {
        std::fprintf(stderr, "the record store or the master key could not be prepared\n");
        return 1;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    Bench bench(hosts);
    if (!bench.setUp()) {
        std::fprintf(stderr, "the stand-in or the store could not be set up\n");
        return 1;
    }
    std::printf("cloud_sync_hosts %d\ncloud_sync_load_before %.2f\n", hosts, bench::loadAverage());
    std::map<QString, Step> steps;
    for (int r = 0; r < rounds; ++r)
        bench.round(steps);
    for (const auto &[name, step] : steps) {
        const double worst = *std::max_element(step.stalls.begin(), step.stalls.end());
        std::printf("cloud_sync_%s_seconds_median %.2f s\ncloud_sync_%s_longest_stall_median %.1f ms\n"
                    "cloud_sync_%s_longest_stall_worst %.1f ms\n",
                    qPrintable(name), bench::median(step.seconds), qPrintable(name), bench::median(step.stalls),
                    qPrintable(name), worst);
    }
    std::printf("cloud_sync_resident %.0f MB\ncloud_sync_resident_peak %.0f MB\ncloud_sync_load_after %.2f\n",
                bench::residentMb(), peakMb(), bench::loadAverage());
    resetHttpService();
    return 0;
}
