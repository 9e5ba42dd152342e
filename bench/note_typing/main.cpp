// Typing into the note editors of the real program on an X display, as a user would: a
// key sent through XTest, timed to the first changed pixel of the editor, and for
// Markdown notes the time until the preview shows the typed character. A small Markdown
// note is the reference for the 5 MB one, a small rich-text note for the 2 MB one; runs of
// the four notes alternate, each run a fresh program in a home folder of its own.
// Typing keeps a human rhythm (gaps of 120 to 900 ms, so the editors' pauses end in
// between); the preview is timed on single keys after it has settled.
//   bench_note_typing [--runs N] [--keys N] [--previews N] [--gaps MS,MS,..] [--subject-cores LIST]
//                     [--only KIND,..] [--wrapped] SUBJECT
// --wrapped: the Markdown keys start once the source editor has wrapped all its lines.
// Needs DISPLAY (bench/note_typing/run-on-xvfb starts Xvfb and pins the processes).

#include "common/BenchStats.h"
#include "common/ProgramHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using tavrix::bench::percentile;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "note_typing: %s\n", what);
    std::exit(1);
}

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};

// The pixels of a region of the screen, as bytes.
QByteArray grab(Display *display, const Region &r)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!image)
        fail("XGetImage failed");
    QByteArray bytes(image->data, image->bytes_per_line * image->height);
    XDestroyImage(image);
    return bytes;
}

// Milliseconds from now until the region differs from before; the limit when it never does.
double waitForChange(Display *display, const Region &r, const QByteArray &before, const QElapsedTimer &since, double limitMs)
{
    while (since.nsecsElapsed() / 1e6 < limitMs) {
        if (grab(display, r) != before)
            return since.nsecsElapsed() / 1e6;
    }
    return limitMs;
}

// Waits until the region has not changed for quietMs, at most limitMs.
void waitForQuiet(Display *display, const Region &r, double quietMs, double limitMs)
{
    QElapsedTimer total;
    total.start();
    QByteArray last = grab(display, r);
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs && total.elapsed() < limitMs) {
        QThread::msleep(20);
        const QByteArray now = grab(display, r);
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
}

void pressKey(Display *display, KeyCode code, bool down)
{
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
}

struct Samples {
    std::vector<double> keys;
    std::vector<double> previews;
    int missed = 0;
};

struct Subject {
    QProcess process;
    QTemporaryDir home;
    unsigned long window = 0;
    Region editor;
    Region preview;
};

bool start(Subject &s, const QString &program, const QString &kind, const QString &cores, bool wrapped)
{
    if (!s.home.isValid())
        return false;
    const QString root = s.home.path();
    tavrix::bench::makeProgramHome(root);
    const QProcessEnvironment env = tavrix::bench::programHomeEnvironment(root);
    s.process.setProcessEnvironment(env);
    s.process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nobody reads what the program says on the console while keys are timed; a full pipe must not stop it.
    s.process.setStandardErrorFile(QProcess::nullDevice());
    s.process.setReadChannel(QProcess::StandardOutput);
    // The program on cores of its own, apart from the display server and this driver,
    // which reads the screen without pause.
    QStringList arguments{kind};
    if (wrapped)
        arguments.append(QStringLiteral("--wrapped"));
    if (cores.isEmpty()) {
        s.process.setProgram(program);
        s.process.setArguments(arguments);
    } else {
        s.process.setProgram(QStringLiteral("taskset"));
        s.process.setArguments(QStringList{QStringLiteral("-c"), cores, program} + arguments);
    }
    s.process.start();
    if (!s.process.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 600000) {
        if (!s.process.canReadLine() && !s.process.waitForReadyRead(1000)) {
            if (s.process.state() != QProcess::Running)
                return false;
            continue;
        }
        while (s.process.canReadLine()) {
            const QByteArray line = s.process.readLine().trimmed();
            unsigned long long window = 0;
            if (std::sscanf(line.constData(), "ready %llu %d %d %d %d %d %d %d %d", &window, &s.editor.x, &s.editor.y,
                            &s.editor.w, &s.editor.h, &s.preview.x, &s.preview.y, &s.preview.w, &s.preview.h)
                == 9) {
                s.window = static_cast<unsigned long>(window);
                return true;
            }
        }
    }
    return false;
}

void stop(Subject &s)
{
    s.process.kill();
    s.process.waitForFinished(10000);
}

// One run of one note: keys at a typing rhythm, then for Markdown single keys timed to the preview.
void typeInto(Display *display, Subject &s, int keys, int previews, const std::vector<int> &gaps, Samples &out)
{
    XSetInputFocus(display, Window(s.window), RevertToParent, CurrentTime);
    XSync(display, False);
    const KeyCode code = XKeysymToKeycode(display, XK_x);
    // The first line of the editor holds the caret, so the key shows there.
    const Region band{s.editor.x, s.editor.y, s.editor.w, std::min(s.editor.h, 60)};
    waitForQuiet(display, band, 500, 10000);
    for (int k = 0; k < keys; ++k) {
        const QByteArray before = grab(display, band);
        QElapsedTimer since;
        since.start();
        pressKey(display, code, true);
        const double latency = waitForChange(display, band, before, since, 5000);
        pressKey(display, code, false);
        out.keys.push_back(latency);
        if (latency >= 5000)
            ++out.missed;
        const int gap = gaps.at(std::size_t(k) % gaps.size());
        while (since.elapsed() < gap)
            QThread::msleep(1);
    }
    if (s.preview.w == 0)
        return;
    const Region top{s.preview.x, s.preview.y, s.preview.w, std::min(s.preview.h, 80)};
    for (int k = 0; k < previews; ++k) {
        waitForQuiet(display, top, 1500, 30000);
        waitForQuiet(display, band, 300, 5000);
        const QByteArray before = grab(display, top);
        QElapsedTimer since;
        since.start();
        pressKey(display, code, true);
        pressKey(display, code, false);
        const double shown = waitForChange(display, top, before, since, 10000);
        out.previews.push_back(shown);
        if (shown >= 10000)
            ++out.missed;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    int keys = 20;
    int previews = 4;
    QString subject;
    QString cores;
    QStringList only;
    bool wrapped = false;
    std::vector<int> gaps{120, 200, 450, 900};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--keys") && i + 1 < args.size())
            keys = args[++i].toInt();
        else if (args[i] == QLatin1String("--previews") && i + 1 < args.size())
            previews = args[++i].toInt();
        else if (args[i] == QLatin1String("--subject-cores") && i + 1 < args.size())
            cores = args[++i];
        else if (args[i] == QLatin1String("--gaps") && i + 1 < args.size()) {
            gaps.clear();
            for (const QString &gap : args[++i].split(QLatin1Char(',')))
                gaps.push_back(gap.toInt());
        }
        else if (args[i] == QLatin1String("--wrapped"))
            wrapped = true;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i].split(QLatin1Char(','));
        else
            subject = args[i];
    }
    if (subject.isEmpty())
        fail("usage: bench_note_typing [--runs N] [--keys N] [--previews N] SUBJECT");
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        fail("no X display (DISPLAY)");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        fail("the X server has no XTest");

    std::printf("load_average_start %.2f\n", tavrix::bench::loadAverage());
    const QStringList kinds = {QStringLiteral("md-small"), QStringLiteral("md-big"), QStringLiteral("rich-small"),
                               QStringLiteral("rich-big")};
    QMap<QString, Samples> samples;
    for (int run = 0; run < runs; ++run) {
        // Alternating: the order turns by one note each run.
        for (int i = 0; i < kinds.size(); ++i) {
            const QString kind = kinds.at((i + run) % kinds.size());
            if (!only.isEmpty() && !only.contains(kind))
                continue;
            Subject s;
            QElapsedTimer opening;
            opening.start();
            if (!start(s, subject, kind, cores, wrapped)) {
                std::fprintf(stderr, "note_typing: exit code %d\n", s.process.exitCode());
                fail("the program did not get ready");
            }
            std::fprintf(stderr, "note_typing: run %d %s ready after %.1f s\n", run, qPrintable(kind), opening.elapsed() / 1e3);
            typeInto(display, s, keys, kind.startsWith(QLatin1String("md")) ? previews : 0, gaps, samples[kind]);
            stop(s);
        }
    }
    std::printf("load_average_end %.2f\n", tavrix::bench::loadAverage());
    for (const QString &kind : kinds) {
        const Samples &s = samples[kind];
        std::printf("%s_key_p50 %.1f ms\n%s_key_p90 %.1f ms\n", qPrintable(kind), percentile(s.keys, 0.5), qPrintable(kind),
                    percentile(s.keys, 0.9));
        if (!s.previews.empty())
            std::printf("%s_preview_p50 %.1f ms\n%s_preview_p90 %.1f ms\n", qPrintable(kind), percentile(s.previews, 0.5),
                        qPrintable(kind), percentile(s.previews, 0.9));
        std::printf("%s_missed %d keys\n", qPrintable(kind), s.missed);
    }
    for (const auto &[big, small] : {std::pair{QStringLiteral("md-big"), QStringLiteral("md-small")},
                                     std::pair{QStringLiteral("rich-big"), QStringLiteral("rich-small")}}) {
        for (const double p : {0.5, 0.9}) {
            const double ratio = percentile(samples[big].keys, p) / std::max(percentile(samples[small].keys, p), 0.001);
            std::printf("%s_over_small_key_p%d %.2f x (target <= 1.5)\n", qPrintable(big), int(p * 100), ratio);
        }
    }
    XCloseDisplay(display);
    return 0;
}
