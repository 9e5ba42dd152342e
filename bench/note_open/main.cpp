// Opening the 2 MB rich-text note, typing at its start, making the window narrower and
// pasting the note whole at its end, timed in the note
// editor and, as the reference, in a QTextEdit with Qt's own document layout that shows
// the same document (embedded items drawn the same way). For each: how long the call
// and the repaint after it hold the window, and the longest the event loop then waits
// between two turns until the document's size has been still for 300 ms. Rounds
// alternate the two editors.
//   bench_note_open [--rounds N] [--bytes N]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "EditorRun.h"
#include "NoteSamples.h"
#include "common/BenchStats.h"
#include "core/model/note/NoteDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace tavrix;

using Figures = bench::EditorFigures;

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 3;
    qsizetype bytes = 2 * 1024 * 1024;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--bytes"))
            bytes = args[++i].toLongLong();
    }
    const QString content = bench::sampleRichText(bytes);
    const QByteArray operations = content.toUtf8();
    std::printf("load_average_start %.2f\n", tavrix::bench::loadAverage());
    std::map<QString, std::vector<Figures>> opens, resizes, pastes;
    std::map<QString, std::vector<double>> keys;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const bool ours = (i + round) % 2 == 0;
            const QString name = ours ? QStringLiteral("note_layout") : QStringLiteral("qt_layout");
            const auto edit = bench::makeRichTextEditor(ours, "note_open");
            QElapsedTimer clock;
            clock.start();
            if (!NoteDocument::read(content, *edit->document()).ok())
                return 1;
            edit->moveCursor(QTextCursor::Start);
            edit->viewport()->repaint();
            Figures open;
            open.call = clock.nsecsElapsed() / 1e6;
            bench::watchUntilStill(edit.get(), 0, open);
            opens[name].push_back(open);

            // Keys at the note's start, each with the repaint it causes; turns of the event
            // loop in between let timers run as a typist's pauses would.
            edit->setFocus();
            for (int k = 0; k < 40; ++k) {
                clock.restart();
                QTest::keyClick(edit.get(), Qt::Key_X);
                edit->viewport()->repaint();
                keys[name].push_back(clock.nsecsElapsed() / 1e6);
                QTest::qWait(k % 4 == 3 ? 60 : 15);
            }

            clock.restart();
            edit->resize(700, 800);
            QCoreApplication::sendPostedEvents();
            edit->viewport()->repaint();
            Figures resize;
            resize.call = clock.nsecsElapsed() / 1e6;
            bench::watchUntilStill(edit.get(), 0, resize);
            resizes[name].push_back(resize);

            QTextCursor cursor = edit->textCursor();
            cursor.movePosition(QTextCursor::End);
            clock.restart();
            if (!NoteDocument::insertAt(cursor, operations).ok())
                return 1;
            edit->setTextCursor(cursor);
            edit->ensureCursorVisible();
            edit->viewport()->repaint();
            Figures paste;
            paste.call = clock.nsecsElapsed() / 1e6;
            bench::watchUntilStill(edit.get(), 0, paste);
            pastes[name].push_back(paste);
            std::fprintf(stderr, "note_open: round %d %s done\n", round, qPrintable(name));
        }
    }
    std::printf("load_average_end %.2f\n", tavrix::bench::loadAverage());
    for (const auto &[what, figures] : {std::pair{"open", &opens}, std::pair{"resize", &resizes}, std::pair{"paste", &pastes}}) {
        for (const auto &[name, samples] : *figures) {
            std::vector<double> call, stall, settle;
            for (const Figures &f : samples) {
                call.push_back(f.call);
                stall.push_back(f.stall);
                settle.push_back(f.settle);
            }
            std::printf("%s_%s_call_median %.1f ms\n%s_%s_longest_stall_median %.1f ms\n%s_%s_settled_median %.1f ms\n",
                        what, qPrintable(name), bench::median(call), what, qPrintable(name), bench::median(stall), what,
                        qPrintable(name), bench::median(settle));
        }
    }
    for (const auto &[name, samples] : keys)
        std::printf("key_%s_p50 %.2f ms\nkey_%s_p90 %.2f ms\nkey_%s_max %.2f ms\n", qPrintable(name),
                    bench::percentile(samples, 0.5), qPrintable(name), bench::percentile(samples, 0.9), qPrintable(name),
                    bench::percentile(samples, 1.0));
    return 0;
}
