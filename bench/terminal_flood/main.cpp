// A flood of output into a real tab of the terminal page (offscreen) against the local
// sshd: `cat` of a recorded mix of 200 MiB. Prints the end-to-end rate beside the rate of
// the model and view alone on the same bytes (fed 32 KiB per turn of the event loop, as
// fast as they parse), the lateness of a 20 ms timer on the UI thread during the flood,
// and the resident memory during the flood beside the idle figure. Runs alternate and
// the medians are printed. Needs root; run it through tests/support/isolated-run.
//   bench_terminal_flood [--runs N] [--mib M]

#include "peers/PeerHost.h"
#include "common/BenchStats.h"
#include "common/BusyWait.h"
#include "RecordedOutput.h"

#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SshShell.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tavrix;

namespace {

constexpr qsizetype Chunk = 32 * 1024;
constexpr int TimeoutMs = 180000;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "terminal_flood: %s\n", what);
    std::exit(1);
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

using tavrix::bench::median;
using tavrix::bench::percentile;
using tavrix::bench::residentMb;

double mbPerSecond(qsizetype bytes, qint64 ns) { return double(bytes) / (1024.0 * 1024.0) / (double(ns) / 1e9); }

// A 20 ms timer on the UI thread: how late each of its ticks came.
class LatenessProbe {
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            lateness.push_back(std::max(0.0, double(m_since.nsecsElapsed()) / 1e6 - 20.0));
            m_since.restart();
            peakMb = std::max(peakMb, residentMb());
        });
    }
    void start()
    {
        lateness.clear();
        peakMb = 0;
        m_since.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    std::vector<double> lateness;
    double peakMb = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

// The model and a view of the tab's size, fed the bytes 32 KiB per turn of the event loop;
// ends with the first frame painted after the last piece.
qint64 modelAndView(const QByteArray &data, int cols, int rows, QSize viewSize)
{
    QWidget page;
    TerminalModel model(cols, rows);
    TerminalController controller(&model);
    auto *view = new TerminalView(&page);
    view->setTerminal(&model, &controller);
    view->setGeometry(QRect(QPoint(0, 0), viewSize));
    page.resize(viewSize);
    page.show();
    QCoreApplication::processEvents();
    QEventLoop loop;
    qsizetype at = 0;
    bool fed = false;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && onPaint)
                onPaint();
            return false;
        }
    } watch;
    view->installEventFilter(&watch);
    watch.onPaint = [&] {
        if (fed)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    std::function<void()> feedNext = [&] {
        model.write(QByteArrayView(data.constData() + at, std::min(Chunk, data.size() - at)));
        at += Chunk;
        if (at < data.size())
            QTimer::singleShot(0, feedNext);
        else
            fed = true;
    };
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(0, feedNext);
    loop.exec();
    return timer.nsecsElapsed();
}

bool waitForPrompt(const TerminalModel &terminal)
{
    return QTest::qWaitFor([&] { return terminal.lineText(terminal.cursorPosition().line).text.contains(u'$'); },
                           TimeoutMs);
}

// Looks at the screen only: the marker is printed last, and reading every line of the
// scroll-back on each turn of the loop would cost the flood more than it measures.
bool shows(const TerminalModel &terminal, const QString &text)
{
    for (int i = std::max(0, terminal.lineCount() - terminal.rows()); i < terminal.lineCount(); ++i) {
        if (terminal.lineText(i).text.trimmed() == text)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 3;
    qsizetype mib = 200;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    if (const qsizetype at = args.indexOf(QStringLiteral("--mib")); at > 0 && at + 1 < args.size())
        mib = std::max<qsizetype>(1, args.at(at + 1).toInt());
    const qsizetype total = mib << 20;

    test::SshdPeer peer;
    if (!peer.start())
        fail(qPrintable(peer.errorString()));
    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        fail("the program did not start");
    ServiceContainer::instance().ensure<TermLogic>()->setPrompter(std::make_shared<test::ScriptedPrompter>());

    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const auto host = test::peerHost(peer, QStringLiteral("flood"));
    if (!QCoro::waitFor(hosts->addHost(host)).ok())
        fail("cannot store the host");
    ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);
    auto termLogic = ServiceContainer::instance().ensure<TermLogic>();
    std::shared_ptr<TermModel> tab = termLogic->state->terms.values().value(0);
    if (!tab || !QTest::qWaitFor([&] { return tab->sshSession() != nullptr; }, TimeoutMs))
        fail("the tab did not connect");
    TermPage *page = nullptr;
    if (!QTest::qWaitFor([&] {
            page = startUp.app()->homePage()->findChild<TermPage *>();
            return page && page->isVisible() && page->currentView();
        },
                         TimeoutMs))
        fail("the terminal page did not show");
    TerminalModel &terminal = *tab->terminal();
    if (!waitForPrompt(terminal))
        fail("no prompt");
    const int cols = terminal.cols();
    const int rows = terminal.rows();
    const QSize viewSize = page->currentView()->size();

    const QByteArray data = bench::recordedOutput(total, cols, rows, bench::sessionRecordings());
    const QString path = peer.scratchDir() + QStringLiteral("/flood.rec");
    {
        QFile file(path);
        // The recording is cut at a byte count, maybe inside an escape sequence or a control
        // string, with modes and character sets of its own in force; the tail ends both and
        // resets the terminal, so the marker after it shows as typed.
        const QByteArray tail("\x18\x07\x1b\\\x1b"
                              "c\r\n");
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || file.write(tail) != tail.size())
            fail("cannot write the recording");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    std::printf("terminal %dx%d, %lld MiB, %d runs of each\n", cols, rows, qint64(mib), runs);
    std::fflush(stdout);
    QTest::qWait(500);

    std::vector<double> endToEnd, reference, p50s, p99s, maxes, memory, idle;
    LatenessProbe probe;
    for (int run = 0; run < runs; ++run) {
        // The reference first in every round, then the tab, so drifting load hits both.
        reference.push_back(mbPerSecond(total, modelAndView(data, cols, rows, viewSize)));
        std::fprintf(stderr, "terminal_flood: run %d: %.1f MB/s model and view\n", run, reference.back());

        const QString marker = QStringLiteral("FLOOD%1END").arg(run);
        tab->terminal()->textInput(QStringLiteral("clear\r"));
        QTest::qWait(300);
        idle.push_back(residentMb());
        probe.start();
        QElapsedTimer timer;
        timer.start();
        tab->terminal()->textInput(QStringLiteral("cat %1; echo FLOOD%2\"\"END\r").arg(path).arg(run));
        qint64 received = 0;
        const QMetaObject::Connection counting = QObject::connect(
            tab->sshSession(), &SshShell::output, [&received](const QByteArray &bytes) { received += bytes.size(); });
        // In the event loop as the program runs it: QTest::qWaitFor sleeps 10 ms between
        // rounds of events, which would hold up the flood and the timer alike. The screen
        // is read every 10 ms, not on every round, so that looking costs the flood nothing.
        QElapsedTimer looked;
        looked.start();
        const auto ended = [&] {
            if (looked.elapsed() < 10)
                return false;
            looked.restart();
            return shows(terminal, marker);
        };
        if (!bench::waitUntil(ended, TimeoutMs)) {
            std::fprintf(stderr, "terminal_flood: %lld bytes arrived\n", qint64(received));
            fail("the flood did not end");
        }
        QObject::disconnect(counting);
        const qint64 ns = timer.nsecsElapsed();
        probe.stop();
        endToEnd.push_back(mbPerSecond(total, ns));
        p50s.push_back(percentile(probe.lateness, 0.5));
        p99s.push_back(percentile(probe.lateness, 0.99));
        maxes.push_back(percentile(probe.lateness, 1.0));
        memory.push_back(probe.peakMb);
        if (!waitForPrompt(terminal))
            fail("no prompt after the flood");
        std::fprintf(stderr, "terminal_flood: run %d: %.1f MB/s end to end, %.1f MB/s model and view\n", run,
                     endToEnd.back(), reference.back());
    }
    print("end_to_end", median(endToEnd), "MB/s");
    print("model_and_view_reference", median(reference), "MB/s");
    print("end_to_end_vs_model_and_view", median(endToEnd) / median(reference), "ratio");
    print("timer_lateness_median", median(p50s), "ms");
    print("timer_lateness_p99", median(p99s), "ms");
    print("timer_lateness_max", median(maxes), "ms");
    print("resident_idle", median(idle), "MB");
    print("resident_flood_peak", median(memory), "MB");
    print("resident_flood_above_idle", median(memory) - median(idle), "MB");
    termLogic->closeTerm(tab->tabKey);
    return 0;
}
