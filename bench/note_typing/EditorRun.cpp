/*
 * Shows an editor for a timed run and, after an operation the caller has timed itself, measures
 * the work the event loop still does. Both kinds get the same margin and size, so their layouts
 * face equal conditions.
 */
#include "EditorRun.h"

#include "core/model/note/NoteDocument.h"
#include "view/desktop/notes/components/NoteRichTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

namespace tavrix::bench {

void watchUntilStill(QTextEdit *edit, int characters, EditorFigures &out)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer still;
    still.start();
    QElapsedTimer turn;
    turn.start();
    QSizeF size = edit->document()->documentLayout()->documentSize();
    double stall = 0;
    // The size can rest while text is still missing, so quiet alone does not end the wait; with
    // `characters` 0 it does.
    while ((still.elapsed() < 300 || edit->document()->characterCount() < characters) && total.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        stall = std::max(stall, turn.nsecsElapsed() / 1e6);
        turn.restart();
        const QSizeF now = edit->document()->documentLayout()->documentSize();
        if (now != size) {
            size = now;
            still.restart();
        }
    }
    out.stall = stall;
    // The quiet wait is taken off: a size that last changed at 900 ms ends the loop near 1200 and
    // gives about 900.
    out.settle = total.elapsed() - 300;
}

std::unique_ptr<QTextEdit> makeRichTextEditor(bool ours, const char *bench)
{
    std::unique_ptr<QTextEdit> edit;
    if (ours) {
        edit = std::make_unique<NoteRichTextEdit>();
    } else {
        edit = std::make_unique<QTextEdit>();
        edit->document()->documentLayout()->registerHandler(NoteDocument::EmbedObjectType, new NoteEmbedObject(edit.get()));
    }
    edit->document()->setDocumentMargin(16);
    edit->resize(1000, 800);
    edit->show();
    if (!QTest::qWaitForWindowExposed(edit.get()))
        std::fprintf(stderr, "%s: the editor was not shown\n", bench);
    return edit;
}

} // namespace tavrix::bench
