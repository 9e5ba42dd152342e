// Start-up of the real program beside a bare Qt Widgets program with a window of the same
// size (bench_startup_bare: Qt alone, none of our libraries), each a process of its own on
// an X display and seen from outside, as a user sees it: from starting the process to the
// first change of its window's pixels on the screen (first paint), and to the last change
// before the window stands still (the finished picture: for the program, its first page
// faded in and painted whole with the stored records read). Starts alternate and rotate,
// and the medians are printed. The first start of each is not counted (it makes the data
// folder, and warms the caches), so the figures are of a warm start.
//
// Qt 6.4 on Xvfb hands a frame filled with the default window grey to the screen as a
// window is mapped, before its own first frame; for the bare program that is all there
// is, for the program it comes a few milliseconds before the first frame of its own. The
// first paint is the first changed pixel either way, as a user would see it.
//
// Needs an X server with XTest and Damage and no window manager:
//   xvfb-run -a -s "-screen 0 1600x1000x24" bench_startup [--runs N] [--program PATH] [--verbose]
// The program runs in a home folder of its own under a temporary folder.

#include "common/BenchStats.h"
#include "common/ProgramHome.h"
#include "common/XScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using tavrix::bench::XScreen;

namespace {

constexpr QSize WindowSize(1300, 800);
constexpr std::int64_t Ms = 1000000;
// A window that has not changed for this long is taken as finished. Longer than any pause
// of the program's own start (the first page waits at most 250 ms for the first frame).
constexpr int QuietMs = 1200;

QString &lastLog()
{
    static QString path;
    return path;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "startup: %s\n", what);
    QFile log(lastLog());
    if (!lastLog().isEmpty() && log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "%s: ...\n%s\n", qPrintable(lastLog()), log.readAll().right(2000).constData());
    std::exit(1);
}

bool &verbose()
{
    static bool on = false;
    return on;
}

struct Times {
    double firstPaint = 0;
    double finished = 0;
};

// One start, timed from just before the process is started; the process is killed once
// its window stands still.
Times timeOne(XScreen &screen, const QString &program, const QStringList &arguments,
              const QProcessEnvironment &environment, const QString &log, const char *label)
{
    screen.drain();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log, QIODevice::Append);
    lastLog() = log;
    const std::int64_t started = XScreen::now();
    process.start(program, arguments);
    const std::int64_t deadline = started + 60000 * Ms;
    const std::optional<QRect> window = screen.waitForWindow(WindowSize, deadline);
    if (!window)
        fail("no window of 1300x800 was mapped");
    const std::optional<XScreen::Change> first = screen.nextChange(*window, deadline);
    if (!first)
        fail("the window is never painted");
    std::int64_t last = first->at;
    // Every change until the window stands still; with --verbose each is told.
    for (;;) {
        const std::int64_t quietUntil = std::min(deadline, XScreen::now() + std::int64_t(QuietMs) * Ms);
        const std::optional<XScreen::Change> change = screen.nextChange(*window, quietUntil);
        if (!change)
            break;
        last = change->at;
        if (verbose()) {
            const QRect area = change->area.translated(-window->topLeft());
            std::fprintf(stderr, "  %s change at %.1f ms: %d,%d %dx%d\n", label, double(change->at - started) / Ms,
                         area.x(), area.y(), area.width(), area.height());
        }
    }
    if (verbose()) {
        static int n = 0;
        screen.savePicture(*window, qPrintable(QStringLiteral("/tmp/startup_%1_%2.ppm").arg(QLatin1String(label)).arg(n++)));
    }
    process.kill();
    process.waitForFinished(10000);
    const Times times{double(first->at - started) / Ms, double(last - started) / Ms};
    if (verbose())
        std::fprintf(stderr, "%s first paint %.1f ms, finished %.1f ms\n", label, times.firstPaint, times.finished);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = tavrix::bench::option(args, QStringLiteral("--runs"), 9);
    verbose() = args.contains(QStringLiteral("--verbose"));
    const QString program = tavrix::bench::programPath(args);
    if (!QFileInfo(program).isExecutable())
        fail("no program to measure (--program PATH)");
    const QString bare = QDir(app.applicationDirPath()).filePath(QStringLiteral("bench_startup_bare"));
    if (!QFileInfo(bare).isExecutable())
        fail("bench_startup_bare is not beside this program");
    XScreen screen;
    if (!screen.open())
        fail("no X display with XTest and Damage (run it under xvfb-run -a)");
    // The pointer off the window, so that nothing in it is hovered.
    screen.click(QPoint(0, 0));

    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    tavrix::bench::makeProgramHome(home);
    const QProcessEnvironment programEnvironment = tavrix::bench::programHomeEnvironment(home);
    // The bare program gets the same environment, display and platform alike.
    const QProcessEnvironment &bareEnvironment = programEnvironment;
    const QString log = root.path() + QStringLiteral("/program.log");
    const QStringList bareArguments{QString::number(WindowSize.width()), QString::number(WindowSize.height())};

    const auto startProgram = [&] { return timeOne(screen, program, {}, programEnvironment, log, "program"); };
    const auto startBare = [&] { return timeOne(screen, bare, bareArguments, bareEnvironment, log, "bare"); };
    const Times first = startProgram();
    startBare();

    std::vector<double> paint, finished, barePaint, bareFinished;
    for (int run = 0; run < runs; ++run) {
        // The order flips each round, so neither always runs right after the other.
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == (run % 2 == 0)) {
                const Times times = startProgram();
                paint.push_back(times.firstPaint);
                finished.push_back(times.finished);
            } else {
                const Times times = startBare();
                barePaint.push_back(times.firstPaint);
                bareFinished.push_back(times.finished);
            }
        }
    }
    using tavrix::bench::median;
    using tavrix::bench::percentile;
    std::printf("%d starts of each on the X display, alternating; window %dx%d; load %.2f\n", runs,
                WindowSize.width(), WindowSize.height(), tavrix::bench::loadAverage());
    std::printf("first_start %.1f ms (finished %.1f ms)\n", first.firstPaint, first.finished);
    std::printf("program_first_paint %.1f ms\n", median(paint));
    std::printf("program_finished_picture %.1f ms\n", median(finished));
    std::printf("bare_window_first_paint %.1f ms\n", median(barePaint));
    std::printf("bare_window_finished_picture %.1f ms\n", median(bareFinished));
    std::printf("program_first_paint_p90 %.1f ms\n", percentile(paint, 0.9));
    std::printf("program_finished_picture_p90 %.1f ms\n", percentile(finished, 0.9));
    std::printf("bare_window_first_paint_p90 %.1f ms\n", percentile(barePaint, 0.9));
    std::printf("program_first_paint_vs_bare %.2f ratio\n", median(paint) / median(barePaint));
    std::printf("program_finished_vs_bare %.2f ratio\n", median(finished) / median(bareFinished));
    return 0;
}
