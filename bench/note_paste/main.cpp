// Pasting a large piece of HTML (the 2 MB sample note as Qt writes it out, about 2 MB of
// HTML by default) into a small rich-text note, through the clipboard as a user pastes.
// Timed in the note editor and, as the reference, in a QTextEdit with Qt's own paste and
// document layout. For each: how long the paste call and the repaint after it hold the
// window, the longest the event loop then waits between two turns until the document is
// complete and its size has been still for 300 ms, and that time. Rounds alternate the two
// editors; medians are printed. For the note editor also: how long the first draft after the
// paste then holds the window, reading the pasted lines for the draft as the editor page
// does when typing rests.
//   bench_note_paste [--rounds N] [--bytes N]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "EditorRun.h"
#include "NoteSamples.h"
#include "common/BenchStats.h"
#include "core/model/note/NoteDocument.h"
#include "core/model/note/NoteLineCache.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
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
    qsizetype bytes = 600 * 1024;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--bytes"))
            bytes = args[++i].toLongLong();
    }
    QString html;
    int characters = 0;
    {
        QTextDocument sample;
        if (!NoteDocument::read(bench::sampleRichText(bytes), sample).ok())
            return 1;
        html = sample.toHtml();
        characters = sample.characterCount();
    }
    std::printf("paste_html_bytes %lld\n", static_cast<long long>(html.toUtf8().size()));
    std::printf("load_average_start %.2f\n", bench::loadAverage());
    std::map<QString, std::vector<Figures>> pastes;
    std::vector<double> drafts;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const bool ours = (i + round) % 2 == 0;
            const QString name = ours ? QStringLiteral("note_editor") : QStringLiteral("qt_editor");
            const auto edit = bench::makeRichTextEditor(ours, "note_paste");
            edit->setPlainText(QStringLiteral("a small note\n"));
            NoteLineCache lines(edit->document());
            (void)lines.snapshot();
            edit->moveCursor(QTextCursor::End);
            auto *mime = new QMimeData;
            mime->setHtml(html);
            QGuiApplication::clipboard()->setMimeData(mime);
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            edit->paste();
            edit->viewport()->repaint();
            Figures paste;
            paste.call = clock.nsecsElapsed() / 1e6;
            // At least the pasted characters are there at the end.
            bench::watchUntilStill(edit.get(), characters, paste);
            pastes[name].push_back(paste);
            if (ours) {
                clock.restart();
                (void)lines.snapshot();
                drafts.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::fprintf(stderr, "note_paste: round %d %s done (%d characters)\n", round, qPrintable(name),
                         edit->document()->characterCount());
        }
    }
    std::printf("load_average_end %.2f\n", bench::loadAverage());
    for (const auto &[name, samples] : pastes) {
        std::vector<double> call, stall, settle;
        for (const Figures &f : samples) {
            call.push_back(f.call);
            stall.push_back(f.stall);
            settle.push_back(f.settle);
        }
        std::printf("paste_%s_call_median %.1f ms\npaste_%s_longest_stall_median %.1f ms\npaste_%s_settled_median %.1f ms\n",
                    qPrintable(name), bench::median(call), qPrintable(name), bench::median(stall), qPrintable(name),
                    bench::median(settle));
    }
    std::printf("paste_note_editor_first_draft_median %.1f ms\n", bench::median(drafts));
    return 0;
}
