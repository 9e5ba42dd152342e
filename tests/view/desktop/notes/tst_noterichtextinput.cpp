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
#include "support/TestSupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// moc misreads raw string literals that hold JSON (quotes, "#"), so the bodies that
// hold them are hidden from it; it needs only the declarations.

using namespace tavrix;
using namespace tavrix::test;
using notes_page::NotesLogic;

// What the pointer and the clipboard do in the rich-text note editor, in the notes page
// on a real store: check-box clicks wherever the caret stands, and large pastes.
class TestNoteRichTextInput : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<QWidget> m_window;
    IndexPage *m_index = nullptr;

    static std::shared_ptr<NotesLogic> logic() { return ServiceContainer::instance().ensure<NotesLogic>(); }
    static std::shared_ptr<NotesServiceLogic> notes() { return ServiceContainer::instance().ensure<NotesServiceLogic>(); }
    std::shared_ptr<NoteModel> stored(const QString &id) { return m_fixture.box<NoteModel>(QStringLiteral("notes")).get(id); }

    NotesPage *page() const { return qobject_cast<NotesPage *>(m_index->currentPage()); }
    NotesGridPage *grid() const { return page() ? page()->gridPage() : nullptr; }
    NoteEditorPage *editor() const { return page() ? qobject_cast<NoteEditorPage *>(page()->body()) : nullptr; }
    QTextDocument *document() const { return editor()->editor()->document(); }
    QToolButton *tool(const char *name) const { return editor()->toolbar()->button(QString::fromLatin1(name)); }

    static QJsonDocument json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()); }
    // The editor's document written out whole, as the drafts kept line by line must give it.
    QString wholeDocument() const { return QString::fromUtf8(NoteDocument::write(*document())); }
    QJsonDocument contentNow() const { return json(editor()->content()); }

    // A long note with formatted runs, headings and lists.
    static QString longNote(int lines)
    {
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
    void openStored(const QString &id, const QString &content)
    {
        auto note = makeNote(id, QStringLiteral("rich"), QStringLiteral("plain"));
        note->content = content;
        note->type = NoteModel::RichText;
        TVX_OK(notes()->addNote(note));
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
        QVERIFY(page());
        logic()->openEditor(notes()->getNoteById(id));
        QTRY_VERIFY(editor());
    }

    void back()
    {
        editor()->backButton()->click();
        QTRY_VERIFY(grid());
    }

    // The pointer comes to a point before it presses, as a hand does.
    static void hover(QWidget *widget, QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(point), widget->mapToGlobal(QPointF(point)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        NotesPage::registerRoute();
    }

    void init() { openNotesWindow(m_fixture, m_window, m_index, 1100); }
    void cleanup() { closeNotesWindow(m_fixture, m_window, m_index); }

    // The caret stands somewhere (a selection, from anchor to position) while a box is clicked.
    void checkBoxClickChangesOnlyItsLine_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("clicked");
        // Lines: "one" (plain), "task" (unticked), "two" (plain), "done" (ticked), "item" (bullet).
        // Positions: one 0-3, task 4-8, two 9-12, done 13-17, item 18-22.
        QTest::newRow("caret on the plain line above") << 1 << 1 << 1;
        QTest::newRow("caret on the plain line below") << 11 << 11 << 1;
        QTest::newRow("caret on another task") << 15 << 15 << 1;
        QTest::newRow("caret on a bullet, ticked box") << 22 << 22 << 3;
        QTest::newRow("caret at the start of the note") << 0 << 0 << 3;
        QTest::newRow("caret in the clicked line") << 8 << 8 << 1;
        QTest::newRow("selection over two lines") << 2 << 10 << 3;
    }

    void checkBoxClickChangesOnlyItsLine()
    {
#ifndef Q_MOC_RUN
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, clicked);
        const QString content = QStringLiteral(R"([{"insert":"one\ntask"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
                                               R"({"insert":"two\ndone"},{"insert":"\n","attributes":{"list":"checked"}},)"
                                               R"({"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}}])");
        openStored(QStringLiteral("boxes"), content);
        QVERIFY(passLoopTurns());
        NoteRichTextEdit *edit = editor()->editor();
        QTextCursor caret(document());
        caret.setPosition(anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        edit->setTextCursor(caret);
        const auto kinds = [this] {
            QList<NoteDocument::ListKind> out;
            for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
                out << NoteDocument::lineFormat(b).list;
            return out;
        };
        QList<NoteDocument::ListKind> expected = kinds();
        QCOMPARE(expected.size(), 5);
        expected[clicked] = expected[clicked] == NoteDocument::ListKind::Checked ? NoteDocument::ListKind::Unchecked
                                                                                 : NoteDocument::ListKind::Checked;
        QVERIFY(!document()->isUndoAvailable());

        const QRect textStart = edit->cursorRect(QTextCursor(document()->findBlockByNumber(clicked)));
        const QPoint box(textStart.left() - 8, textStart.center().y());
        hover(edit->viewport(), box);
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, box);
        QVERIFY(passLoopTurns());

        QCOMPARE(kinds(), expected);
        QCOMPARE(document()->toPlainText(), QStringLiteral("one\ntask\ntwo\ndone\nitem"));
        // The caret is where it stood.
        QCOMPARE(edit->textCursor().anchor(), anchor);
        QCOMPARE(edit->textCursor().position(), position);
        // One undo step, which takes the note back to what it was.
        QVERIFY(document()->isUndoAvailable());
        document()->undo();
        QCOMPARE(contentNow(), json(content));
        QVERIFY(!document()->isUndoAvailable());
#endif
    }

    // The events of a double click as a window system may send them.
    void doubleClickOnACheckBoxTicksItTwice_data()
    {
        QTest::addColumn<bool>("secondPress");
        QTest::newRow("press, release, double click, release") << false;
        QTest::newRow("press, release, press, double click, release") << true;
    }

    void doubleClickOnACheckBoxTicksItTwice()
    {
#ifndef Q_MOC_RUN
        QFETCH(bool, secondPress);
        const QString content = QStringLiteral(R"([{"insert":"one\ntask"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
                                               R"({"insert":"two\n"}])");
        openStored(QStringLiteral("twice"), content);
        QVERIFY(passLoopTurns());
        NoteRichTextEdit *edit = editor()->editor();
        QTextCursor caret(document());
        caret.setPosition(10);
        edit->setTextCursor(caret);
        const QRect textStart = edit->cursorRect(QTextCursor(document()->findBlockByNumber(1)));
        const QPoint box(textStart.left() - 8, textStart.center().y());
        hover(edit->viewport(), box);
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, box);
        if (secondPress)
            QTest::mousePress(edit->viewport(), Qt::LeftButton, {}, box);
        QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, box);
        QTest::mouseRelease(edit->viewport(), Qt::LeftButton, {}, box);
        QVERIFY(passLoopTurns());
        // Ticked and unticked again; no word selected, no other line touched.
        QCOMPARE(contentNow(), json(content));
        QVERIFY(!edit->textCursor().hasSelection());
        QCOMPARE(edit->textCursor().position(), 10);
        QVERIFY(document()->isUndoAvailable());
#endif
    }

    // What follows a large paste: nothing, or before it is all in a key, a toolbar button or
    // leaving.
    void largePasteGoesInByParts_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("then");
        QTest::newRow("HTML") << true << QString();
        QTest::newRow("operation list") << false << QString();
        QTest::newRow("HTML, a key at once") << true << QStringLiteral("key");
        QTest::newRow("operation list, a toolbar button at once") << false << QStringLiteral("button");
        QTest::newRow("operation list, leaving at once") << false << QStringLiteral("leave");
        QTest::newRow("HTML, leaving at once") << true << QStringLiteral("leave");
    }

    void largePasteGoesInByParts()
    {
#ifndef Q_MOC_RUN
        QFETCH(bool, html);
        QFETCH(QString, then);
        const QString small = QStringLiteral(R"([{"insert":"small "},{"insert":"note","attributes":{"italic":true}},{"insert":"\n"}])");
        openStored(QStringLiteral("paste"), small);
        NoteRichTextEdit *edit = editor()->editor();

        // About 2 MB of HTML (or its operation list), many lines of formatted runs.
        QTextDocument sample;
        sample.setDefaultFont(document()->defaultFont());
        QVERIFY(NoteDocument::read(longNote(12000), sample).ok());
        const QByteArray operations = NoteDocument::write(sample);
        auto *mime = new QMimeData;
        QByteArray pasted;
        if (html) {
            mime->setHtml(sample.toHtml());
            QVERIFY(mime->html().size() > NoteRichTextEdit::LargePasteBytes);
            QTextDocument read;
            read.setDefaultFont(document()->defaultFont());
            read.setHtml(mime->html());
            pasted = NoteDocument::write(read);
        } else {
            mime->setData(NoteRichTextEdit::OperationsMimeType, operations);
            QVERIFY(operations.size() > NoteRichTextEdit::LargePasteBytes);
            pasted = operations;
        }
        mime->setText(QStringLiteral("plain"));

        // The same inserted whole, at the same place: between "small" and " note".
        QTextDocument direct;
        direct.setDefaultFont(document()->defaultFont());
        QVERIFY(NoteDocument::read(small, direct).ok());
        QTextCursor at(&direct);
        at.setPosition(5);
        QVERIFY(NoteDocument::insertAt(at, pasted).ok());
        if (then == QLatin1String("key"))
            at.insertText(QStringLiteral("Z"));
        const QJsonDocument expected = json(QString::fromUtf8(NoteDocument::write(direct)));

        QTextCursor caret(document());
        caret.setPosition(5);
        edit->setTextCursor(caret);
        edit->setFocus();
        QGuiApplication::clipboard()->setMimeData(mime);

        // The event loop's turns while the paste goes in, and the longest wait between two.
        int turns = 0;
        qint64 longestWait = 0;
        QElapsedTimer sinceTurn;
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, this, [&] {
            ++turns;
            longestWait = std::max(longestWait, sinceTurn.restart());
        });
        int parts = 0;
        connect(document(), &QTextDocument::contentsChange, this, [&parts] { ++parts; });
        QSignalSpy finished(edit, &NoteRichTextEdit::pasteFinished);

        sinceTurn.start();
        turn.start();
        edit->paste();
        // The paste call came back before the paste was in.
        QVERIFY(edit->isPasting());
        QCOMPARE(document()->toPlainText(), QStringLiteral("small note"));

        if (then == QLatin1String("key")) {
            QTest::keyClicks(edit, QStringLiteral("Z"));
            QVERIFY(!edit->isPasting());
        } else if (then == QLatin1String("button")) {
            // Bold with nothing selected: the paste is all in, the typing turns bold.
            tool("bold")->click();
            QVERIFY(!edit->isPasting());
            QVERIFY(tool("bold")->isChecked());
        } else if (then == QLatin1String("leave")) {
            back();
            QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("paste")) && stored(QStringLiteral("paste"))->version == 1, 30000);
            QCOMPARE(json(stored(QStringLiteral("paste"))->content), expected);
            QCOMPARE(finished.count(), 1);
            return;
        } else {
            QVERIFY(finished.wait(60000));
            // Between the parts the event loop turned; how long it waited only catches a hang.
            QVERIFY2(parts >= 2, qPrintable(QString::number(parts)));
            QVERIFY2(turns >= 2, qPrintable(QString::number(turns)));
            QVERIFY2(longestWait < 5000, qPrintable(QString::number(longestWait)));
        }
        turn.stop();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(contentNow(), expected);
        QCOMPARE(wholeDocument(), QString::fromUtf8(NoteDocument::write(direct)));
        QCOMPARE(edit->textCursor().position(), at.position());
        // One undo takes the whole paste back (after the key's own, when one was typed).
        if (then == QLatin1String("key"))
            document()->undo();
        document()->undo();
        QCOMPARE(contentNow(), json(small));
#endif
    }
};

QTEST_MAIN(TestNoteRichTextInput)
#include "tst_noterichtextinput.moc"
