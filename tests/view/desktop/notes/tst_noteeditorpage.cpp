/*
 * Drives the notes page and its rich-text editor through a real window and checks the result in
 * three places: the live document, the draft held by NotesLogic, and the note read back from the
 * store. Most cases open a stored note through openStored(), act through toolbar buttons, keys or
 * the clipboard, and compare the content as JSON. Going back, navigating away and saving before a
 * quit are told apart, since they differ in what reaches the store. init() and cleanup() run round
 * each test and each data row, so m_window and m_index are valid in between. Checks on saving,
 * loading and joining wait with QTRY macros or signal spies, because that work can end after the
 * call that started it.
 */
#include "NotesWindow.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "core/model/note/NoteDocument.h"
#include "view/common/AppContext.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/notes/NotesGrid.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/components/NoteEditorPage.h"
#include "view/desktop/notes/components/NoteEditorToolbar.h"
#include "view/desktop/notes/components/NoteRichTextEdit.h"
#include "view/desktop/notes/components/NoteTextLayout.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QColorDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

// moc misreads raw string literals that hold JSON (quotes, "#"), so the bodies that
// hold them are hidden from it; it needs only the declarations.

using namespace tavrix;
using namespace tavrix::test;
using notes_page::NotesLogic;

// The rich-text note editor in the notes page, on a real store.
class TestNoteEditorPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Owns the window under test; m_index is a plain pointer to the index page, set together with
    // it by openNotesWindow() and valid until closeNotesWindow().
    std::unique_ptr<QWidget> m_window;
    IndexPage *m_index = nullptr;

    static std::shared_ptr<NotesLogic> logic() { return ServiceContainer::instance().ensure<NotesLogic>(); }
    static std::shared_ptr<NotesServiceLogic> notes() { return ServiceContainer::instance().ensure<NotesServiceLogic>(); }
    // Looks the note up through the fixture's box rather than the notes service, so a check sees
    // what was stored. The result is null while no note has that id, which tests use to wait for a
    // first save.
    std::shared_ptr<NoteModel> stored(const QString &id) { return m_fixture.box<NoteModel>(QStringLiteral("notes")).get(id); }

    // Null while another route is showing, so it also tells whether the notes page is the current
    // one.
    NotesPage *page() const { return qobject_cast<NotesPage *>(m_index->currentPage()); }
    NotesGridPage *grid() const { return page() ? page()->gridPage() : nullptr; }
    // Null unless the body of the notes page is the editor, so QTRY_VERIFY(editor()) waits for the
    // editor to open. Don't keep the pointer across back() or a navigation: the page can be
    // destroyed, and a later showing may have another one.
    NoteEditorPage *editor() const { return page() ? qobject_cast<NoteEditorPage *>(page()->body()) : nullptr; }
    // Needs an open editor: there is no null check on the way to the document.
    QTextDocument *document() const { return editor()->editor()->document(); }
    // Takes the short name, such as "bold"; trigger() below takes a whole object name, such as
    // "noteTool_header_2".
    QToolButton *tool(const char *name) const { return editor()->toolbar()->button(QString::fromLatin1(name)); }
    // Runs a menu entry's action directly, without opening the menu. A missing action fails the
    // test, but QVERIFY2 returns from this helper alone, so the calling test runs on.
    void trigger(const char *action) const
    {
        auto *a = editor()->toolbar()->findChild<QAction *>(QString::fromLatin1(action));
        QVERIFY2(a, action);
        a->trigger();
    }

    // Parsed documents compare by value, so the order of keys and the spacing don't matter. Text
    // that isn't JSON gives a null document, so two unreadable texts would compare equal.
    static QJsonDocument json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()); }
    // The editor's document written out whole, as the drafts kept line by line must give it.
    QString wholeDocument() const { return QString::fromUtf8(NoteDocument::write(*document())); }

    // Waits until the editor joins a draft on its other thread.
    bool waitForJoining() const
    {
        // Events have to be processed here, as the pause after typing that starts a joining is
        // counted by the event loop. The state is asked for again at the end, so running out of
        // the 30 seconds gives false instead of hanging.
        QElapsedTimer waited;
        waited.start();
        while (!editor()->joiningDraft() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return editor()->joiningDraft();
    }

    // A long note with formatted runs, headings and lists.
    static QString longNote(int lines)
    {
        // Builds the JSON by hand: each line is a plain run, a bold run and a newline that carries
        // the line's format. The pieces end in a comma, so the closing "end" line is needed to
        // make the array valid. The result has lines + 1 paragraphs, and paragraph number i reads
        // "line i bold".
        QString out = QStringLiteral("[");
        for (int i = 0; i < lines; ++i) {
            out += QStringLiteral(R"({"insert":"line %1 "},{"insert":"bold","attributes":{"bold":true}},)").arg(i);
            if (i % 9 == 0)
                out += QStringLiteral(R"({"insert":"\n","attributes":{"header":2}},)");
            else if (i % 4 == 0)
                out += QStringLiteral(R"({"insert":"\n","attributes":{"list":"bullet"}},)");
            else
                out += QStringLiteral(R"({"insert":"\n"},)");
        }
        out += QStringLiteral(R"({"insert":"end\n"}])");
        return out;
    }
    // What the editor itself would give as the note's content right now, parsed for comparing;
    // neither the draft nor the store is consulted.
    QJsonDocument contentNow() const { return json(editor()->content()); }

    void showNotes()
    {
        // The page is checked right after without a wait, so navigate() has to have switched the
        // page by the time it returns.
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
        QVERIFY(page());
    }

    // Stores a rich-text note with this content and opens it, returning once the editor exists. A
    // long note may still be going in at that point, so tests that need the whole text wait for
    // isOpening() to turn false or for loaded().
    void openStored(const QString &id, const QString &content)
    {
        auto note = makeNote(id, QStringLiteral("rich"), QStringLiteral("plain"));
        note->content = content;
        note->type = NoteModel::RichText;
        TVX_OK(notes()->addNote(note));
        showNotes();
        // The note is read back through the service, so the editor gets what the service holds
        // under this id.
        logic()->openEditor(notes()->getNoteById(id));
        QTRY_VERIFY(editor());
    }

    // Puts text into the editor and selects [from, to).
    void typeAndSelect(const QString &text, int from, int to)
    {
        // A new cursor stands at position 0, so the text goes in front of what is there: "new "
        // before "old" gives "new old". The positions count from the start of the document, and
        // from equal to to gives a caret without a selection.
        QTextCursor cursor(document());
        cursor.insertText(text);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor()->editor()->setTextCursor(cursor);
    }

    // Leaves by the back button and waits for the grid. The save may still be under way when this
    // returns, so callers wait for the stored note or its version.
    void back()
    {
        editor()->backButton()->click();
        QTRY_VERIFY(grid());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, before any window exists; the route has to be registered before showNotes()
        // can navigate to "/note".
        QVERIFY(LogicTestFixture::prepareProcess());
        NotesPage::registerRoute();
    }

    void init() { openNotesWindow(m_fixture, m_window, m_index, 1100); }
    void cleanup() { closeNotesWindow(m_fixture, m_window, m_index); }

    // A new note is stored on going back even though nothing was typed. It starts at version 0,
    // whereas leaving a note that is already stored raises its version.
    void newNoteSavedAtOnce()
    {
#ifndef Q_MOC_RUN
        showNotes();
        NotesGridView *view = grid()->grid();
        // The card has no rectangle until the grid has been laid out; clicking earlier would land
        // on nothing. Card 0 is the one that offers a new note, and stored notes come after it.
        QTRY_VERIFY(!view->cardRect(0).isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cardRect(0).topLeft() + QPoint(20, 20));
        QPushButton *entry = nullptr;
        // The entry appears some time after the click, so it is searched for until it is found;
        // the assignment inside the macro keeps the last result for the click below.
        QTRY_VERIFY((entry = m_window->findChild<QPushButton *>(QStringLiteral("newRichTextNoteEntry"))) != nullptr);
        entry->click();
        QTRY_VERIFY(editor());
        // Never saved: one empty line, editable.
        QVERIFY(!editor()->isReadOnly());
        QCOMPARE(document()->blockCount(), 1);
        QCOMPARE(document()->toPlainText(), QString());
        QCOMPARE(editor()->titleField()->text(), QStringLiteral("新建笔记"));
        // Taken while the editor is open and the note is current, since the stored note can be
        // looked up by nothing else after going back.
        const QString id = logic()->state->currentNote.value()->id;
        back();
        QTRY_VERIFY(stored(id));
        // Even an empty note holds one newline, both in its content and in its plain text.
        QCOMPARE(stored(id)->content, QStringLiteral(R"([{"insert":"\n"}])"));
        QCOMPARE(stored(id)->plainText, QStringLiteral("\n"));
        QCOMPARE(stored(id)->title, QStringLiteral("新建笔记"));
        QCOMPARE(stored(id)->type, NoteModel::RichText);
        QCOMPARE(stored(id)->version, qint64(0));
#endif
    }

    // Leaving without an edit still counts as a save: the version goes from 0 to 1 and the time
    // moves on. The content has an attribute and an image that the toolbar has no button for, to
    // show that what the editor can't produce still survives being read and written.
    void backRaisesTheVersionAndKeepsTheContent()
    {
#ifndef Q_MOC_RUN
        const QString content = QStringLiteral(R"([{"insert":"hi","attributes":{"mention":{"id":7}}},{"insert":{"image":"p.png"}},{"insert":"\n","attributes":{"header":1}}])");
        openStored(QStringLiteral("r1"), content);
        const QDateTime before = stored(QStringLiteral("r1"))->updatedAt;
        back();
        QTRY_COMPARE(stored(QStringLiteral("r1"))->version, qint64(1));
        QCOMPARE(json(stored(QStringLiteral("r1"))->content), json(content));
        // The image takes one place in the plain text, as the object replacement character U+FFFC,
        // so the text is "hi", that character and a newline.
        QCOMPARE(stored(QStringLiteral("r1"))->plainText, QStringLiteral("hi") + QChar(0xFFFC) + QStringLiteral("\n"));
        QVERIFY(stored(QStringLiteral("r1"))->updatedAt > before);
#endif
    }

    // Contents that can't be taken as a note: an empty array, operations other than an insert, an
    // operation with no members, text that isn't JSON, and a JSON object where an array is
    // expected.
    void unreadableOpensReadOnly_data()
    {
#ifndef Q_MOC_RUN
        QTest::addColumn<QString>("content");
        QTest::newRow("empty array") << QStringLiteral("[]");
        QTest::newRow("delete") << QStringLiteral(R"([{"insert":"a\n"},{"delete":1}])");
        QTest::newRow("retain") << QStringLiteral(R"([{"retain":1}])");
        QTest::newRow("object without members") << QStringLiteral("[{}]");
        QTest::newRow("not JSON") << QStringLiteral("<p>old html</p>");
        QTest::newRow("JSON object") << QStringLiteral(R"({"ops":[{"insert":"a\n"}]})");
        // Long enough to be read on another thread.
        QTest::newRow("long, not JSON") << QStringLiteral("<p>%1</p>").arg(QString(300000, QLatin1Char('x')));
        // Taking off the last character removes the closing bracket, so one more operation can be
        // appended and the array closed again. The JSON stays valid, and it is the final operation
        // that makes the note unreadable.
        QTest::newRow("long, delete") << longNote(6000).chopped(1) + QStringLiteral(R"(,{"delete":1}])");
#endif
    }

    // An unreadable note must be shown as its raw text with all ways of editing closed, and
    // leaving it must not write it back.
    void unreadableOpensReadOnly()
    {
        QFETCH(QString, content);
        openStored(QStringLiteral("bad"), content);
        // The long rows get their verdict from another thread, so the read-only state can be
        // checked once opening has ended; for short rows the condition may hold at once.
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->editor()->isOpening(), 30000);
        QVERIFY(editor()->isReadOnly());
        QVERIFY(editor()->editor()->isReadOnly());
        QVERIFY(editor()->titleField()->isReadOnly());
        QVERIFY(!editor()->toolbar()->isEnabled());
        QVERIFY(editor()->findChild<QLabel *>(QStringLiteral("noteReadOnlyNotice"))->isVisible());
        // What is stored can still be read.
        QCOMPARE(document()->toPlainText(), content);
        back();
        // Whatever leaving queued has run by now; the stored note is as it was.
        QVERIFY(passLoopTurns());
        // Version 0 shows that no save took place; an equal content alone would not rule out a
        // save that wrote the same text again.
        QCOMPARE(stored(QStringLiteral("bad"))->content, content);
        QCOMPARE(stored(QStringLiteral("bad"))->version, qint64(0));
        QVERIFY(!logic()->state->editorOpen.value());
    }

    // Left, or quit, before the reading of a long note says it is unreadable: nothing is
    // written, not even a title typed meanwhile.
    void longUnreadableLeftAtOnceIsNotWritten_data()
    {
        // One column chooses the way out: by the back button, or by the save that runs before the
        // application quits.
        QTest::addColumn<bool>("quit");
        QTest::newRow("leaving") << false;
        QTest::newRow("quitting") << true;
    }

    void longUnreadableLeftAtOnceIsNotWritten()
    {
#ifndef Q_MOC_RUN
        QFETCH(bool, quit);
        const QString id = QStringLiteral("bad");
        // Read to its end before the operation no note holds shows.
        const QString content = longNote(40000).chopped(1) + QStringLiteral(R"(,{"delete":1}])");
        openStored(id, content);
        const QString title = stored(id)->title;
        // A changed title would be a reason to save a readable note, which makes this the harder
        // case: it too must be held back.
        editor()->titleField()->setText(QStringLiteral("改过的标题"));
        if (quit) {
            // The call has to succeed although nothing may be written. The editor is checked for
            // read-only right after it with no wait, so the verdict of the reading has to be in by
            // the time it returns.
            TVX_OK(logic()->saveOpenEditorBeforeQuit());
            QVERIFY(editor()->isReadOnly());
        } else {
            editor()->backButton()->click();
            QTRY_VERIFY(grid());
            // Lets anything that leaving has queued run first; otherwise the checks below could
            // pass before a late write.
            QVERIFY(passLoopTurns());
        }
        QCOMPARE(stored(id)->version, qint64(0));
        QCOMPARE(stored(id)->title, title);
        QCOMPARE(stored(id)->content, content);
#endif
    }

    // Pins both the order of the buttons and their wrapping on a narrow page.
    void toolbarOrder()
    {
        openStored(QStringLiteral("o"), QString());
        QStringList names;
        // Object names start with "noteTool_"; cutting that off leaves the short names that tool()
        // takes.
        for (const QToolButton *b : editor()->toolbar()->buttons())
            names << b->objectName().mid(QStringLiteral("noteTool_").size());
        QCOMPARE(names, (QStringList{"undo", "redo", "size", "bold", "italic", "underline", "strike", "code", "subscript",
                                     "superscript", "color", "background", "clear", "header", "orderedList", "bulletList",
                                     "checkList", "codeBlock", "quote", "indentMore", "indentLess", "link", "search", "cut",
                                     "copy", "paste"}));
        // Rows wrap, centred, when the page is narrow; every button stays inside.
        m_window->resize(420, 700);
        const auto buttons = editor()->toolbar()->buttons();
        // A last button lower than the first means there is more than one row. The same check is
        // made again after some turns of the event loop, so a wrapped state that is undone by a
        // later layout doesn't pass.
        QTRY_VERIFY_WITH_TIMEOUT(buttons.back()->geometry().top() > buttons.front()->geometry().top(), 30000);
        QVERIFY(passLoopTurns());
        QVERIFY(buttons.back()->geometry().top() > buttons.front()->geometry().top());
        for (const QToolButton *b : buttons)
            QVERIFY(editor()->toolbar()->rect().contains(b->geometry()));
    }

    void boldOnASelection()
    {
#ifndef Q_MOC_RUN
        // The selection [0, 1) covers the "a". It stays in place after the first click, so the
        // second click works on the same letter and takes the bold off again. The neighbouring
        // runs then have equal formats and are written as one insert.
        openStored(QStringLiteral("b"), QString());
        typeAndSelect(QStringLiteral("ab"), 0, 1);
        tool("bold")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])")));
        QVERIFY(tool("bold")->isChecked());
        tool("bold")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"ab\n"}])")));
#endif
    }

    void headerTwoThenNormal()
    {
#ifndef Q_MOC_RUN
        // With 2 and 2 there is a caret inside the word and no selection. A heading belongs to the
        // line, so it is written on the newline and not on "Title", and choosing level 0 removes
        // the attribute rather than writing a zero.
        openStored(QStringLiteral("h"), QString());
        typeAndSelect(QStringLiteral("Title"), 2, 2);
        trigger("noteTool_header_2");
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":2}}])")));
        trigger("noteTool_header_0");
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"Title\n"}])")));
#endif
    }

    void linkThroughItsDialog()
    {
#ifndef Q_MOC_RUN
        openStored(QStringLiteral("l"), QString());
        // Positions 4 to 8 are "docs" in "see docs", so the link has to leave "see " as a run of
        // its own.
        typeAndSelect(QStringLiteral("see docs"), 4, 8);
        tool("link")->click();
        QLineEdit *field = nullptr;
        // The click returns with the dialog open rather than blocking, so the test itself finds
        // the field among the window's children and confirms.
        QTRY_VERIFY((field = m_window->findChild<QLineEdit *>(QStringLiteral("noteLinkField"))) != nullptr);
        field->setText(QStringLiteral("https://127.0.0.1/docs"));
        m_window->findChild<QPushButton *>(QStringLiteral("noteLinkConfirm"))->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"see "},{"insert":"docs","attributes":{"link":"https://127.0.0.1/docs"}},{"insert":"\n"}])")));
#endif
    }

    void colourIsUpperCaseArgb_data()
    {
        // The first column is the toolbar button to press, the second the attribute expected in
        // the content.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << QStringLiteral("color") << QStringLiteral("color");
        QTest::newRow("background") << QStringLiteral("background") << QStringLiteral("background");
    }

    void colourIsUpperCaseArgb()
    {
#ifndef Q_MOC_RUN
        QFETCH(QString, button);
        QFETCH(QString, name);
        openStored(QStringLiteral("c"), QString());
        typeAndSelect(QStringLiteral("xy"), 0, 1);
        editor()->toolbar()->button(button)->click();
        QColorDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = editor()->toolbar()->colorDialog()) != nullptr);
        // Alpha is the last argument of QColor but comes first in the written text: red AB, green
        // CD, blue EF and alpha 80 give "#80ABCDEF". An alpha below 255 is used so that a lost
        // alpha would show.
        dialog->setCurrentColor(QColor(0xab, 0xcd, 0xef, 0x80));
        dialog->accept();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"x","attributes":{"%1":"#80ABCDEF"}},{"insert":"y\n"}])").arg(name)));
#endif
    }

    // Seven steps in stop at 5, and four steps out from there give 1, so the extra two presses
    // were not remembered. One more step out drops the attribute altogether instead of writing an
    // indent of 0.
    void indentStopsAtFiveAndLeavesFromOne()
    {
#ifndef Q_MOC_RUN
        openStored(QStringLiteral("i"), QString());
        typeAndSelect(QStringLiteral("deep"), 0, 0);
        for (int i = 0; i < 7; ++i)
            tool("indentMore")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"deep"},{"insert":"\n","attributes":{"indent":5}}])")));
        for (int i = 0; i < 4; ++i)
            tool("indentLess")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"deep"},{"insert":"\n","attributes":{"indent":1}}])")));
        tool("indentLess")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"deep\n"}])")));
#endif
    }

    void listsToggleAndNest()
    {
#ifndef Q_MOC_RUN
        openStored(QStringLiteral("li"), QString());
        // The newline in the inserted text starts a second paragraph, so positions 0 to 3 cover
        // both lines and the list button acts on each.
        typeAndSelect(QStringLiteral("a\nb"), 0, 3);
        tool("orderedList")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}}])")));
        // Both lines must belong to one QTextList; two lists of one item would give the same JSON,
        // but the numbering would start again at the second line.
        QCOMPARE(document()->findBlockByNumber(0).textList(), document()->findBlockByNumber(1).textList());
        // Another list button on a list changes its kind; the same button pressed again takes the
        // lines out of the list.
        tool("checkList")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"unchecked"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"unchecked"}}])")));
        tool("checkList")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"a\nb\n"}])")));
#endif
    }

    // Pastes HTML full of things a note doesn't hold, such as a font family, a point size, a
    // table, a cell background and a local image, and checks what is left of it.
    void htmlPasteKeepsOnlyListFormats()
    {
        openStored(QStringLiteral("p"), QString());
        auto *mime = new QMimeData;
        mime->setHtml(QStringLiteral("<p><span style=\"font-family:'Courier New'; font-size:30pt\">x</span><b>y</b></p>"
                                     "<table border=\"1\"><tr><td>c1</td><td style=\"background:#ff0\">c2</td></tr></table>"
                                     "<p><img src=\"file:///etc/passwd\">z</p>"));
        // The plain-text version differs from the HTML on purpose: pasted from it, the cells would
        // be parted by spaces and the "y" would not be bold, so the checks below show that the
        // HTML was used.
        mime->setText(QStringLiteral("xy c1 c2 z"));
        // The clipboard takes ownership of the mime data, so it isn't deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        editor()->editor()->setFocus();
        tool("paste")->click();
        const QJsonArray ops = contentNow().array();
        static const QStringList allowed{"bold", "italic", "underline", "strike", "code", "script", "size", "color",
                                         "background", "link", "header", "list", "code-block", "blockquote", "indent"};
        QString text;
        for (const QJsonValue &op : ops) {
            // An embedded image would be an insert holding an object instead of a string, so this
            // also shows that none came through.
            QVERIFY(op.toObject().value(QStringLiteral("insert")).isString());
            text += op.toObject().value(QStringLiteral("insert")).toString();
            const QJsonObject attributes = op.toObject().value(QStringLiteral("attributes")).toObject();
            for (auto it = attributes.begin(); it != attributes.end(); ++it)
                QVERIFY2(allowed.contains(it.key()), qPrintable(it.key()));
        }
        // The table is gone but its cells keep their text, each on a line of its own, and the
        // paragraph with the image keeps just its "z".
        QCOMPARE(text, QStringLiteral("xy\nc1\nc2\nz\n"));
        // The "x" had a font family and a size in points; both are dropped, so its operation has
        // no attributes at all. The bold of "y" is kept.
        QCOMPARE(ops.at(0).toObject(), QJsonObject({{"insert", "x"}}));
        QCOMPARE(ops.at(1).toObject().value(QStringLiteral("attributes")).toObject(), QJsonObject({{"bold", true}}));
    }

    // Copying inside the editor must not lose what HTML can't carry, here an attribute the toolbar
    // doesn't know and a video.
    void copyAndPasteWithinKeepsEverything()
    {
#ifndef Q_MOC_RUN
        const QString content = QStringLiteral(R"([{"insert":"k","attributes":{"code":true,"size":"huge","mention":"x"}},{"insert":{"video":"v"}},{"insert":"\n","attributes":{"blockquote":true}}])");
        openStored(QStringLiteral("cp"), content);
        // Selecting everything doesn't take in the newline that ends the last paragraph. Pasted at
        // the end, the run and the video therefore follow on the same line, and there is still one
        // newline with its quote format.
        editor()->editor()->selectAll();
        tool("copy")->click();
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        editor()->editor()->setTextCursor(end);
        tool("paste")->click();
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"k","attributes":{"code":true,"size":"huge","mention":"x"}},{"insert":{"video":"v"}},{"insert":"k","attributes":{"code":true,"size":"huge","mention":"x"}},{"insert":{"video":"v"}},{"insert":"\n","attributes":{"blockquote":true}}])")));
#endif
    }

    // The stored plain text keeps its leading spaces and line break, while the card shows a
    // trimmed form with the lines joined by a space.
    void twoLinesOnTheCard()
    {
        showNotes();
        logic()->openEditor(logic()->createNewNote(NoteModel::RichText));
        QTRY_VERIFY(editor());
        const QString id = logic()->state->currentNote.value()->id;
        QTextCursor(document()).insertText(QStringLiteral("  line1\nline2"));
        back();
        QTRY_VERIFY(stored(id));
        QCOMPARE(stored(id)->plainText, QStringLiteral("  line1\nline2\n"));
        // One row is the card for a new note and the other the note itself, which is why the text
        // is read from row 1.
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        QCOMPARE(grid()->grid()->model()->index(1, 0).data(NotesGridModel::TextRole).toString(), QStringLiteral("line1 line2"));
    }

    // Leaving the page keeps what was typed for the next showing; nothing is stored.
    void leavingKeepsTheTypedDocument()
    {
#ifndef Q_MOC_RUN
        // The note is at version 0 with "old" in the store; from here on the store, the draft and
        // the document may differ.
        openStored(QStringLiteral("d"), QStringLiteral(R"([{"insert":"old\n"}])"));
        typeAndSelect(QStringLiteral("new "), 0, 0);
        editor()->titleField()->setText(QStringLiteral("草稿"));
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        // page() is null because the current page is no longer a notes page. The editor goes with
        // it, so the typed text has to come back from the draft.
        QVERIFY(!page());
        QVERIFY(passLoopTurns());
        QCOMPARE(stored(QStringLiteral("d"))->content, QStringLiteral(R"([{"insert":"old\n"}])"));
        showNotes();
        QTRY_VERIFY(editor());
        QCOMPARE(document()->toPlainText(), QStringLiteral("new old"));
        QCOMPARE(editor()->titleField()->text(), QStringLiteral("草稿"));
        // The draft must still know that it differs from the stored note, even though it has been
        // put into a fresh editor.
        QVERIFY(logic()->state->draft->hasChanges());
        back();
        QTRY_COMPARE(stored(QStringLiteral("d"))->content, QStringLiteral(R"([{"insert":"new old\n"}])"));
#endif
    }

    // Typing leaves the draft alone until it rests; then, and when the page is left right
    // after a key, the draft is the editor's document and its plain text.
    void draftFollowsAfterAPauseAndOnLeaving()
    {
#ifndef Q_MOC_RUN
        openStored(QStringLiteral("p"), QStringLiteral(R"([{"insert":"old\n"}])"));
        NoteRichTextEdit *edit = editor()->editor();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("abc"));
        // Compared at once, before the pause after the last key is over, so the draft has to be
        // the old content still.
        QCOMPARE(logic()->state->draft->content, QStringLiteral(R"([{"insert":"old\n"}])"));
        QTRY_COMPARE(logic()->state->draft->content, wholeDocument());
        QCOMPARE(logic()->state->draft->content, QStringLiteral(R"([{"insert":"abcold\n"}])"));
        QCOMPARE(logic()->state->draft->plainText, QStringLiteral("abcold\n"));

        QTest::keyClicks(edit, QStringLiteral("de"));
        // Both texts are taken before navigating, since the document is destroyed along with the
        // page.
        const QString typed = wholeDocument();
        const QString typedText = NoteDocument::plainText(*document());
        const QPointer<NoteEditorPage> leaving = editor();
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        // The pointer turns null when the page is destroyed. The draft is compared without a
        // further wait, so the page has to hand over the last keys before it is gone.
        QTRY_VERIFY(leaving.isNull());
        QCOMPARE(logic()->state->draft->content, typed);
        QCOMPARE(logic()->state->draft->content, QStringLiteral(R"([{"insert":"abcdeold\n"}])"));
        QCOMPARE(logic()->state->draft->plainText, typedText);
        showNotes();
        QTRY_VERIFY(editor());
        QCOMPARE(editor()->content(), typed);
#endif
    }

    // In a long note, the draft after each pause is the whole document as the writer reads
    // it, after typing, formatting across lines, lists, new lines and undo; a joining still
    // under way when the draft is asked for at once, or when the page is left, never puts
    // back what it took before the later keys.
    void longNoteDraftsFollowEveryEdit()
    {
#ifndef Q_MOC_RUN
        openStored(QStringLiteral("long"), longNote(6000));
        NoteRichTextEdit *edit = editor()->editor();
        edit->setFocus();
        // The document is written out whole and compared with the draft, which the editor puts
        // together from lines it keeps. A failed macro inside the lambda returns from the lambda
        // alone, hence the currentTestFailed() check after each use.
        const auto draftIsTheDocument = [this] {
            QTRY_COMPARE_WITH_TIMEOUT(logic()->state->draft->content, wholeDocument(), 30000);
            QCOMPARE(logic()->state->draft->plainText, NoteDocument::plainText(*document()));
        };
        QTest::keyClicks(edit, QStringLiteral("typed "));
        draftIsTheDocument();
        if (QTest::currentTestFailed())
            return;

        QTextCursor across(document());
        across.setPosition(document()->findBlockByNumber(10).position() + 3);
        across.setPosition(document()->findBlockByNumber(14).position() + 2, QTextCursor::KeepAnchor);
        edit->setTextCursor(across);
        tool("italic")->click();
        draftIsTheDocument();
        if (QTest::currentTestFailed())
            return;

        edit->setTextCursor(QTextCursor(document()->findBlockByNumber(3000)));
        tool("orderedList")->click();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("in the list"));
        draftIsTheDocument();
        if (QTest::currentTestFailed())
            return;

        // Undo changes the document without a key being typed into it; lines kept from before must
        // not be used for the draft after that.
        edit->undo();
        edit->undo();
        draftIsTheDocument();
        if (QTest::currentTestFailed())
            return;

        // Asked for while a joining is under way: the draft is what is typed now, and the
        // joining's older result is dropped when it ends.
        QTest::keyClicks(edit, QStringLiteral("a"));
        QVERIFY(waitForJoining());
        // Set up once the joining is under way and before the next key, so the signal waited for
        // below is the end of that older joining.
        QSignalSpy joined(editor(), &NoteEditorPage::draftJoined);
        QTest::keyClicks(edit, QStringLiteral("b"));
        // Writes the draft now instead of after the pause; the comparison below follows without a
        // wait, so the call can't leave the work to the other thread.
        logic()->writePendingDraft();
        const QString typed = wholeDocument();
        QCOMPARE(logic()->state->draft->content, typed);
        // The signal comes even when the result is dropped. Waiting for it matters: before it, the
        // older text had no chance to overwrite the draft.
        QVERIFY(joined.wait(30000));
        QCOMPARE(logic()->state->draft->content, typed);
        QCOMPARE(logic()->state->draft->plainText, NoteDocument::plainText(*document()));

        // Left while a joining is under way.
        QTest::keyClicks(edit, QStringLiteral("c"));
        QVERIFY(waitForJoining());
        QTest::keyClicks(edit, QStringLiteral("d"));
        const QString left = wholeDocument();
        const QPointer<NoteEditorPage> leaving = editor();
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QTRY_VERIFY(leaving.isNull());
        QCOMPARE(logic()->state->draft->content, left);
        showNotes();
        QTRY_VERIFY(editor());
        // The reopened editor gives back the same content, with both late keys in it, and going
        // back stores exactly that text.
        QCOMPARE(editor()->content(), left);
        back();
        QTRY_COMPARE(stored(QStringLiteral("long"))->content, left);
#endif
    }

    void longNoteOpensByParts_data()
    {
        // The value is matched by its start and its end further down: "key quit" runs the key
        // branch and then the quit branch, while an empty value lets the note fill undisturbed.
        QTest::addColumn<QString>("then");
        QTest::newRow("left to fill") << QString();
        QTest::newRow("a key at once") << QStringLiteral("key");
        QTest::newRow("undo at once") << QStringLiteral("undo");
        QTest::newRow("a toolbar button at once") << QStringLiteral("button");
        QTest::newRow("a toolbar menu at once") << QStringLiteral("menu");
        QTest::newRow("a modifier alone at once") << QStringLiteral("shift");
        QTest::newRow("leaving at once") << QStringLiteral("leave");
        QTest::newRow("quitting at once") << QStringLiteral("quit");
        QTest::newRow("a key, then quitting at once") << QStringLiteral("key quit");
    }

    // A long note opens without holding the window: the open comes back before its text is
    // in, which goes in over many turns of the event loop. It is the note's starting text
    // (nothing to undo, no change, the caret at its start), and whatever comes meanwhile
    // (a key, undo, a button, leaving, quitting) finds the whole note, never a part of it.
    void longNoteOpensByParts()
    {
#ifndef Q_MOC_RUN
        QFETCH(QString, then);
        const QString id = QStringLiteral("opening");
        const QString content = longNote(12000);
        // Guards the premise of the test: the note has to be over the editor's own limit for large
        // text, or opening it by parts would not be put to the test.
        QVERIFY(content.size() > NoteRichTextEdit::LargePasteBytes);
        // A second document, filled in one go, gives the expected texts: the whole note, its plain
        // text, and the note with a "Z" typed at the very start, where the caret of a freshly
        // opened note stands.
        QTextDocument direct;
        direct.setDefaultFont(QApplication::font());
        QVERIFY(NoteDocument::read(content, direct).ok());
        const QString whole = QString::fromUtf8(NoteDocument::write(direct));
        const QString wholeText = NoteDocument::plainText(direct);
        QTextCursor(&direct).insertText(QStringLiteral("Z"));
        const QString typed = QString::fromUtf8(NoteDocument::write(direct));

        openStored(id, content);
        NoteRichTextEdit *edit = editor()->editor();
        // The parts that went in with a turn of the event loop before them.
        int turns = 0;
        // The turn in which the last part was seen. Several changes within one turn count once, so
        // three changes in one turn and one in the next give partsAfterTurns = 2.
        int seenTurns = 0;
        int partsAfterTurns = 0;
        QTimer turn;
        // A timer with no interval fires each time the event loop comes round, which makes it a
        // counter of turns.
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, this, [&turns] { ++turns; });
        turn.start();
        connect(document(), &QTextDocument::contentsChange, this, [&] {
            if (turns != seenTurns) {
                seenTurns = turns;
                ++partsAfterTurns;
            }
        });
        QSignalSpy opened(edit, &NoteRichTextEdit::opened);
        QSignalSpy loaded(editor(), &NoteEditorPage::loaded);
        // The note is still going in although openStored() has returned, and this must not be
        // reported as a paste.
        QVERIFY(edit->isOpening());
        QVERIFY(!edit->isPasting());
        edit->setFocus();

        if (then.startsWith(QLatin1String("key"))) {
            // The key has to bring in the rest of the note before it is handled, within the same
            // call: the checks below follow without a wait.
            QTest::keyClicks(edit, QStringLiteral("Z"));
            QVERIFY(!edit->isOpening());
            QCOMPARE(opened.count(), 1);
            QCOMPARE(wholeDocument(), typed);
            QVERIFY(document()->isModified());
            // Undo takes the key back, not the note.
            edit->undo();
            QCOMPARE(wholeDocument(), whole);
            // After the key is undone nothing is left to undo, so putting the note in has left no
            // step in the undo history.
            QVERIFY(!document()->isUndoAvailable());
            edit->redo();
            QCOMPARE(wholeDocument(), typed);
        } else if (then == QLatin1String("undo")) {
            // Undo with nothing typed must complete the note and then find nothing to take back.
            QTest::keySequence(edit, QKeySequence::Undo);
            QVERIFY(!edit->isOpening());
            QCOMPARE(wholeDocument(), whole);
        } else if (then == QLatin1String("button")) {
            // Bold with nothing selected: the note is all in, the typing turns bold.
            tool("bold")->click();
            QVERIFY(!edit->isOpening());
            QVERIFY(tool("bold")->isChecked());
            QCOMPARE(wholeDocument(), whole);
        } else if (then == QLatin1String("shift")) {
            // Shift alone edits nothing: the note goes on going in by parts.
            QTest::keyClick(edit, Qt::Key_Shift);
            QVERIFY(edit->isOpening());
        } else if (then == QLatin1String("menu")) {
            // A menu button's choice is made before its press reaches anyone else.
            QMenu *menu = tool("header")->menu();
            // showMenu() runs an event loop of its own and returns when the menu closes, so the
            // choice has to be queued beforehand. Without the close() the test would stay in that
            // loop.
            QTimer::singleShot(0, menu, [menu] {
                menu->findChild<QAction *>(QStringLiteral("noteTool_header_1"))->trigger();
                menu->close();
            });
            tool("header")->showMenu();
            QVERIFY(!edit->isOpening());
            // The first line was a level 2 heading and becomes level 1: its text is the same, but
            // the content differs from the whole note.
            QCOMPARE(document()->firstBlock().text(), QStringLiteral("line 0 bold"));
            QVERIFY(wholeDocument() != whole);
            QVERIFY(document()->isModified());
            // The choice is one undo step of its own, on the whole note.
            edit->undo();
            QCOMPARE(wholeDocument(), whole);
        }

        if (then.endsWith(QLatin1String("leave"))) {
            editor()->titleField()->setText(QStringLiteral("改过的标题"));
            back();
            QTRY_VERIFY_WITH_TIMEOUT(stored(id)->version == 1, 30000);
            // The text is compared as a string and not as JSON: a note whose text wasn't touched
            // is stored exactly as it was, although the new title is saved.
            QCOMPARE(stored(id)->content, content);
            QCOMPARE(stored(id)->title, QStringLiteral("改过的标题"));
            return;
        }
        if (then.endsWith(QLatin1String("quit"))) {
            editor()->titleField()->setText(QStringLiteral("改过的标题"));
            // Saves within the call, as the application may be gone right after it; so the stored
            // note is compared without waiting.
            TVX_OK(logic()->saveOpenEditorBeforeQuit());
            QCOMPARE(stored(id)->title, QStringLiteral("改过的标题"));
            // With a key typed the content is a newly written one, so it is compared by its JSON;
            // without one the stored string must be unchanged.
            if (then.startsWith(QLatin1String("key")))
                QCOMPARE(json(stored(id)->content), json(typed));
            else
                QCOMPARE(stored(id)->content, content);
            back();
            // The save before the quit took the version to 1, and leaving the editor afterwards
            // raises it once more.
            QTRY_VERIFY_WITH_TIMEOUT(stored(id)->version == 2, 30000);
            return;
        }

        // The rows that neither leave nor quit go on from here. Except after Shift alone or with
        // no action, the note is already in and this passes at once.
        QTRY_VERIFY_WITH_TIMEOUT(!edit->isOpening(), 30000);
        QCOMPARE(opened.count(), 1);
        QVERIFY(loaded.wait(30000) || loaded.count() == 1);
        if (then.isEmpty()) {
            // More than five parts after separate turns shows that the window could handle events
            // while the note went in; text put in at one go would count at most once.
            QVERIFY2(partsAfterTurns > 5, qPrintable(QString::number(partsAfterTurns)));
            QCOMPARE(wholeDocument(), whole);
            QCOMPARE(edit->textCursor().position(), 0);
            QVERIFY(!document()->isModified());
            QVERIFY(!document()->isUndoAvailable());
            QVERIFY(!logic()->state->draft->hasChanges());
            QCOMPARE(logic()->state->draft->content, whole);
            QCOMPARE(logic()->state->draft->plainText, wholeText);
            // Every line read ahead: the first draft after a key reads only its own line.
            QCOMPARE(editor()->content(), whole);
            // An undo on the untouched note must do nothing. The "Z" typed next makes this row end
            // with the same text as the row that typed at once.
            edit->undo();
            QCOMPARE(wholeDocument(), whole);
            QTest::keyClicks(edit, QStringLiteral("Z"));
        }
        // The undo, button and Shift rows typed no letter, and the menu row took its heading back,
        // so these four end with the note as it was opened.
        const bool keyed = then.isEmpty() || then == QLatin1String("key");
        QCOMPARE(wholeDocument(), keyed ? typed : whole);
        QTRY_COMPARE_WITH_TIMEOUT(logic()->state->draft->content, wholeDocument(), 30000);
        const QString left = wholeDocument();
        back();
        QTRY_VERIFY_WITH_TIMEOUT(stored(id)->version == 1, 30000);
        QCOMPARE(stored(id)->content, left);
#endif
    }

    // Leaving a long note takes its document apart on another thread once the page is gone,
    // its layout's timer, running at that moment, with it; the note is saved as it was.
    void aLongNoteIsTakenApartOnAnotherThread()
    {
#ifndef Q_MOC_RUN
        // Qt warns when a timer is stopped, or an object is used, from a thread that isn't its
        // own. Such a warning fails the test, even if the note itself is saved correctly.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Tt]imer|thread")));
        const QString id = QStringLiteral("apart");
        openStored(id, longNote(12000));
        QSignalSpy loaded(editor(), &NoteEditorPage::loaded);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() == 1, 30000);
        QTextDocument *doc = document();
        // A child of the document, so that it goes where the document goes.
        struct Witness : QObject {
            // Tells on which thread it is destroyed. The document deletes its children in its own
            // destructor, so that is the thread the document is destroyed on.
            Witness(QObject *parent, std::atomic<QThread *> *where)
                : QObject(parent)
                , where(where)
            {
            }
            ~Witness() override { where->store(QThread::currentThread()); }
            std::atomic<QThread *> *where;
        };
        // Written by the thread that deletes the document and polled by the test's thread, hence
        // atomic. It stays null until the document is gone.
        std::atomic<QThread *> where{nullptr};
        new Witness(doc, &where);
        // A new width lays every line out again, in slices that are still to come.
        editor()->editor()->resize(editor()->editor()->width() - 120, editor()->editor()->height());
        auto *layout = qobject_cast<NoteTextLayout *>(doc->documentLayout());
        QVERIFY(layout);
        // Guards the premise: the layout has slices still to do, so its timer is running when the
        // page is left. With a settled layout the test would prove nothing about the timer.
        QVERIFY(!layout->isSettled());
        // The document may be used up to this point; after going back it can be deleted at any
        // moment by the other thread.
        const QString left = wholeDocument();
        back();
        QTRY_VERIFY_WITH_TIMEOUT(where.load() != nullptr, 30000);
        // A null value would also differ from the current thread, so the wait above has to come
        // first.
        QVERIFY(where.load() != QThread::currentThread());
        QTRY_VERIFY_WITH_TIMEOUT(stored(id)->version == 1, 30000);
        QCOMPARE(json(stored(id)->content), json(left));
#endif
    }

    void titleLeavesRoomAtTheRight()
    {
        openStored(QStringLiteral("t"), QString());
        const auto roomAtTheRight = [this] {
            const QRect title = editor()->titleField()->geometry();
            // The right edge is worked out from x and width because QRect::right() gives the last
            // column inside the rectangle, one less than the edge.
            return editor()->width() - (title.x() + title.width());
        };
        // The editor is laid out once the field has its place.
        QTRY_COMPARE_WITH_TIMEOUT(roomAtTheRight(), 130, 30000);
        // The distance is measured again after further turns of the event loop, so a value that
        // merely passed through 130 during the layout isn't enough.
        QVERIFY(passLoopTurns());
        const QRect title = editor()->titleField()->geometry();
        QCOMPARE(editor()->width() - (title.x() + title.width()), 130);
        QCOMPARE(editor()->titleField()->placeholderText(), QStringLiteral("输入标题"));
    }

    void clickOnACheckBoxTicksIt()
    {
#ifndef Q_MOC_RUN
        openStored(QStringLiteral("k"), QStringLiteral(R"([{"insert":"todo"},{"insert":"\n","attributes":{"list":"unchecked"}}])"));
        // The editor's layout requests have run before a place in it is picked.
        QVERIFY(passLoopTurns());
        NoteRichTextEdit *edit = editor()->editor();
        // The rectangle is in viewport coordinates, the same as the clicks. The check box is drawn
        // to the left of the text, so 8 pixels before the start of the text hits the box and 10
        // after it hits the text.
        const QRect textStart = edit->cursorRect(QTextCursor(document()->firstBlock()));
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(textStart.left() - 8, textStart.center().y()));
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"todo"},{"insert":"\n","attributes":{"list":"checked"}}])")));
        // A click on the text itself only moves the caret.
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(textStart.left() + 10, textStart.center().y()));
        QCOMPARE(contentNow(), json(QStringLiteral(R"([{"insert":"todo"},{"insert":"\n","attributes":{"list":"checked"}}])")));
#endif
    }

    void findBarSelectsMatchesRoundTheEnd()
    {
#ifndef Q_MOC_RUN
        // The two matches start at 0 and at 11, after "alpha", a space, "beta" and another space.
        // The search begins at the caret, which stands at 0, so the first call finds the first
        // word and the third comes round to it again.
        openStored(QStringLiteral("f"), QStringLiteral(R"([{"insert":"alpha beta alpha\n"}])"));
        tool("search")->click();
        QVERIFY(editor()->findBar()->isVisible());
        editor()->findField()->setText(QStringLiteral("alpha"));
        QVERIFY(editor()->findNext());
        QCOMPARE(editor()->editor()->textCursor().selectionStart(), 0);
        QVERIFY(editor()->findNext());
        QCOMPARE(editor()->editor()->textCursor().selectionStart(), 11);
        QVERIFY(editor()->findNext());
        QCOMPARE(editor()->editor()->textCursor().selectionStart(), 0);
        editor()->findField()->setText(QStringLiteral("gamma"));
        // A text that isn't in the note gives false, so starting again from the top must end after
        // one round.
        QVERIFY(!editor()->findNext());
#endif
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestNoteEditorPage)
#include "tst_noteeditorpage.moc"
