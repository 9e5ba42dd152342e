// Throughput of the terminal: the same recorded-style output through libvterm alone, the
// model, and the model with its view painting offscreen while an event loop runs, once
// plain and once with keyword highlighting by the default rule after every chunk. Prints
// "name value unit" lines. With --screenshot OUT.png FILE... it instead shows recorded
// output files one after another in a view and saves a picture of the last one. With
// --repeat-only it measures only REP floods against plain text. It ends with libvterm alone
// and model and view run in turns on the same bytes, their median ratio.

#include "RecordedOutput.h"

#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/logic/term_highlight/HighlightRuleSet.h"
#include "core/logic/term_highlight/TermHighlighter.h"
#include "core/session/TermOutputBroadcast.h"

#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <QTimer>

#include <vterm.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace tavrix;

namespace {

constexpr int Cols = 120;
constexpr int Rows = 40;
constexpr qsizetype Chunk = 32 * 1024;
constexpr qsizetype Total = qsizetype(100) * 1024 * 1024;

double mbPerSecond(qsizetype bytes, qint64 ns) { return double(bytes) / (1024.0 * 1024.0) / (double(ns) / 1e9); }

qint64 libvtermAlone(const QByteArray &data)
{
    VTerm *vt = vterm_new(Rows, Cols);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < data.size(); at += Chunk)
        vterm_input_write(vt, data.constData() + at, size_t(std::min(Chunk, data.size() - at)));
    vterm_screen_flush_damage(screen);
    const qint64 ns = timer.nsecsElapsed();
    vterm_free(vt);
    return ns;
}

qint64 modelAlone(const QByteArray &data)
{
    TerminalModel model(Cols, Rows);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < data.size(); at += Chunk) {
        model.write(QByteArrayView(data.constData() + at, std::min(Chunk, data.size() - at)));
        model.takeDamage();
    }
    return timer.nsecsElapsed();
}

// Counts the view's paint events and says when one arrives.
class PaintWatch : public QObject {
public:
    int paints = 0;
    std::function<void()> onPaint;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (onPaint)
                onPaint();
        }
        return false;
    }
};

struct ViewRun {
    qint64 ns = 0;
    qint64 longestBlockNs = 0;
    int paints = 0;
    quint64 highlightPasses = 0;
};

// The default rule alone, as a first start stores it.
std::shared_ptr<HighlightRuleSet> defaultRules()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({HighlightServiceLogic::seededRule()});
    return std::make_shared<HighlightRuleSet>(state);
}

// Keyword highlighting of one terminal as a tab has it: every chunk is announced, and
// the announcements ask the highlighter for passes.
struct Highlighting {
    explicit Highlighting(TerminalModel &model)
        : highlighter(model, nullptr, defaultRules())
    {
        QObject::connect(&broadcast, &TermOutputBroadcast::written, &highlighter, &TermHighlighter::outputArrived);
    }
    TermOutputBroadcast broadcast;
    TermHighlighter highlighter;
};

// One pass of the default rule over a full buffer, the cost every pass of a flood has.
double fullBufferPassMs(const QByteArray &data)
{
    TerminalModel model(Cols, Rows);
    // In chunks as the runs write: libvterm 0.1 takes no single write of megabytes.
    for (qsizetype at = 0; at < std::min<qsizetype>(data.size(), 4 * 1024 * 1024); at += Chunk)
        model.write(QByteArrayView(data.constData() + at, std::min(Chunk, data.size() - at)));
    TermHighlighter highlighter(model, nullptr, defaultRules());
    highlighter.highlightPass(); // colours once; later passes find the colours in place
    constexpr int Passes = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Passes; ++i)
        highlighter.highlightPass();
    return double(timer.nsecsElapsed()) / 1e6 / Passes;
}

QSize viewSizeFor(const TerminalView &view, int cols, int rows)
{
    const QMargins pad = view.padding();
    return QSize(int(pad.left() + pad.right() + cols * view.cellSize().width()) + 1,
                 int(pad.top() + pad.bottom() + rows * view.cellSize().height()) + 1);
}

// Feeds the output chunk by chunk through the event loop, as a connection delivers it,
// while a 1 ms timer measures how long the loop goes without turning.
ViewRun modelAndView(const QByteArray &data, bool highlight)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(0x14, 0x17, 0x18));
    page.setPalette(palette);
    TerminalModel model(Cols, Rows);
    TerminalController controller(&model);
    auto *view = new TerminalView(&page);
    view->setBackgroundOpacity(0);
    view->setTerminal(&model, &controller);
    const QSize size = viewSizeFor(*view, Cols, Rows);
    view->setGeometry(0, 0, size.width(), size.height());
    page.resize(size);
    page.show();
    QCoreApplication::processEvents();
    PaintWatch watch;
    view->installEventFilter(&watch);
    std::optional<Highlighting> highlighting;
    if (highlight)
        highlighting.emplace(model);

    QEventLoop loop;
    ViewRun run;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        run.longestBlockNs = std::max(run.longestBlockNs, sinceTick.nsecsElapsed() - 1'000'000);
        sinceTick.restart();
    });
    qsizetype at = 0;
    bool fed = false;
    std::function<void()> feedNext = [&] {
        model.write(QByteArrayView(data.constData() + at, std::min(Chunk, data.size() - at)));
        if (highlighting)
            highlighting->broadcast.add({});
        at += Chunk;
        if (at < data.size())
            QTimer::singleShot(0, feedNext);
        else
            fed = true;
    };
    // The run ends with the first frame painted after the last chunk.
    watch.onPaint = [&] {
        if (fed)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    probe.start();
    QTimer::singleShot(0, feedNext);
    loop.exec();
    run.ns = timer.nsecsElapsed();
    probe.stop();
    run.paints = watch.paints;
    run.highlightPasses = highlighting ? highlighting->highlighter.passCount() : 0;
    return run;
}

// Writes data to a model of that width in chunks of chunk bytes; the time taken.
qint64 modelWrites(const QByteArray &data, int cols, qsizetype chunk)
{
    TerminalModel model(cols, Rows);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        model.write(QByteArrayView(data.constData() + at, std::min(chunk, data.size() - at)));
        model.takeDamage();
    }
    return timer.nsecsElapsed();
}

// A flood of REP ("X ESC[65535b" over and over) against plain text of the same size, both
// written as a connection delivers them and as one chunk of megabytes.
void repeatFloods(QTextStream &out)
{
    struct Case {
        const char *name;
        qsizetype size;
        qsizetype chunk;
    };
    const Case cases[] = {{"1mib", qsizetype(1) << 20, Chunk}, {"4mib_one_chunk", qsizetype(4) << 20, qsizetype(4) << 20}};
    for (const Case &c : cases) {
        QByteArray flood;
        while (flood.size() < c.size)
            flood.append("X\x1b[65535b");
        flood.truncate(c.size);
        // Printable text that wraps at the margin, as the flood's characters do.
        QByteArray plain;
        while (plain.size() < c.size)
            plain.append("The quick brown fox jumps over the lazy dog. ");
        plain.truncate(c.size);
        for (const int cols : {80, 200}) {
            const qint64 floodNs = modelWrites(flood, cols, c.chunk);
            const qint64 plainNs = modelWrites(plain, cols, c.chunk);
            const QString tag = QStringLiteral("%1_%2cols").arg(QLatin1String(c.name)).arg(cols);
            out << "repeat_flood_" << tag << " " << double(floodNs) / 1e6 << " ms" << Qt::endl;
            out << "plain_text_" << tag << " " << double(plainNs) / 1e6 << " ms" << Qt::endl;
            out << "repeat_flood_vs_plain_" << tag << " " << double(floodNs) / double(plainNs) << " ratio" << Qt::endl;
        }
    }
}

int screenshot(const QString &out, const QStringList &files)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(0x14, 0x17, 0x18));
    page.setPalette(palette);
    TerminalModel model(100, 30);
    TerminalController controller(&model);
    auto *view = new TerminalView(&page);
    view->setBackgroundOpacity(0);
    view->setTerminal(&model, &controller);
    const QSize size = viewSizeFor(*view, 100, 30);
    view->setGeometry(0, 0, size.width(), size.height());
    page.resize(size);
    page.show();
    QCoreApplication::processEvents();
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read " << name << Qt::endl;
            return 1;
        }
        model.write(QByteArrayView(file.readAll()));
    }
    // Let the frame timers run, then take the page with the terminal on it.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QPixmap picture = page.grab();
    if (!picture.save(out)) {
        QTextStream(stderr) << "cannot write " << out << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "screenshot " << out << " " << model.cols() << "x" << model.rows() << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool shot = argc > 2 && qstrcmp(argv[1], "--screenshot") == 0;
    if (!shot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (shot) {
        const QStringList args = app.arguments();
        return screenshot(args.at(2), args.mid(3));
    }
    QTextStream out(stdout);
    repeatFloods(out);
    if (app.arguments().contains(QStringLiteral("--repeat-only")))
        return 0;
    const QList<QByteArray> recordings = bench::sessionRecordings();
    const QByteArray data = bench::recordedOutput(Total, Cols, Rows, recordings);
    const qint64 vtNs = libvtermAlone(data);
    out << "libvterm_alone " << mbPerSecond(Total, vtNs) << " MB/s" << Qt::endl;
    const qint64 modelNs = modelAlone(data);
    out << "model " << mbPerSecond(Total, modelNs) << " MB/s" << Qt::endl;
    const ViewRun run = modelAndView(data, false);
    out << "model_and_view " << mbPerSecond(Total, run.ns) << " MB/s" << Qt::endl;
    out << "model_vs_libvterm " << double(vtNs) / double(modelNs) << " ratio" << Qt::endl;
    out << "model_and_view_vs_libvterm " << double(vtNs) / double(run.ns) << " ratio" << Qt::endl;
    out << "event_loop_longest_block " << double(run.longestBlockNs) / 1e6 << " ms" << Qt::endl;
    out << "frames_painted " << run.paints << " frames" << Qt::endl;
    out << "frames_per_second " << run.paints / (double(run.ns) / 1e9) << " fps" << Qt::endl;
    const ViewRun lit = modelAndView(data, true);
    out << "model_and_view_highlight " << mbPerSecond(Total, lit.ns) << " MB/s" << Qt::endl;
    out << "model_and_view_highlight_vs_libvterm " << double(vtNs) / double(lit.ns) << " ratio" << Qt::endl;
    out << "model_and_view_highlight_vs_model_and_view " << double(run.ns) / double(lit.ns) << " ratio" << Qt::endl;
    out << "highlight_event_loop_longest_block " << double(lit.longestBlockNs) / 1e6 << " ms" << Qt::endl;
    out << "highlight_passes " << lit.highlightPasses << " passes" << Qt::endl;
    out << "highlight_passes_per_second " << lit.highlightPasses / (double(lit.ns) / 1e9) << " passes/s" << Qt::endl;
    out << "highlight_full_buffer_pass " << fullBufferPassMs(data) << " ms" << Qt::endl;

    // The single runs above drift with the machine's load; libvterm alone and model and
    // view taken in turns, on the same bytes, give a ratio that does not.
    constexpr int Rounds = 5;
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
        const qint64 alone = libvtermAlone(data);
        const ViewRun viewed = modelAndView(data, false);
        ratios.push_back(double(alone) / double(viewed.ns));
    }
    std::sort(ratios.begin(), ratios.end());
    out << "model_and_view_vs_libvterm_alternating_median " << ratios[ratios.size() / 2] << " ratio" << Qt::endl;
    out << "model_and_view_vs_libvterm_alternating_spread " << ratios.front() << ".." << ratios.back() << " ratio"
        << Qt::endl;
    return 0;
}
