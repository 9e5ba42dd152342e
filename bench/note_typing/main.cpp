// The note editors of the real program on an X display, used as a user uses them: keys
// sent through XTest at the start, the middle and the end of each note, each timed to the
// first changed pixel of the caret's band of the editor; the preview's lag behind the
// last key; and the opening, a paste of 1 MB (one paragraph) and of the 5 MB note into a
// small note, and the leaving, each with the longest stall of the window's thread (a
// timer on it, in the program). A small Markdown note is the reference for the 5 MB
// one, a small rich-text note for the 2 MB one, an idle window for the stalls; runs of
// the four notes alternate, each run a fresh program in a home folder of its own.
// Typing keeps a human rhythm (gaps of 120 to 900 ms, so the editors' pauses end in
// between).
//   bench_note_typing [--runs N] [--keys N] [--gaps MS,MS,..] [--subject-cores LIST]
//                     [--only KIND,..] SUBJECT
// Needs DISPLAY (bench/note_typing/run-on-xvfb starts Xvfb and pins the processes).

#include "common/BenchStats.h"
#include "common/ProgramHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <map>
#include <string>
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

const char *const Positions[] = {"start", "middle", "end"};

struct Samples {
    std::map<std::string, std::vector<double>> keys; // by caret position
    std::vector<double> lags;                        // the preview behind the last key
    std::map<std::string, std::vector<double>> ops;  // "open_stall", "paste1_shown", ..
    int missed = 0;
};

struct Subject {
    QProcess process;
    QTemporaryDir home;
    unsigned long window = 0;
};

// The next line the program prints that starts with the word; empty when it ends first.
QList<QByteArray> expect(Subject &s, const char *word, int limitMs = 600000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limitMs) {
        if (!s.process.canReadLine() && !s.process.waitForReadyRead(1000)) {
            if (s.process.state() != QProcess::Running)
                return {};
            continue;
        }
        while (s.process.canReadLine()) {
            const QList<QByteArray> words = s.process.readLine().trimmed().split(' ');
            if (words.value(0) == word)
                return words;
        }
    }
    return {};
}

QList<QByteArray> ask(Subject &s, const QByteArray &command, const char *word)
{
    s.process.write(command + '\n');
    s.process.waitForBytesWritten(10000);
    const QList<QByteArray> words = expect(s, word);
    if (words.isEmpty())
        fail("the program gave no answer");
    return words;
}

bool start(Subject &s, const QString &program, const QString &kind, const QString &cores, Samples &out)
{
    if (!s.home.isValid())
        return false;
    const QString root = s.home.path();
    tavrix::bench::makeProgramHome(root);
    s.process.setProcessEnvironment(tavrix::bench::programHomeEnvironment(root));
    s.process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nobody reads what the program says on the console while keys are timed; a full pipe must not stop it.
    s.process.setStandardErrorFile(QProcess::nullDevice());
    s.process.setReadChannel(QProcess::StandardOutput);
    // The program on cores of its own, apart from the display server and this driver,
    // which reads the screen without pause.
    if (cores.isEmpty()) {
        s.process.setProgram(program);
        s.process.setArguments({kind});
    } else {
        s.process.setProgram(QStringLiteral("taskset"));
        s.process.setArguments({QStringLiteral("-c"), cores, program, kind});
    }
    s.process.start();
    if (!s.process.waitForStarted(10000))
        return false;
    const QList<QByteArray> ready = expect(s, "ready");
    if (ready.size() < 2)
        return false;
    s.window = static_cast<unsigned long>(ready.at(1).toULongLong());
    const QList<QByteArray> open = expect(s, "open");
    if (open.size() < 4)
        return false;
    out.ops["open_call"].push_back(open.at(1).toDouble());
    out.ops["open_stall"].push_back(open.at(2).toDouble());
    out.ops["open_settled"].push_back(open.at(3).toDouble());
    return true;
}

void stop(Subject &s)
{
    s.process.closeWriteChannel();
    if (!s.process.waitForFinished(5000)) {
        s.process.kill();
        s.process.waitForFinished(10000);
    }
}

// Keys at a typing rhythm into the caret's band at one place of the note.
void typeAt(Display *display, Subject &s, const char *where, int keys, const std::vector<int> &gaps, Samples &out)
{
    const QList<QByteArray> answer = ask(s, QByteArray("caret ") + where, "band");
    const Region band{answer.value(1).toInt(), answer.value(2).toInt(), answer.value(3).toInt(), answer.value(4).toInt()};
    if (band.w <= 0 || band.h <= 0)
        fail("the caret's band is empty");
    XSetInputFocus(display, Window(s.window), RevertToParent, CurrentTime);
    XSync(display, False);
    const KeyCode code = XKeysymToKeycode(display, XK_x);
    waitForQuiet(display, band, 500, 10000);
    for (int k = 0; k < keys; ++k) {
        const QByteArray before = grab(display, band);
        QElapsedTimer since;
        since.start();
        pressKey(display, code, true);
        const double latency = waitForChange(display, band, before, since, 5000);
        pressKey(display, code, false);
        out.keys[where].push_back(latency);
        if (latency >= 5000)
            ++out.missed;
        const int gap = gaps.at(std::size_t(k) % gaps.size());
        while (since.elapsed() < gap)
            QThread::msleep(1);
    }
}

// Asks until the preview shows the source as last typed, at most 20 s.
void previewLag(Subject &s, Samples &out)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        const double lag = ask(s, "lag", "lag").value(1).toDouble();
        if (lag >= 0) {
            out.lags.push_back(lag);
            return;
        }
        QThread::msleep(200);
    }
    out.lags.push_back(20000);
    ++out.missed;
}

void record(Samples &out, const std::string &name, const QList<QByteArray> &answer, std::initializer_list<const char *> fields)
{
    int i = 1;
    for (const char *field : fields)
        out.ops[name + "_" + field].push_back(answer.value(i++).toDouble());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    int keys = 20;
    QString subject;
    QString cores;
    QStringList only;
    std::vector<int> gaps{120, 200, 450, 900};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--keys") && i + 1 < args.size())
            keys = args[++i].toInt();
        else if (args[i] == QLatin1String("--subject-cores") && i + 1 < args.size())
            cores = args[++i];
        else if (args[i] == QLatin1String("--gaps") && i + 1 < args.size()) {
            gaps.clear();
            for (const QString &gap : args[++i].split(QLatin1Char(',')))
                gaps.push_back(gap.toInt());
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i].split(QLatin1Char(','));
        else
            subject = args[i];
    }
    if (subject.isEmpty())
        fail("usage: bench_note_typing [--runs N] [--keys N] SUBJECT");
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
            Samples &out = samples[kind];
            Subject s;
            QElapsedTimer opening;
            opening.start();
            if (!start(s, subject, kind, cores, out)) {
                std::fprintf(stderr, "note_typing: exit code %d\n", s.process.exitCode());
                fail("the program did not get ready");
            }
            std::fprintf(stderr, "note_typing: run %d %s ready after %.1f s\n", run, qPrintable(kind), opening.elapsed() / 1e3);
            const bool markdown = kind.startsWith(QLatin1String("md"));
            record(out, "idle", ask(s, "idle 3000", "idle"), {"stall"});
            for (const char *where : Positions) {
                typeAt(display, s, where, keys, gaps, out);
                if (markdown)
                    previewLag(s, out);
            }
            if (kind == QLatin1String("md-small")) {
                record(out, "paste1", ask(s, "paste 1", "paste"), {"call", "stall", "shown", "settled"});
                record(out, "paste5", ask(s, "paste 5", "paste"), {"call", "stall", "shown", "settled"});
            }
            record(out, "leave", ask(s, "leave", "leave"), {"call", "stall", "settled"});
            stop(s);
        }
    }
    std::printf("load_average_end %.2f\n", tavrix::bench::loadAverage());
    for (const QString &kind : kinds) {
        const Samples &s = samples[kind];
        for (const auto &[where, values] : s.keys)
            std::printf("%s_key_%s_p50 %.1f ms p90 %.1f ms\n", qPrintable(kind), where.c_str(), percentile(values, 0.5),
                        percentile(values, 0.9));
        if (!s.lags.empty())
            std::printf("%s_preview_after_typing_median %.0f ms max %.0f ms (target <= 1000)\n", qPrintable(kind),
                        percentile(s.lags, 0.5), *std::max_element(s.lags.begin(), s.lags.end()));
        for (const auto &[name, values] : s.ops)
            std::printf("%s_%s_median %.1f ms max %.1f ms\n", qPrintable(kind), name.c_str(), percentile(values, 0.5),
                        *std::max_element(values.begin(), values.end()));
        std::printf("%s_missed %d\n", qPrintable(kind), s.missed);
    }
    for (const auto &[big, small] : {std::pair{QStringLiteral("md-big"), QStringLiteral("md-small")},
                                     std::pair{QStringLiteral("rich-big"), QStringLiteral("rich-small")}}) {
        for (const char *where : Positions) {
            for (const double p : {0.5, 0.9}) {
                const std::vector<double> &b = samples[big].keys[where];
                const std::vector<double> &r = samples[small].keys[where];
                if (b.empty() || r.empty())
                    continue;
                std::printf("%s_over_small_key_%s_p%d %.2f x (target <= 1.5)\n", qPrintable(big), where, int(p * 100),
                            percentile(b, p) / std::max(percentile(r, p), 0.001));
            }
        }
    }
    // The longest stalls of what holds the window, beside the idle window's.
    double idle = 0;
    for (const Samples &s : samples)
        if (s.ops.count("idle_stall"))
            idle = std::max(idle, *std::max_element(s.ops.at("idle_stall").begin(), s.ops.at("idle_stall").end()));
    std::printf("idle_window_longest_stall %.1f ms\n", idle);
    for (const QString &kind : kinds) {
        for (const auto &[name, values] : samples[kind].ops) {
            if (name.size() > 6 && name.compare(name.size() - 6, 6, "_stall") == 0 && name != "idle_stall")
                std::printf("longest_stall_%s_%s %.1f ms (target < 100)\n", qPrintable(kind), name.substr(0, name.size() - 6).c_str(),
                            *std::max_element(values.begin(), values.end()));
        }
    }
    XCloseDisplay(display);
    return 0;
}
