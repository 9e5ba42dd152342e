// The program under the typing benchmark: the whole program, with one note stored before
// it starts, opened in the editor of its kind with the caret at its start. Once the
// editor (and the Markdown preview) have settled it prints
//   ready WINDOW EX EY EW EH PX PY PW PH
// (the window's X id, then the editor's and the preview's viewports in screen
// coordinates; the preview's are 0 for a rich-text note) and runs until it is killed.
//   bench_note_typing_subject md-small|md-big|rich-small|rich-big [--wrapped]
// Run it in a home folder of its own (the benchmark driver sees to that).

#include "NoteSamples.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "core/model/note/NoteModel.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/components/MarkdownPreview.h"
#include "view/desktop/notes/components/NoteEditorMarkdownPage.h"
#include "view/desktop/notes/components/NoteEditorPage.h"
#include "view/desktop/notes/components/NoteRichTextEdit.h"
#include "view/desktop/term/editor/QsciHeaders.h"

#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using namespace tavrix;

const QString NoteId = QStringLiteral("bench-note");

bool seed(const QString &kind)
{
    AdapterRegistry registry;
    if (!registerRecordAdapters(registry))
        return false;
    RecordStore store(RecordStoreHelper::dataFolder(), registry);
    auto box = QCoro::waitFor(store.openBox<NoteModel>(QStringLiteral("notes")));
    if (!box)
        return false;
    auto note = std::make_shared<NoteModel>();
    note->id = NoteId;
    note->title = kind;
    note->createdAt = note->updatedAt = QDateTime::currentDateTime();
    if (kind.startsWith(QLatin1String("md"))) {
        note->type = NoteModel::Markdown;
        note->content = note->plainText = bench::sampleMarkdown(kind == QLatin1String("md-big") ? 52325 : 30);
    } else {
        note->type = NoteModel::RichText;
        note->content = bench::sampleRichText(kind == QLatin1String("rich-big") ? 2 * 1024 * 1024 : 2500);
        note->plainText = QStringLiteral("bench");
    }
    std::fprintf(stderr, "subject: %s note of %lld bytes\n", qPrintable(kind), qlonglong(note->content.toUtf8().size()));
    return QCoro::waitFor(box->put(NoteId, note)).ok();
}

QRect onScreen(const QWidget *w)
{
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

// What the window's layout and the document's still do in the background ends before the first key.
void settle(QWidget *home)
{
    home->activateWindow();
    home->raise();
    QTest::qWait(2000);
}

// With --wrapped, keys wait until the source editor has wrapped every line: it does that
// in slices between events after a text is set, which a key arriving meanwhile waits for.
bool g_waitForWrap = false;

// Display lines of the source editor; it grows while lines are still being wrapped.
long displayLines(QsciScintilla *source)
{
    const unsigned long last = static_cast<unsigned long>(std::max(source->lines() - 1, 0));
    return source->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, last)
        + source->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, last);
}

void waitForWrap(QsciScintilla *source)
{
    QElapsedTimer waited;
    waited.start();
    long seen = displayLines(source);
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 1500 && waited.elapsed() < 600000) {
        QTest::qWait(100);
        const long now = displayLines(source);
        if (now != seen) {
            seen = now;
            still.restart();
        }
    }
    std::fprintf(stderr, "subject: %ld display lines settled after %.1f s\n", seen, waited.elapsed() / 1e3);
}

bool drive(StartUp &startUp)
{
    QWidget *home = startUp.app()->homePage();
    home->move(0, 0);
    home->resize(1400, 900);
    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
    if (!QTest::qWaitFor([home] { return home->findChild<NotesPage *>() != nullptr; }, 20000))
        return false;
    auto logic = ServiceContainer::instance().ensure<notes_page::NotesLogic>();
    std::shared_ptr<NoteModel> note;
    if (!QTest::qWaitFor([&] { return (note = logic->notesServiceLogic->getNoteById(NoteId)) != nullptr; }, 60000))
        return false;
    logic->openEditor(note);
    QRect editorRect;
    QRect previewRect;
    if (note->type == NoteModel::Markdown) {
        NoteEditorMarkdownPage *editor = nullptr;
        if (!QTest::qWaitFor([&] { return (editor = home->findChild<NoteEditorMarkdownPage *>()) != nullptr; }, 60000))
            return false;
        // A caret that blinks would change pixels by itself.
        editor->sourceEditor()->SendScintilla(QsciScintillaBase::SCI_SETCARETPERIOD, 0UL);
        editor->sourceEditor()->setFocus();
        if (!QTest::qWaitFor([&] { return !editor->preview()->isRendering(); }, 300000))
            return false;
        if (g_waitForWrap)
            waitForWrap(editor->sourceEditor());
        settle(home);
        editorRect = onScreen(editor->sourceEditor()->viewport());
        previewRect = onScreen(editor->preview()->viewport());
    } else {
        NoteEditorPage *editor = nullptr;
        if (!QTest::qWaitFor([&] { return (editor = home->findChild<NoteEditorPage *>()) != nullptr; }, 120000))
            return false;
        editor->editor()->setFocus();
        settle(home);
        editorRect = onScreen(editor->editor()->viewport());
    }
    std::printf("ready %llu %d %d %d %d %d %d %d %d\n", static_cast<unsigned long long>(home->winId()), editorRect.x(),
                editorRect.y(), editorRect.width(), editorRect.height(), previewRect.x(), previewRect.y(),
                previewRect.width(), previewRect.height());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    // A caret that blinks would change pixels by itself.
    QApplication::setCursorFlashTime(0);
    g_waitForWrap = argc > 2 && qstrcmp(argv[2], "--wrapped") == 0;
    if (argc < 2 || !seed(QString::fromLocal8Bit(argv[1])))
        return 2;
    tavrix::StartUp startUp;
    startUp.setMessenger([](const QString &text) { qWarning().noquote() << text; });
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(startUp.run(), qApp, [&](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
            else if (!drive(startUp))
                QCoreApplication::exit(5);
        });
    });
    return app.exec();
}
