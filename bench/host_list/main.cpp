// The real program on an X display, seen as a user sees it: keys and clicks arrive through
// XTest, and every time is read from the screen (XDamage, then the pixels of the region).
//
// Start-up: from starting the process to the first painted frame of the main window, and
// to the finished host page (the last change of the page's region before it stands still,
// the ping column left out), with no hosts and with 10,000, the runs alternating.
// Search: from a key sent to the search field to the first changed pixel of the host
// table, with one host and with 10,000. Reference of the same run: a key sent to a
// terminal tab of the same program, logged in to a local sshd, to the first changed
// pixel of its echo. After each search key, also how long the table goes on changing
// (the pings of the rows it brought into view answering) and in how many screen changes.
//
// Needs an X server with XTest and Damage and no window manager (the program's window
// then sits where it puts itself), and root for the sshd peer:
//   xvfb-run -a -s "-screen 0 1600x1000x24" bench_host_list [--runs N] [--keys K] [--program PATH]
// Each store lives in a home folder of its own under a temporary folder.

#include "common/XScreen.h"
#include "common/BenchStats.h"
#include "common/ProgramHome.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "peers/PeerHost.h"
#include "peers/SshdPeer.h"
#include "platform/secrets/MasterKey.h"
#include "platform/ssh/io/SshKnownHosts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <optional>

using namespace tavrix;
using tavrix::bench::XScreen;

namespace {

constexpr int ManyHosts = 10000;
// The program's window: 1300 x 800, centred on the screen; without a window manager it
// stays where it was put.
constexpr QSize WindowSize(1300, 800);
constexpr std::int64_t Ms = 1000000;

// The program's processes running now, ended on a failure too.
QList<QProcess *> &running()
{
    static QList<QProcess *> list;
    return list;
}

// The log of the program's last start, shown with a failure.
QString &lastLog()
{
    static QString path;
    return path;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "host_list: %s\n", what);
    for (QProcess *process : running())
        process->kill();
    QFile log(lastLog());
    if (log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "%s: ...\n%s\n", qPrintable(lastLog()), log.readAll().right(2000).constData());
    std::exit(1);
}

// Places inside the window, in window coordinates, read off the program's own layout
// (menu column 250 wide, page margins 24 and 20, table header and rows 50 high).
namespace place {
// The host page from its title to the bottom, up to the ping column (the rows' pings
// answer at their own pace).
constexpr QRect HostPage(250 + 24, 20, 586, 760);
// The table's rows, every column.
constexpr QRect TableRows(250 + 24, 216, 1000, 560);
constexpr QPoint SearchField(700, 129);
constexpr QPoint FirstRowName(400, 240);
// The terminal's text, left of the monitoring panel and above the status bar.
constexpr QRect TerminalText(250 + 10, 60, 700, 300);
} // namespace place

struct Home {
    QString path;
    QProcessEnvironment environment() const { return bench::programHomeEnvironment(path); }
};

Home makeHome(const QString &root, const QString &name)
{
    const QString path = root + QLatin1Char('/') + name;
    bench::makeProgramHome(path);
    return Home{path};
}

// In a process of its own with the home's environment: the program's data folder with the
// peer's host first (when a port is given), then count - 1 others spread over three
// groups on loopback addresses, and the peer's host key accepted.
int prepare(int count, quint16 port, const QString &hostKeyFile)
{
    if (!registerRecordAdapters(RecordStoreHelper::instance().adapters()))
        fail("cannot register the adapters");
    RecordStoreHelper::instance().initStore();
    if (!QCoro::waitFor(secrets::MasterKey::instance().init()))
        fail("no master key");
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
        // Only loopback addresses: the table pings the rows it shows.
        host->name = QStringLiteral("web-%1-服务器").arg(i, 5, 10, QLatin1Char('0'));
        host->ipAddress = QStringLiteral("127.%1.%2.%3").arg(i / 65536 + 1).arg(i / 256 % 256).arg(i % 256 + 1);
        host->port = 22;
        host->username = QStringLiteral("root");
        host->encoding = QStringLiteral("utf-8");
        host->groupId = QStringLiteral("g%1").arg(i % 3);
        host->order = i;
        if (i % 7 == 0)
            host->remark = QStringLiteral("机房 %1").arg(i % 50);
        many.append(host);
    }
    if (port != 0 && !many.isEmpty()) {
        auto peer = std::make_shared<HostModel>();
        peer->id = many.first()->id;
        peer->name = QStringLiteral("peer");
        peer->ipAddress = QStringLiteral("127.0.0.1");
        peer->port = port;
        peer->username = test::SshdPeer::user();
        peer->password = test::SshdPeer::password();
        peer->encoding = QStringLiteral("utf-8");
        peer->order = -1;
        many[0] = peer;
        QFile pub(hostKeyFile);
        if (!pub.open(QIODevice::ReadOnly))
            fail("cannot read the peer's host key");
        const QList<QByteArray> fields = pub.readAll().trimmed().split(' ');
        if (fields.size() < 2)
            fail("the peer's host key has no key");
        const QString knownHosts = QDir(RecordStoreHelper::instance().store().folder()).filePath(QStringLiteral("known_hosts"));
        if (!SshKnownHosts(knownHosts).record(QStringLiteral("127.0.0.1"), port, {QString::fromLatin1(fields.at(0)), fields.at(1)}))
            fail("cannot accept the peer's host key");
    }
    if (!many.isEmpty() && !QCoro::waitFor(hosts->addHosts(many)))
        fail("cannot store the hosts");
    ServiceContainer::instance().clear();
    return 0;
}

// One start of the program, ended (killed) with this object.
class Program {
public:
    Program(const QString &path, const Home &home)
    {
        m_process.setProcessEnvironment(home.environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        lastLog() = home.path + QStringLiteral("/program.log");
        m_process.setStandardOutputFile(lastLog(), QIODevice::Append);
        running().append(&m_process);
        started = XScreen::now();
        m_process.start(path, {});
        if (!m_process.waitForStarted(30000))
            fail("the program does not start");
    }
    ~Program()
    {
        running().removeOne(&m_process);
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    std::int64_t started = 0;

private:
    QProcess m_process;
};

QRect inWindow(const QRect &window, const QRect &r)
{
    return r.translated(window.topLeft());
}

QPoint inWindow(const QRect &window, QPoint p)
{
    return p + window.topLeft();
}

struct StartFigures {
    double firstPaint = 0;
    double hostPage = 0;
};

// The window's first frame and the finished host page of one start.
StartFigures timeStart(XScreen &screen, Program &program)
{
    const std::int64_t deadline = program.started + 60000 * Ms;
    const std::optional<QRect> window = screen.waitForWindow(WindowSize, deadline);
    if (!window)
        fail("no window");
    const std::optional<XScreen::Change> first = screen.nextChange(*window, deadline);
    if (!first)
        fail("the window is never painted");
    const std::int64_t finished = screen.settle(inWindow(*window, place::HostPage), 1500, deadline);
    if (finished == 0)
        fail("the host page is never painted");
    return {double(first->at - program.started) / Ms, double(finished - program.started) / Ms};
}

struct KeyTimes {
    double firstChange = 0; // from the key to the first changed pixel of the region
    double still = 0;       // from the key to the last change before the region stands still
    int changes = 0;        // the screen changes reported in the region meanwhile
};

// From the key to the first change of the region's pixels, and on until the region has
// stood still for QuietAfterKeyMs: a table that goes on repainting after a key (pings
// answering one by one) shows there.
constexpr int QuietAfterKeyMs = 300;
std::optional<KeyTimes> timeKey(XScreen &screen, const QRect &region, const char *keysym)
{
    screen.settle(region, 250, XScreen::now() + 5000 * Ms);
    const std::uint64_t before = screen.picture(region);
    screen.drain();
    const std::int64_t sent = XScreen::now();
    screen.key(keysym);
    const std::int64_t deadline = sent + 5000 * Ms;
    KeyTimes times;
    for (;;) {
        const std::optional<XScreen::Change> change = screen.nextChange(region, deadline);
        if (!change)
            return std::nullopt;
        ++times.changes;
        if (qEnvironmentVariableIsSet("HOST_LIST_CHANGES"))
            std::fprintf(stderr, "  first changes at %.2f ms: %d,%d %dx%d\n", double(change->at - sent) / Ms,
                         change->area.x(), change->area.y(), change->area.width(), change->area.height());
        if (screen.picture(region) != before) {
            times.firstChange = double(change->at - sent) / Ms;
            times.still = times.firstChange;
            break;
        }
    }
    for (;;) {
        const std::optional<XScreen::Change> change = screen.nextChange(region, std::min(deadline, XScreen::now() + QuietAfterKeyMs * Ms));
        if (!change)
            return times;
        ++times.changes;
        times.still = double(change->at - sent) / Ms;
        if (qEnvironmentVariableIsSet("HOST_LIST_CHANGES"))
            std::fprintf(stderr, "  change at %.2f ms: %d,%d %dx%d\n", times.still, change->area.x(), change->area.y(),
                         change->area.width(), change->area.height());
    }
}

// --verbose: every sample on stderr, and the window as measured saved to /tmp.
bool &verbose()
{
    static bool on = false;
    return on;
}

struct KeyFigures {
    std::vector<double> search, echo;
    std::vector<double> searchStill, searchChanges;
};

// Types into the search field and into a terminal tab of one start; the keys alternate
// between one that changes what is shown and the one that takes it back.
void timeKeys(XScreen &screen, Program &program, int keys, KeyFigures &into, const char *label)
{
    const std::int64_t deadline = program.started + 60000 * Ms;
    const std::optional<QRect> window = screen.waitForWindow(WindowSize, deadline);
    if (!window)
        fail("no window");
    screen.settle(inWindow(*window, place::HostPage), 1500, deadline);
    screen.click(inWindow(*window, place::SearchField));
    const QRect table = inWindow(*window, place::TableRows);
    for (int i = 0; i < keys; ++i) {
        // A digit, then the key that takes it back: each digit keeps other hosts, whose rows
        // come into view with pings not asked for before. None is in the peer's address,
        // so the one host of the small store is hidden by each.
        static const char *const digits[] = {"5", "3", "8", "6", "9", "4"};
        const char *key = i % 2 == 0 ? digits[(i / 2) % 6] : "BackSpace";
        const std::optional<KeyTimes> times = timeKey(screen, table, key);
        if (!times)
            fail("a search key changed nothing in the table");
        if (verbose())
            std::fprintf(stderr, "search %s %s %.2f ms, still after %.1f ms, %d changes\n", label,
                         key, times->firstChange, times->still, times->changes);
        into.search.push_back(times->firstChange);
        into.searchStill.push_back(times->still);
        into.searchChanges.push_back(times->changes);
    }
    if (verbose())
        screen.savePicture(*window, qPrintable(QStringLiteral("/tmp/host_list_%1_search.ppm").arg(QLatin1String(label))));
    screen.click(inWindow(*window, place::FirstRowName));
    const QRect text = inWindow(*window, place::TerminalText);
    // The log-in's first output, then a screen that stands still (the prompt).
    if (!screen.nextChange(text, XScreen::now() + 30000 * Ms))
        fail("the terminal shows nothing");
    screen.settle(text, 2000, XScreen::now() + 30000 * Ms);
    if (verbose())
        screen.savePicture(*window, qPrintable(QStringLiteral("/tmp/host_list_%1_login.ppm").arg(QLatin1String(label))));
    for (int i = 0; i < keys; ++i) {
        const std::optional<KeyTimes> times = timeKey(screen, text, i % 2 == 0 ? "x" : "BackSpace");
        if (!times)
            fail("a key in the terminal echoed nothing");
        if (verbose())
            std::fprintf(stderr, "echo %s %s %.2f ms\n", label, i % 2 == 0 ? "x" : "BackSpace", times->firstChange);
        into.echo.push_back(times->firstChange);
    }
    if (verbose())
        screen.savePicture(*window, qPrintable(QStringLiteral("/tmp/host_list_%1_term.ppm").arg(QLatin1String(label))));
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
        return prepare(args.at(2).toInt(), quint16(args.at(3).toUInt()), args.at(4));

    const int runs = bench::option(args, QStringLiteral("--runs"), 5);
    const int keys = bench::option(args, QStringLiteral("--keys"), 16);
    const QString program = bench::programPath(args);
    verbose() = args.contains(QStringLiteral("--verbose"));
    if (!QFileInfo(program).isExecutable())
        fail("no program to measure (--program PATH)");
    XScreen screen;
    if (!screen.open())
        fail("no X display with XTest and Damage (run it under xvfb-run)");
    // The pointer off the window, so that no row is hovered.
    screen.click(QPoint(0, 0));

    test::SshdPeer peer;
    if (!peer.start())
        fail("the sshd peer does not start");
    QTemporaryDir root;
    const Home empty = makeHome(root.path(), QStringLiteral("empty"));
    const Home one = makeHome(root.path(), QStringLiteral("one"));
    const Home many = makeHome(root.path(), QStringLiteral("many"));
    for (const auto &[home, count] : {std::pair{&empty, 0}, std::pair{&one, 1}, std::pair{&many, ManyHosts}}) {
        QProcess prep;
        prep.setProcessEnvironment(home->environment());
        prep.setProcessChannelMode(QProcess::ForwardedChannels);
        prep.start(app.applicationFilePath(), {QStringLiteral("--prepare"), QString::number(count),
                                               QString::number(peer.port()), peer.hostKeyPath() + QStringLiteral(".pub")});
        if (!prep.waitForFinished(600000) || prep.exitCode() != 0)
            fail("cannot prepare a store");
    }

    // The first start of each store writes what a first start writes; not counted.
    for (const Home *home : {&empty, &many}) {
        Program warm(program, *home);
        timeStart(screen, warm);
    }
    std::vector<double> paintEmpty, paintMany, pageEmpty, pageMany;
    for (int run = 0; run < runs; ++run) {
        // The order flips each round, so neither store always follows the other.
        const bool manyFirst = run % 2 == 1;
        for (int i = 0; i < 2; ++i) {
            const bool isMany = (i == 0) == manyFirst;
            Program start(program, isMany ? many : empty);
            const StartFigures figures = timeStart(screen, start);
            (isMany ? paintMany : paintEmpty).push_back(figures.firstPaint);
            (isMany ? pageMany : pageEmpty).push_back(figures.hostPage);
        }
    }

    KeyFigures oneKeys, manyKeys;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        for (int i = 0; i < 2; ++i) {
            const bool isMany = (i == 0) == (run % 2 == 1);
            Program start(program, isMany ? many : one);
            timeKeys(screen, start, keys, isMany ? manyKeys : oneKeys, isMany ? "10000" : "1");
        }
    }

    using tavrix::bench::median;
    using tavrix::bench::percentile;
    std::printf("%d starts of each store, alternating; keys: %d per start, %d starts of each\n", runs, keys,
                std::max(1, runs / 2));
    print("first_paint_empty", median(paintEmpty), "ms");
    print("first_paint_10000", median(paintMany), "ms");
    print("first_paint_10000_vs_empty", median(paintMany) / median(paintEmpty), "ratio");
    print("first_paint_empty_p90", percentile(paintEmpty, 0.9), "ms");
    print("first_paint_10000_p90", percentile(paintMany, 0.9), "ms");
    print("host_page_empty", median(pageEmpty), "ms");
    print("host_page_10000", median(pageMany), "ms");
    print("host_page_10000_vs_empty", median(pageMany) / median(pageEmpty), "ratio");
    print("host_page_empty_p90", percentile(pageEmpty, 0.9), "ms");
    print("host_page_10000_p90", percentile(pageMany, 0.9), "ms");
    std::vector<double> echo = oneKeys.echo;
    echo.insert(echo.end(), manyKeys.echo.begin(), manyKeys.echo.end());
    print("terminal_echo_p50", percentile(echo, 0.5), "ms");
    print("terminal_echo_p90", percentile(echo, 0.9), "ms");
    for (const auto &[name, figures] : {std::pair{"1", &oneKeys}, std::pair{"10000", &manyKeys}}) {
        const double p50 = percentile(figures->search, 0.5);
        const double p90 = percentile(figures->search, 0.9);
        std::printf("search_key_%s_p50 %.2f ms\n", name, p50);
        std::printf("search_key_%s_p90 %.2f ms\n", name, p90);
        std::printf("search_key_%s_p50_vs_echo %.2f ratio\n", name, p50 / percentile(echo, 0.5));
        std::printf("search_key_%s_p90_vs_echo %.2f ratio\n", name, p90 / percentile(echo, 0.9));
        // How long the table goes on changing after a key, and in how many screen changes.
        std::printf("search_key_%s_table_still_after_p50 %.1f ms\n", name, percentile(figures->searchStill, 0.5));
        std::printf("search_key_%s_table_changes_p50 %.0f count\n", name, percentile(figures->searchChanges, 0.5));
    }
    return 0;
}
