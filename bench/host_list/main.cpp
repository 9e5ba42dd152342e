// The host page with no hosts and with 10,000: time from the program's start to the first
// painted page, the cost of one keystroke in the search field (from the key to the event
// loop standing idle again, the new rows painted), and the resident memory once the page
// is up. Each figure is measured in programs of their own, run alternately, and printed as
// the median beside the same figure of the empty store. Run it through
// tests/support/isolated-run.
//   bench_host_list [--runs N]

#include "common/BenchStats.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/hosts_page/HostsLogic.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/ping/PingPool.h"
#include "platform/pinyin/Pinyin.h"
#include "platform/secrets/MasterKey.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/HostsTable.h"
#include "view/desktop/hosts/SearchBar.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tavrix;

namespace {

constexpr int ManyHosts = 10000;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "host_list: %s\n", what);
    std::exit(1);
}

using tavrix::bench::median;
using tavrix::bench::percentile;
using tavrix::bench::residentMb;

void openStore(const QString &folder)
{
    if (!registerRecordAdapters(RecordStoreHelper::instance().adapters()))
        fail("cannot register the adapters");
    if (!QCoro::waitFor(secrets::MasterKey::instance().init()))
        fail("no master key");
    RecordStoreHelper::instance().initStore(folder);
}

// Fills the data folder with hosts spread over three groups, as an import leaves them.
int prepare(const QString &folder, int count)
{
    openStore(folder);
    auto &container = ServiceContainer::instance();
    auto groups = container.ensure<GroupServiceLogic>();
    auto hosts = container.ensure<HostServiceLogic>();
    if (!QCoro::waitFor(groups->initBox()) || !QCoro::waitFor(hosts->initBox()))
        fail("cannot open the boxes");
    for (int g = 0; g < 3; ++g) {
        auto group = std::make_shared<GroupModel>();
        group->id = QStringLiteral("g%1").arg(g);
        group->name = QStringLiteral("分组%1").arg(g);
        group->color = QStringLiteral("FF2196F3");
        if (!QCoro::waitFor(groups->addGroup(group)))
            fail("cannot store a group");
    }
    QList<std::shared_ptr<HostModel>> many;
    for (int i = 0; i < count; ++i) {
        auto host = std::make_shared<HostModel>();
        host->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        host->name = QStringLiteral("web-%1-服务器").arg(i, 5, 10, QLatin1Char('0'));
        host->ipAddress = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
        host->port = 22;
        host->username = QStringLiteral("root");
        host->encoding = QStringLiteral("utf-8");
        host->groupId = QStringLiteral("g%1").arg(i % 3);
        host->order = i;
        if (i % 7 == 0)
            host->remark = QStringLiteral("机房 %1").arg(i % 50);
        many.append(host);
    }
    if (!QCoro::waitFor(hosts->addHosts(many)))
        fail("cannot store the hosts");
    ServiceContainer::instance().clear();
    return 0;
}

struct PaintWatch : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs every event there is until the loop would wait.
void runUntilIdle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

// One measured start: prints "first_paint_ms", "resident_mb" and "key_ms" lines.
int child(const QString &folder, const QElapsedTimer &sinceStart)
{
    openStore(folder);
    auto &container = ServiceContainer::instance();
    auto hosts = container.ensure<HostServiceLogic>();
    if (!QCoro::waitFor(hosts->initBox()) || !QCoro::waitFor(container.ensure<GroupServiceLogic>()->initBox())
        || !QCoro::waitFor(container.ensure<CertificateServiceLogic>()->initBox()))
        fail("cannot open the boxes");
    // No packet leaves the machine: every ping answers "no reply" at once.
    container.ensure<HostsLogic>()->setPingPool(std::make_shared<ping::PingPool>(
        [](QString) -> QCoro::Task<Result<int>> { co_return -1; }));
    QWidget window;
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    auto *page = new HostsPage(&window);
    page->resize(window.size());
    PaintWatch watch;
    page->installEventFilter(&watch);
    window.show();
    while (watch.paints == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    std::printf("first_paint_ms %.3f\n", double(sinceStart.nsecsElapsed()) / 1e6);
    runUntilIdle();
    std::printf("resident_mb %.3f\n", residentMb());

    QLineEdit *field = page->searchBar()->keywordField();
    field->setFocus();
    const QString typed = QStringLiteral("web-0042");
    for (int round = 0; round < 4; ++round) {
        for (int pass = 0; pass < 2; ++pass) {
            for (qsizetype i = 0; i < typed.size(); ++i) {
                QElapsedTimer key;
                key.start();
                if (pass == 0)
                    QTest::keyClick(field, typed.at(i).toLatin1());
                else
                    QTest::keyClick(field, Qt::Key_Backspace);
                runUntilIdle();
                std::printf("key_ms %.3f\n", double(key.nsecsElapsed()) / 1e6);
            }
        }
    }
    std::fflush(stdout);
    return 0;
}

struct Figures {
    std::vector<double> firstPaint, resident, keys;
};

void runChild(const QString &program, const QString &folder, Figures &into)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {QStringLiteral("--child"), folder});
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        fail("a measured run failed");
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const double value = parts.at(1).toDouble();
        if (parts.at(0) == "first_paint_ms")
            into.firstPaint.push_back(value);
        else if (parts.at(0) == "resident_mb")
            into.resident.push_back(value);
        else if (parts.at(0) == "key_ms")
            into.keys.push_back(value);
    }
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name, value, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // A measured start begins as the program's does.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        Pinyin::prepareInBackground();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--child"))
        return child(args.at(2), sinceStart);
    if (args.size() > 3 && args.at(1) == QLatin1String("--prepare"))
        return prepare(args.at(2), args.at(3).toInt());

    int runs = 5;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    QTemporaryDir root;
    const QString empty = root.filePath(QStringLiteral("empty"));
    const QString many = root.filePath(QStringLiteral("many"));
    QDir().mkpath(empty);
    QDir().mkpath(many);
    // Each store is written by a program of its own, so no run inherits a warm process.
    for (const auto &[folder, count] : {std::pair{empty, 0}, std::pair{many, ManyHosts}}) {
        QProcess prep;
        prep.setProcessChannelMode(QProcess::ForwardedChannels);
        prep.start(app.applicationFilePath(), {QStringLiteral("--prepare"), folder, QString::number(count)});
        if (!prep.waitForFinished(600000) || prep.exitCode() != 0)
            fail("cannot prepare a store");
    }
    Figures none, lots;
    for (int run = 0; run < runs; ++run) {
        runChild(app.applicationFilePath(), empty, none);
        runChild(app.applicationFilePath(), many, lots);
    }
    std::printf("%d runs of each, alternating\n", runs);
    print("first_paint_empty", median(none.firstPaint), "ms");
    print("first_paint_10000", median(lots.firstPaint), "ms");
    print("first_paint_10000_vs_empty", median(lots.firstPaint) / median(none.firstPaint), "ratio");
    print("keystroke_empty_p50", percentile(none.keys, 0.5), "ms");
    print("keystroke_empty_p99", percentile(none.keys, 0.99), "ms");
    print("keystroke_10000_p50", percentile(lots.keys, 0.5), "ms");
    print("keystroke_10000_p99", percentile(lots.keys, 0.99), "ms");
    print("resident_empty", median(none.resident), "MB");
    print("resident_10000", median(lots.resident), "MB");
    print("resident_10000_above_empty", median(lots.resident) - median(none.resident), "MB");
    return 0;
}
