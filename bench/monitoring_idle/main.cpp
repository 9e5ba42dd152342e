// What an idle terminal tab costs the client with the monitoring panel open, beside the
// same program with the panel closed, in the same run:
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" bench_monitoring_idle [--rounds R] [--seconds N] [--program PATH] [--verbose]
//
// Each round starts the real program twice, once from a home whose setting opens the
// monitoring panel when a tab opens (the default) and once from one whose setting keeps it
// closed, the order flipping each round. Each start opens a tab on the tests' sshd on
// 127.0.0.1 (a click on the host's row), waits for the log-in and then one full schedule of
// the collectors (12 s), and then reads the program's own CPU time (user and system,
// from /proc) over N seconds while nothing is typed. The collectors run in both; only the
// panel differs. Printed: the medians in CPU milliseconds per second, and how many times a
// second the screen under the panel changed (XDamage), which tells repaints of what moved
// from repaints of what did not.
//
// Needs an X server with XTest and Damage and no window manager, and root for the sshd
// peer. Each store lives in a home folder of its own under a temporary folder.

#include "common/XScreen.h"
#include "common/BenchStats.h"
#include "common/ProgramHome.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/config_models/ConfigKeys.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "peers/SshdPeer.h"
#include "platform/secrets/MasterKey.h"
#include "platform/ssh/io/SshKnownHosts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace tavrix;
using tavrix::bench::XScreen;

namespace {

// The program's window: 1300 x 800, centred on the screen.
constexpr QSize WindowSize(1300, 800);
constexpr std::int64_t Ms = 1000000;
constexpr int ScheduleMs = 12000; // the collectors' schedule repeats every 12 ticks

namespace place {
// The host page with one host (see bench/host_list).
constexpr QRect HostPage(250 + 24, 20, 586, 760);
constexpr QPoint FirstRowName(400, 240);
// The terminal's text, left of the monitoring panel and above the status bar.
constexpr QRect TerminalText(250 + 10, 60, 700, 300);
// The side panel: the right 300 of the window, above the status bar.
constexpr QRect Panel(1300 - 300, 40, 300, 700);
} // namespace place

QString &lastLog()
{
    static QString path;
    return path;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "monitoring_idle: %s\n", what);
    QFile log(lastLog());
    if (!lastLog().isEmpty() && log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "--- the program's log:\n%s\n", log.readAll().right(4000).constData());
    std::exit(1);
}

// In a process of its own with the home's environment: the program's data folder with the
// peer's host, its host key accepted, and the panel's setting.
int prepare(quint16 port, const QString &hostKeyFile, bool panelOpens)
{
    if (!registerRecordAdapters(RecordStoreHelper::instance().adapters()))
        fail("cannot register the adapters");
    RecordStoreHelper::instance().initStore();
    if (!QCoro::waitFor(secrets::MasterKey::instance().init()))
        fail("no master key");
    auto &container = ServiceContainer::instance();
    auto hosts = container.ensure<HostServiceLogic>();
    auto configs = container.ensure<ConfigServiceLogic>();
    if (!QCoro::waitFor(hosts->initBox()) || !QCoro::waitFor(configs->initBox()))
        fail("cannot open the boxes");
    if (!QCoro::waitFor(configs->updateConfig(ConfigKeys::termAutoOpenPanel(), panelOpens)))
        fail("cannot store the panel's setting");
    auto peer = std::make_shared<HostModel>();
    peer->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    peer->name = QStringLiteral("peer");
    peer->ipAddress = QStringLiteral("127.0.0.1");
    peer->port = port;
    peer->username = test::SshdPeer::user();
    peer->password = test::SshdPeer::password();
    peer->encoding = QStringLiteral("utf-8");
    QFile pub(hostKeyFile);
    if (!pub.open(QIODevice::ReadOnly))
        fail("cannot read the peer's host key");
    const QList<QByteArray> fields = pub.readAll().trimmed().split(' ');
    if (fields.size() < 2)
        fail("the peer's host key has no key");
    const QString knownHosts = QDir(RecordStoreHelper::instance().store().folder()).filePath(QStringLiteral("known_hosts"));
    if (!SshKnownHosts(knownHosts).record(QStringLiteral("127.0.0.1"), port, {QString::fromLatin1(fields.at(0)), fields.at(1)}))
        fail("cannot accept the peer's host key");
    if (!QCoro::waitFor(hosts->addHost(peer)))
        fail("cannot store the host");
    ServiceContainer::instance().clear();
    return 0;
}

// User and system CPU seconds of the process itself (its threads, not its children).
double ownCpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// One start of the program, ended (killed) with this object.
class Program {
public:
    Program(const QString &path, const QString &home)
    {
        m_process.setProcessEnvironment(bench::programHomeEnvironment(home));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        lastLog() = home + QStringLiteral("/program.log");
        m_process.setStandardOutputFile(lastLog(), QIODevice::Append);
        m_process.start(path, {});
        if (!m_process.waitForStarted(30000))
            fail("the program does not start");
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

struct Idle {
    double cpuMsPerSecond = 0;
    double panelChangesPerSecond = 0;
};

bool &verbose()
{
    static bool on = false;
    return on;
}

// A start with the tab opened and left alone, measured over the window.
Idle idleTab(XScreen &screen, const QString &program, const QString &home, int seconds, const char *label)
{
    Program start(program, home);
    const std::int64_t deadline = XScreen::now() + 60000 * Ms;
    const std::optional<QRect> window = screen.waitForWindow(WindowSize, deadline);
    if (!window)
        fail("no window");
    screen.settle(place::HostPage.translated(window->topLeft()), 1500, deadline);
    screen.click(place::FirstRowName + window->topLeft());
    const QRect text = place::TerminalText.translated(window->topLeft());
    if (!screen.nextChange(text, XScreen::now() + 30000 * Ms))
        fail("the terminal shows nothing");
    screen.settle(text, 2000, XScreen::now() + 30000 * Ms);
    // The start's own work (the first samples, the panel's first layout) is over after a
    // schedule; from then on the tab is as it stays.
    QThread::msleep(ScheduleMs + 1000);
    const QRect panel = place::Panel.translated(window->topLeft());
    screen.drain();
    const double before = ownCpuSeconds(start.pid());
    const std::int64_t began = XScreen::now();
    const std::int64_t end = began + std::int64_t(seconds) * 1000 * Ms;
    int changes = 0;
    QMap<QString, int> areas; // --verbose: how often each changed rectangle came
    while (const std::optional<XScreen::Change> change = screen.nextChange(panel, end)) {
        ++changes;
        if (verbose()) {
            const QRect r = change->area.translated(-window->topLeft());
            ++areas[QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y())];
        }
    }
    for (auto it = areas.cbegin(); it != areas.cend(); ++it)
        std::fprintf(stderr, "%s: changed %d times at %s\n", label, it.value(), qPrintable(it.key()));
    const double after = ownCpuSeconds(start.pid());
    const double elapsed = double(XScreen::now() - began) / (1000.0 * Ms);
    if (before < 0 || after < 0)
        fail("cannot read the program's CPU time");
    if (verbose()) {
        screen.savePicture(*window, qPrintable(QStringLiteral("/tmp/monitoring_idle_%1.ppm").arg(QLatin1String(label))));
        std::fprintf(stderr, "%s: %.2f ms/s, %d panel changes in %.1f s\n", label, (after - before) * 1000 / elapsed, changes,
                     elapsed);
    }
    return {(after - before) * 1000 / elapsed, changes / elapsed};
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 4 && args.at(1) == QLatin1String("--prepare"))
        return prepare(quint16(args.at(2).toUInt()), args.at(3), args.at(4) == QLatin1String("open"));

    const int rounds = bench::option(args, QStringLiteral("--rounds"), 3);
    const int seconds = bench::option(args, QStringLiteral("--seconds"), 24);
    const QString program = bench::programPath(args);
    verbose() = args.contains(QStringLiteral("--verbose"));
    if (!QFileInfo(program).isExecutable())
        fail("no program to measure (--program PATH)");
    XScreen screen;
    if (!screen.open())
        fail("no X display with XTest and Damage (run it under xvfb-run)");
    screen.click(QPoint(0, 0));

    test::SshdPeer peer;
    if (!peer.start())
        fail("the sshd peer does not start");
    QTemporaryDir root;
    const QString open = root.path() + QStringLiteral("/open");
    const QString closed = root.path() + QStringLiteral("/closed");
    for (const QString &home : {open, closed}) {
        bench::makeProgramHome(home);
        QProcess prep;
        prep.setProcessEnvironment(bench::programHomeEnvironment(home));
        prep.setProcessChannelMode(QProcess::ForwardedChannels);
        prep.start(app.applicationFilePath(), {QStringLiteral("--prepare"), QString::number(peer.port()),
                                               peer.hostKeyPath() + QStringLiteral(".pub"),
                                               home == open ? QStringLiteral("open") : QStringLiteral("closed")});
        if (!prep.waitForFinished(120000) || prep.exitCode() != 0)
            fail("cannot prepare a store");
    }

    std::vector<double> openCpu, closedCpu, openChanges, closedChanges;
    for (int round = 0; round < rounds; ++round) {
        const bool openFirst = round % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            const bool isOpen = (i == 0) == openFirst;
            const Idle idle = idleTab(screen, program, isOpen ? open : closed, seconds, isOpen ? "open" : "closed");
            (isOpen ? openCpu : closedCpu).push_back(idle.cpuMsPerSecond);
            (isOpen ? openChanges : closedChanges).push_back(idle.panelChangesPerSecond);
        }
    }
    using tavrix::bench::median;
    std::printf("%d rounds, %d s of an idle tab each, the two starts alternating\n", rounds, seconds);
    print("idle_cpu_panel_open", median(openCpu), "ms/s");
    print("idle_cpu_panel_closed", median(closedCpu), "ms/s");
    print("idle_cpu_panel_cost", median(openCpu) - median(closedCpu), "ms/s");
    print("panel_region_changes_open", median(openChanges), "1/s");
    print("panel_region_changes_closed", median(closedChanges), "1/s");
    return 0;
}
