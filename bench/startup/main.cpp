// Start-up of the program to its first painted window beside a bare Qt Widgets window of
// the same size, each started as a process of its own and timed from the start of the
// process to the first paint of its window; runs alternate and the medians are printed.
// The first run of the program makes the data folder and is not counted, so the figure
// is a warm start. Run it through tests/support/isolated-run.
//   bench_startup [--runs N]

#include "common/BenchStats.h"
#include "core/common/util/ErrorLog.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "startup: %s\n", what);
    std::exit(1);
}

using tavrix::bench::median;

// Says "painted W H" at the first paint of the watched top-level window and ends the
// process. The program's window is its home page: the small window that may stand in
// while the keychain is asked is not what the user waits for.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<bool(QWidget *)> isMain) : m_isMain(std::move(isMain)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *window = static_cast<QWidget *>(watched)->window();
            if (window->isVisible() && m_isMain(window)) {
                std::printf("painted %d %d\n", window->width(), window->height());
                std::fflush(stdout);
                std::_Exit(0);
            }
        }
        return false;
    }

private:
    std::function<bool(QWidget *)> m_isMain;
};

int runProgram(int argc, char **argv)
{
    tavrix::installErrorHooks();
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    tavrix::StartUp startUp;
    FirstPaint watch([&startUp](QWidget *window) {
        return startUp.app() && static_cast<QWidget *>(startUp.app()->homePage()) == window;
    });
    app.installEventFilter(&watch);
    QTimer::singleShot(0, &app, [&startUp] {
        QCoro::connect(startUp.run(), qApp, [](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
        });
    });
    return app.exec();
}

int runBare(int argc, char **argv, int width, int height)
{
    QApplication app(argc, argv);
    FirstPaint watch([](QWidget *) { return true; });
    app.installEventFilter(&watch);
    QWidget window;
    window.resize(width, height);
    window.show();
    return app.exec();
}

// Milliseconds from starting the process to its "painted" line; the size it painted.
double timeOne(const QString &program, const QStringList &arguments, QSize *size = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray out;
    while (!out.contains('\n')) {
        if (!process.waitForReadyRead(60000))
            fail("a run ended without painting");
        out += process.readAllStandardOutput();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(10000);
    const QList<QByteArray> parts = out.trimmed().split(' ');
    if (size && parts.size() == 3)
        *size = QSize(parts.at(1).toInt(), parts.at(2).toInt());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv, atoi(argv[2]), atoi(argv[3]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 7;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    const QString self = app.applicationFilePath();
    QSize size;
    const double firstStart = timeOne(self, {QStringLiteral("--program")}, &size);
    std::vector<double> program, bare;
    for (int run = 0; run < runs; ++run) {
        program.push_back(timeOne(self, {QStringLiteral("--program")}));
        bare.push_back(timeOne(self, {QStringLiteral("--bare"), QString::number(size.width()), QString::number(size.height())}));
    }
    std::printf("%d runs of each, alternating; window %dx%d\n", runs, size.width(), size.height());
    std::printf("first_start %.1f ms\n", firstStart);
    std::printf("program_first_paint %.1f ms\n", median(program));
    std::printf("bare_window_first_paint %.1f ms\n", median(bare));
    std::printf("program_vs_bare %.2f ratio\n", median(program) / median(bare));
    return 0;
}
