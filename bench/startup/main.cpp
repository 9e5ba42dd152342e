// Start-up of the program beside a bare Qt Widgets program (bench_startup_bare: Qt alone,
// none of our libraries), each started as a process of its own and timed from the start
// of the process: to the first paint of its window, and for the program also to its
// finished picture, the first page faded in and painted whole with the stored records
// read. Runs alternate and the medians are printed. The first run of the program makes
// the data folder and is not counted, so the figures are of a warm start. Run it through
// tests/support/isolated-run.
//   bench_startup [--runs N]

#include "common/BenchStats.h"
#include "core/common/util/ErrorLog.h"
#include "platform/pinyin/Pinyin.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/index/IndexPage.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsEffect>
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

// Says "painted W H" at the first paint of the program's window, then "finished" at the
// first paint inside its first page once the page has faded in, and ends the process.
// The program's window is its home page: the small window that may stand in while the
// keychain is asked is not what the user waits for.
class ProgramPaints : public QObject {
public:
    explicit ProgramPaints(const tavrix::StartUp &startUp) : m_startUp(startUp) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_startUp.app())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *home = m_startUp.app()->homePage();
        if (widget->window() != home || !home->isVisible())
            return false;
        if (!m_painted) {
            m_painted = true;
            std::printf("painted %d %d\n", home->width(), home->height());
            std::fflush(stdout);
        }
        const auto *index = home->findChild<tavrix::IndexPage *>();
        QWidget *page = index ? index->currentPage() : nullptr;
        // The fade ends by taking the effect away; the page's next paint is the whole picture.
        if (page && !page->graphicsEffect() && (widget == page || page->isAncestorOf(widget))) {
            std::printf("finished\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    const tavrix::StartUp &m_startUp;
    bool m_painted = false;
};

int runProgram(int argc, char **argv)
{
    tavrix::installErrorHooks();
    // As the program's own first line does.
    tavrix::Pinyin::prepareInBackground();
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    tavrix::StartUp startUp;
    ProgramPaints watch(startUp);
    app.installEventFilter(&watch);
    QTimer::singleShot(0, &app, [&startUp] {
        QCoro::connect(startUp.run(), qApp, [](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
        });
    });
    return app.exec();
}

struct Times {
    double painted = 0;
    double finished = 0; // 0 for a program that says only "painted"
    QSize size;
};

// Milliseconds from starting the process to its "painted" line and to its "finished" line.
Times timeOne(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    Times times;
    QByteArray out;
    for (;;) {
        while (out.contains('\n')) {
            const qsizetype end = out.indexOf('\n');
            const QList<QByteArray> parts = out.left(end).trimmed().split(' ');
            out.remove(0, end + 1);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (parts.at(0) == "painted" && parts.size() == 3) {
                times.painted = ms;
                times.size = QSize(parts.at(1).toInt(), parts.at(2).toInt());
            } else if (parts.at(0) == "finished") {
                times.finished = ms;
            }
        }
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        if (!process.waitForReadyRead(60000) && process.state() != QProcess::NotRunning)
            fail("a run stopped answering");
        out += process.readAllStandardOutput();
    }
    process.waitForFinished(10000);
    if (times.painted == 0)
        fail("a run ended without painting");
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 7;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    const QString self = app.applicationFilePath();
    const QString bare = QDir(app.applicationDirPath()).filePath(QStringLiteral("bench_startup_bare"));
    if (!QFileInfo(bare).isExecutable())
        fail("bench_startup_bare is not beside this program");
    const Times first = timeOne(self, {QStringLiteral("--program")});
    if (first.finished == 0)
        fail("the program's first page was never painted whole");
    const QStringList bareArguments{QString::number(first.size.width()), QString::number(first.size.height())};
    std::vector<double> program, finished, reference;
    for (int run = 0; run < runs; ++run) {
        // The order flips each round, so neither always runs right after the other.
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == (run % 2 == 0)) {
                const Times times = timeOne(self, {QStringLiteral("--program")});
                program.push_back(times.painted);
                finished.push_back(times.finished);
            } else {
                reference.push_back(timeOne(bare, bareArguments).painted);
            }
        }
    }
    std::printf("%d runs of each, alternating; window %dx%d\n", runs, first.size.width(), first.size.height());
    std::printf("first_start %.1f ms (finished %.1f ms)\n", first.painted, first.finished);
    std::printf("program_first_paint %.1f ms\n", median(program));
    std::printf("program_finished_picture %.1f ms\n", median(finished));
    std::printf("bare_window_first_paint %.1f ms\n", median(reference));
    std::printf("program_vs_bare %.2f ratio\n", median(program) / median(reference));
    std::printf("program_finished_vs_bare %.2f ratio\n", median(finished) / median(reference));
    return 0;
}
