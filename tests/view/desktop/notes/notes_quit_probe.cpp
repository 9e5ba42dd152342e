// The whole program, driven from inside: opens the stored note given on the command line
// in the editor of its kind (Markdown or rich text), edits it when asked ("edit"), types into a
// rich-text one at once as a user would ("type"), or leaves it as it is ("open"), then quits through the close confirmation as a user would. Exits with the program's own
// exit code; 5 when the note or the editor never showed.
#include "view/app/QuitConfirmation.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/components/NoteEditorMarkdownPage.h"
#include "view/desktop/notes/components/NoteEditorPage.h"
#include "view/desktop/notes/components/NoteRichTextEdit.h"
#include "view/desktop/term/editor/QsciHeaders.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

namespace {

bool drive(tavrix::StartUp &startUp, const QString &mode, const QString &noteId)
{
    using namespace tavrix;
    QWidget *home = startUp.app()->homePage();
    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
    if (!QTest::qWaitFor([home] { return home->findChild<NotesPage *>() != nullptr; }, 10000))
        return false;
    auto logic = ServiceContainer::instance().ensure<notes_page::NotesLogic>();
    std::shared_ptr<NoteModel> note;
    if (!QTest::qWaitFor([&] { return (note = logic->notesServiceLogic->getNoteById(noteId)) != nullptr; }, 10000))
        return false;
    logic->openEditor(note);
    if (note->type == NoteModel::RichText) {
        NoteEditorPage *editor = nullptr;
        if (!QTest::qWaitFor([&] { return (editor = home->findChild<NoteEditorPage *>()) != nullptr; }, 10000))
            return false;
        if (mode == QLatin1String("edit")) {
            editor->titleField()->setText(QStringLiteral("edited title"));
            QTextCursor(editor->editor()->document()).insertText(QStringLiteral("more "));
        } else if (mode == QLatin1String("type")) {
            editor->editor()->setFocus();
            QTest::keyClicks(editor->editor(), QStringLiteral("more "));
        }
    } else {
        NoteEditorMarkdownPage *editor = nullptr;
        if (!QTest::qWaitFor([&] { return (editor = home->findChild<NoteEditorMarkdownPage *>()) != nullptr; }, 10000))
            return false;
        if (mode == QLatin1String("edit")) {
            editor->titleField()->setText(QStringLiteral("edited title"));
            editor->sourceEditor()->setText(QStringLiteral("edited\nbody"));
        }
    }
    return tavrix::test::closeThroughConfirmation(home);
}

} // namespace

int main(int argc, char *argv[])
{
    tavrix::Application app(argc, argv);
    tavrix::Application::setApplicationName(QStringLiteral("Tavrix"));
    tavrix::Application::setOrganizationName(QStringLiteral("Tavrix"));
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString noteId = QString::fromLocal8Bit(argv[2]);
    tavrix::StartUp startUp;
    startUp.setMessenger([](const QString &text) { qWarning().noquote() << text; });
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(startUp.run(), qApp, [&](int code) {
            if (code != 0)
                QCoreApplication::exit(code);
            else if (!drive(startUp, mode, noteId))
                QCoreApplication::exit(5);
        });
    });
    return app.exec();
}
