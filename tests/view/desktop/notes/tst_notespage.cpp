/*
 * Drives the desktop notes page in a real window with simulated clicks, keys and text, then checks
 * what the card grid, the Markdown editor, its preview and the store hold. A test usually seeds
 * the store through the services, calls showNotes(), enters the editor through a card and leaves
 * it with back() or by navigating elsewhere. page(), grid() and editor() look up the current
 * widgets at each call, because moving between grid and editor changes what is there. Saving,
 * rendering and grid updates finish on later turns of the event loop, so results are mostly polled
 * with the QTRY macros, while checks that something did not happen first let the loop run.
 */
#include "NotesWindow.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/GithubMarkdown.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/notes/NotesDialogs.h"
#include "view/desktop/notes/NotesGrid.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/NotesSheet.h"
#include "view/desktop/notes/components/EmojiShortcodes.h"
#include "view/desktop/notes/components/MarkdownSections.h"
#include "view/desktop/notes/components/MarkdownPreview.h"
#include "view/desktop/notes/components/NoteEditorMarkdownPage.h"
#include "view/desktop/term/editor/QsciHeaders.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPointer>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;
using notes_page::NotesLogic;

namespace {

// Records every URL the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Filled by open() alone, so an empty list after a click means that no link reached the
    // desktop.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler(), so it has to stay a slot
    // called "open" that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The notes page in a window on a real store, reached through the inner navigator.
class TestNotesPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Owns the window from init() until cleanup(); find() searches its children.
    std::unique_ptr<QWidget> m_window;
    // Set by openNotesWindow() in init(). page() uses it without a null check, so the helpers
    // built on page() work only while a window is open.
    IndexPage *m_index = nullptr;

    static std::shared_ptr<NotesLogic> logic() { return ServiceContainer::instance().ensure<NotesLogic>(); }
    static std::shared_ptr<NotesServiceLogic> notes() { return ServiceContainer::instance().ensure<NotesServiceLogic>(); }
    static std::shared_ptr<NoteGroupsServiceLogic> groups()
    {
        return ServiceContainer::instance().ensure<NoteGroupsServiceLogic>();
    }
    // Reads the store's box directly instead of asking the service, so a check sees what was
    // really written. The result is null until the note is stored, which lets callers poll for it.
    std::shared_ptr<NoteModel> stored(const QString &id) { return m_fixture.box<NoteModel>(QStringLiteral("notes")).get(id); }
    int storedCount() { return m_fixture.box<NoteModel>(QStringLiteral("notes")).length(); }

    // The cast gives null while another page, such as the one at "/hosts", is the current one;
    // leavingKeepsTheTypedNote() relies on that.
    NotesPage *page() const { return qobject_cast<NotesPage *>(m_index->currentPage()); }
    NotesGridPage *grid() const { return page() ? page()->gridPage() : nullptr; }
    // Null while the page's body is something other than the Markdown editor, so it can be polled
    // until the editor has opened.
    NoteEditorMarkdownPage *editor() const
    {
        return page() ? qobject_cast<NoteEditorMarkdownPage *>(page()->body()) : nullptr;
    }

    // A failed QVERIFY in a helper returns from the helper only, and the calling test goes on. A
    // test that must stop there has to ask QTest::currentTestFailed() itself.
    void showNotes()
    {
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
        QVERIFY(page());
    }

    // Row 0 is the card for a new note, so stored notes start at row 1. With onMore the click
    // lands on the card's "more" button, which opens the note's sheet, instead of on the card.
    void clickCard(int row, bool onMore = false)
    {
        NotesGridView *view = grid()->grid();
        // Before the view is laid out the rectangle is empty, and a click computed from it would
        // miss the card.
        QTRY_VERIFY(!view->cardRect(row).isEmpty());
        const QRect rect = onMore ? view->moreButtonRect(row) : view->cardRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onMore ? rect.center() : rect.topLeft() + QPoint(20, 20));
    }

    // Gives the last visible match, or null when there is none. Hidden widgets of the same name
    // are passed over, so the result can be polled both for a dialog to appear and for it to go
    // away.
    template<typename T>
    T *find(const char *name) const
    {
        const auto all = m_window->findChildren<T *>(QString::fromLatin1(name));
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }

    // Goes the user's way: the new-note card, the Markdown entry in what it opens, then the
    // editor.
    void openNewMarkdownNote()
    {
        QVERIFY(grid());
        clickCard(0);
        QPushButton *entry = nullptr;
        // The macro evaluates its expression again on each try, so the assignment inside it leaves
        // the found button in entry for the click below.
        QTRY_VERIFY((entry = find<QPushButton>("newMarkdownNoteEntry")) != nullptr);
        entry->click();
        QTRY_VERIFY(editor());
    }

    // Replaces the whole source in one step. Tests about typing pauses use typeKey() or
    // keyClicks() instead, which insert at the cursor.
    void typeSource(const QString &text)
    {
        editor()->sourceEditor()->setText(text);
    }

    // Waits for the grid and not for the save, so callers still have to poll stored() before they
    // compare what was written.
    void back()
    {
        editor()->backButton()->click();
        QTRY_VERIFY(grid());
    }

    // Sends the move straight to the viewport with no button held. The real pointer stays where it
    // is, so the result does not depend on where it rests.
    static void moveTo(QWidget *viewport, const QPoint &pos)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

    QString previewText() const { return editor()->preview()->toPlainText(); }

    // Stores a Markdown note of `lines` lines of longMarkdown(), opens it in the editor and
    // waits for its first render; a failed step fails the test.
    void openLongMarkdown(const char *id, int lines)
    {
        auto note = makeNote(id, QStringLiteral("long"), longMarkdown(lines));
        note->type = NoteModel::Markdown;
        TVX_OK(notes()->addNote(note));
        showNotes();
        // Two rows are the new-note card and the one stored note, which is therefore at row 1.
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        clickCard(1);
        QTRY_VERIFY(editor());
        // The first render covers the whole long source, hence a limit far above the default of
        // the QTRY macros.
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->preview()->isRendering(), 60000);
    }

    // A long note of the usual kinds of blocks: a heading every 40 lines, fenced code,
    // lists, bold text, tables and Chinese text.
    static QString longMarkdown(int lines)
    {
        QStringList out;
        while (out.size() < lines) {
            // n is the number of lines so far, so a block of four lines moves it on by four. In
            // each forty the fence covers 5 to 8 and the table 12 to 15, so the count still lands
            // on the next multiple of 40. A block begun near the end can make the result up to
            // three lines longer than asked.
            const int n = int(out.size());
            if (n % 40 == 0)
                out.append(QStringLiteral("%1 第 %2 节").arg(QString(1 + n / 40 % 3, QLatin1Char('#'))).arg(n));
            else if (n % 40 == 5)
                out.append({QStringLiteral("```bash"), QStringLiteral("# %1 is a comment").arg(n), QStringLiteral("ls -la"),
                            QStringLiteral("```")});
            else if (n % 40 == 12)
                out.append({QStringLiteral("| a | b |"), QStringLiteral("|---|---|"), QStringLiteral("| %1 | **x** |").arg(n),
                            QString()});
            else if (n % 7 == 0)
                out.append(QStringLiteral("- item %1 **粗体** 列表").arg(n));
            else
                out.append(QStringLiteral("line %1 with *some* `code` and 中文 :smile: text").arg(n));
        }
        return out.join(QLatin1Char('\n'));
    }

    // A typed key as the keyboard sends it, also for text that no key code names.
    static void typeKey(QWidget *target, QChar c)
    {
        // A line break goes out as the Return key. Other characters go out with key code 0 and
        // only their text, one QChar per press, so a character made of two QChars would arrive as
        // two presses.
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(target, Qt::Key_Return);
            return;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }

    // The same source rendered in one piece, as GitHub-flavoured Markdown.
    static QString renderedWhole(const QString &source)
    {
        // The reference for the preview, which renders in pieces. Shortcodes are replaced in the
        // parsed document and not in the source, when code spans and fences are already told apart
        // from prose.
        QTextDocument whole;
        github_markdown::setMarkdown(whole, source);
        emoji_shortcodes::replaceShortcodes(whole);
        return whole.toPlainText();
    }

private Q_SLOTS:
    // Runs once, before the first window. The route has to be registered before showNotes() can
    // navigate to "/note".
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        NotesPage::registerRoute();
    }

    // Runs before each test function and each data row, so they start with an empty store and a
    // window of their own. Qt Test calls cleanup() after a failed test too.
    void init() { openNotesWindow(m_fixture, m_window, m_index, 1300); }
    void cleanup() { closeNotesWindow(m_fixture, m_window, m_index); }

    // A new note stays out of the store while its editor is open and is stored on leaving, even
    // when nothing was typed.
    void newMarkdownNoteSavedAtOnce()
    {
        showNotes();
        openNewMarkdownNote();
        QCOMPARE(editor()->titleField()->text(), QStringLiteral("新建笔记"));
        // Taken while the editor is open, to find the note in the store after leaving.
        const QString id = logic()->state->currentNote.value()->id;
        QCOMPARE(storedCount(), 0);
        back();
        QTRY_VERIFY(stored(id));
        QCOMPARE(stored(id)->content, QString());
        QCOMPARE(stored(id)->plainText, QString());
        QCOMPARE(stored(id)->title, QStringLiteral("新建笔记"));
        QCOMPARE(stored(id)->type, NoteModel::Markdown);
        // The first save of a new note leaves its version at 0; the change of a stored note in the
        // next test takes it to 1.
        QCOMPARE(stored(id)->version, qint64(0));
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
    }

    // The source mixes "\r\n" and "\r". Leaving the editor writes the three lines back with "\n",
    // and that counts as a change: the version goes from 0 to 1 though no key was pressed.
    void lineEndsAreMadeUniformWithoutAnEdit()
    {
        auto note = makeNote("m1", QStringLiteral("ends"), QStringLiteral("a\r\nb\rc"));
        note->type = NoteModel::Markdown;
        TVX_OK(notes()->addNote(note));
        showNotes();
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        clickCard(1);
        QTRY_VERIFY(editor());
        QCOMPARE(editor()->sourceEditor()->lines(), 3);
        back();
        QTRY_COMPARE(stored("m1")->version, qint64(1));
        QCOMPARE(stored("m1")->content, QStringLiteral("a\nb\nc"));
        QCOMPARE(stored("m1")->plainText, QStringLiteral("a\nb\nc"));
    }

    // source is what goes into the editor, shown is the plain text of the preview with outer
    // blanks trimmed.
    void shortcodes_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("known name") << "hi :smile: there" << QStringLiteral("hi \U0001F604 there");
        QTest::newRow("unknown name stays") << ":nosuch: x"
                                            << ":nosuch: x";
        // The preview drops the backticks, as for any code span, but the name between the colons
        // is left as it is.
        QTest::newRow("code span stays") << "a `:smile:` b"
                                         << "a :smile: b";
        QTest::newRow("fenced block stays") << "```\n:smile:\n```"
                                            << ":smile:";
        // "zz" is no known name, so its closing colon is tried again as the opening one of "+1":
        // ":zz" stays as text and ":+1:" becomes the emoji.
        QTest::newRow("unknown gives way to the next colon") << ":zz:+1:" << QStringLiteral(":zz\U0001F44D");
        QTest::newRow("inside emphasis") << "**:rocket:**" << QStringLiteral("\U0001F680");
    }

    void shortcodes()
    {
        QFETCH(QString, source);
        QFETCH(QString, shown);
        showNotes();
        openNewMarkdownNote();
        typeSource(source);
        QTRY_COMPARE(previewText().trimmed(), shown);
        // Only the preview shows emoji; the editor, and below the store, keep the shortcodes as
        // typed.
        QCOMPARE(editor()->source(), source);
        const QString id = logic()->state->currentNote.value()->id;
        back();
        QTRY_VERIFY(stored(id));
        QCOMPARE(stored(id)->content, source);
    }

    void emojiTableKnowsTheStandardNames()
    {
        QCOMPARE(emoji_shortcodes::emojiFor(QStringLiteral("smile")), QStringLiteral("\U0001F604"));
        QCOMPARE(emoji_shortcodes::emojiFor(QStringLiteral("+1")), QStringLiteral("\U0001F44D"));
        QCOMPARE(emoji_shortcodes::emojiFor(QStringLiteral("white_check_mark")), QStringLiteral("\u2705"));
        QVERIFY(emoji_shortcodes::emojiFor(QStringLiteral("nosuch")).isEmpty());
        QVERIFY(emoji_shortcodes::tableSize > 1500);
        // Strictly ascending byte order also rules out duplicate names. A new entry has to go in
        // its sorted place, not at the end.
        for (std::size_t i = 1; i < emoji_shortcodes::tableSize; ++i)
            QVERIFY(std::strcmp(emoji_shortcodes::table[i - 1].name, emoji_shortcodes::table[i].name) < 0);
    }

    // Clicking a link must neither open it on the desktop nor load it into the preview, while text
    // can still be selected with the mouse.
    void previewIsGithubMarkdownWithInertLinks()
    {
        UrlCatcher catcher;
        // With both web schemes handed to the catcher, a link that did get opened would be
        // recorded here instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        showNotes();
        openNewMarkdownNote();
        typeSource(QStringLiteral("[link](https://127.0.0.1/x)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n"));
        MarkdownPreview *preview = editor()->preview();
        QTRY_VERIFY(preview->toPlainText().contains(QStringLiteral("link")));
        QCOMPARE(preview->document()->documentMargin(), 16.0);
        // The table and the task list are GitHub syntax.
        QTextFrame *root = preview->document()->rootFrame();
        bool hasTable = false;
        // The iterator gives a null frame for plain blocks, and qobject_cast passes null through,
        // so only real tables count.
        for (auto it = root->begin(); !it.atEnd(); ++it)
            hasTable = hasTable || qobject_cast<QTextTable *>(it.currentFrame());
        QVERIFY(hasTable);
        bool checked = false;
        for (QTextBlock b = preview->document()->begin(); b.isValid(); b = b.next())
            checked = checked || b.blockFormat().marker() == QTextBlockFormat::MarkerType::Checked;
        QVERIFY(checked);

        // Kept for comparison after the click: a link followed inside the preview would change its
        // source or replace its text.
        const QUrl before = preview->source();
        const QString shown = preview->toPlainText();
        // The cursor rectangle at the start of the document lies at the left edge of the first
        // letter, so 8 pixels to the right is inside the link's text.
        const QRect linkRect = preview->cursorRect(QTextCursor(preview->document()->begin()));
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, linkRect.center() + QPoint(8, 0));
        // What the click queued has run by now; no link was opened.
        QVERIFY(passLoopTurns());
        QVERIFY(catcher.opened.isEmpty());
        QCOMPARE(preview->source(), before);
        QCOMPARE(preview->toPlainText(), shown);
        QVERIFY(preview->textInteractionFlags() & Qt::TextSelectableByMouse);
        // URL handlers hold for the whole process, so they are taken back before the next test
        // runs.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // pieces is how many parts the source is cut into. A cut is right only where both sides render
    // alone as they would together.
    void sectionsRejoinAndCutOnlyWhereSafe_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("pieces");
        // An empty source still gives one piece, an empty one, so joining the pieces gives the
        // empty source back.
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("headings") << "# a\ntext\n## b\nmore\n# c" << 3;
        QTest::newRow("heading inside a fence") << "# a\n```\n# code\n```\n# b" << 2;
        // The backticks inside the tilde fence neither close it nor open another, so "# code" is
        // still code and the one cut is before "# b".
        QTest::newRow("tilde fence closed by tildes only") << "~~~\n```\n# code\n~~~\n# b" << 2;
        // Neither the heading four blanks in nor the one a single blank in starts a piece; all
        // three lines stay together.
        QTest::newRow("indented is no heading") << "# a\n    # code\n # b" << 1;
        // No cut is made right below a table row, so "# b" stays with the table. "# c" follows a
        // blank line and starts the second piece.
        QTest::newRow("after a table row") << "# a\n| x | y |\n|---|---|\n# b\n\n# c" << 2;
        QTest::newRow("html block to a blank line") << "# a\n<div>\n# inside\n\n# b" << 2;
        // A comment runs to its "-->" and not to a blank line, so "# inside" is no place to cut,
        // while "# b" right after the end is.
        QTest::newRow("comment over blank lines") << "# a\n<!--\n\n# inside\n-->\n# b" << 2;
        // A definition such as "[x]: /y" serves the whole document. Cut apart, the "[x]" under "#
        // b" would lose its target, so the source stays in one piece.
        QTest::newRow("link references keep one piece") << "# a\n[x]: /y\n# b\n[x]" << 1;
        // "#tag" has no blank after the hash and stays with "# a"; only "# b" starts a new piece.
        QTest::newRow("hash without space") << "# a\n#tag\n# b\n"
                                            << 2;
    }

    void sectionsRejoinAndCutOnlyWhereSafe()
    {
        QFETCH(QString, source);
        QFETCH(int, pieces);
        const QStringList cut = markdown_sections::split(source);
        // Joining with one line break must give the source back exactly, so each cut takes away
        // one "\n" and nothing else.
        QCOMPARE(cut.join(QLatin1Char('\n')), source);
        QCOMPARE(cut.size(), pieces);
    }

    // Each key is a turn of the event loop of its own; the preview renders once typing
    // rests, not per key, and shows what rendering the whole source at once would.
    void aBurstOfKeysRendersThePreviewAFewTimes()
    {
        openLongMarkdown("big", 6000);
        // openLongMarkdown() returns early when a step fails, perhaps without an editor, and the
        // lines below would then use a null pointer.
        if (QTest::currentTestFailed())
            return;
        MarkdownPreview *preview = editor()->preview();
        QCOMPARE(previewText(), renderedWhole(editor()->source()));

        // Set up after the first render, so it counts only the renders that the typing causes.
        QSignalSpy renders(preview, &MarkdownPreview::rendered);
        QsciScintilla *source = editor()->sourceEditor();
        // Into a line of prose in the middle, then at the very start.
        int middle = 2000;
        while (!source->text(middle).startsWith(QLatin1String("line ")))
            ++middle;
        source->setCursorPosition(middle, 0);
        const QString burst = QStringLiteral("typed **fast** 快");
        for (const QChar c : burst) {
            typeKey(source, c);
            // Gives timers and finished renders a chance to run between keys, as in real typing;
            // otherwise the burst would be a single turn of the loop.
            QCoreApplication::processEvents();
        }
        source->setCursorPosition(0, 0);
        for (const QChar c : QStringLiteral("# Top\n")) {
            typeKey(source, c);
            QCoreApplication::processEvents();
        }
        QVERIFY(editor()->source().startsWith(QStringLiteral("# Top\n")));
        QVERIFY(editor()->source().contains(QStringLiteral("typed **fast** 快")));
        QTRY_VERIFY_WITH_TIMEOUT(previewText().contains(QStringLiteral("typed fast 快")), 20000);
        // isRendering() alone could be false before the render for the last keys has begun, so the
        // new first line has to show as well.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isRendering() && previewText().startsWith(QStringLiteral("Top")), 20000);
        // The two bursts are 22 keys. One render for each burst is expected, and the third leaves
        // room for a pause on a slow machine.
        QVERIFY2(renders.size() <= 3, qPrintable(QString::number(renders.size())));
        QCOMPARE(previewText(), renderedWhole(editor()->source()));
        // The heading typed at the top is a heading in the preview too.
        QCOMPARE(preview->document()->begin().blockFormat().headingLevel(), 1);
    }

    // While typing goes on, what the render thread makes waits to be shown; the renders of
    // several bursts (in different pieces, one adding a heading, one a paste over all but
    // the top) are taken in together once typing rests, and end as the whole source rendered.
    void rendersHeldWhileTypingEndAsTheWholeSource()
    {
        openLongMarkdown("held", 3000);
        if (QTest::currentTestFailed())
            return;
        MarkdownPreview *preview = editor()->preview();
        QsciScintilla *source = editor()->sourceEditor();
        QSignalSpy decoded(preview, &MarkdownPreview::decoded);
        QSignalSpy renders(preview, &MarkdownPreview::rendered);
        // Each burst waits for the render thread to take its source; typing goes on meanwhile.
        QTimer typing;
        // The 50 ms beat keeps renewing the hold, also while a burst waits for the render thread
        // with no keys coming.
        connect(&typing, &QTimer::timeout, preview, &MarkdownPreview::holdWhileTyping);
        typing.start(50);
        const auto burst = [&](int line, const QString &text) {
            // Counted before the keys go in, so that the wait below sees a decoding that came
            // after this burst began.
            const qsizetype before = decoded.size();
            source->setCursorPosition(line, 0);
            for (const QChar c : text) {
                typeKey(source, c);
                QCoreApplication::processEvents();
            }
            QTRY_VERIFY_WITH_TIMEOUT(decoded.size() > before, 20000);
        };
        burst(1000, QStringLiteral("held **one** "));
        // The new heading starts a piece of its own, so the number of pieces changes while earlier
        // results are still held back.
        burst(2500, QStringLiteral("# New heading\n"));
        burst(10, QStringLiteral("- a list\n"));
        QVERIFY(renders.isEmpty());
        // Sections 0 to 1 are the first two lines. They are kept at the top of the pasted text and
        // everything below them is replaced.
        const QString top = editor()->source().section(QLatin1Char('\n'), 0, 1);
        source->selectAll();
        source->removeSelectedText();
        source->setText(top + QStringLiteral("\n") + longMarkdown(200));
        // An "x" before the hash turns the first line from a heading into prose, so the top piece
        // changes as well.
        burst(0, QStringLiteral("x"));
        source->setCursorPosition(150, 0);
        burst(150, QStringLiteral("after the paste "));
        QVERIFY(renders.isEmpty());
        // The beat has to end before the wait below, since each call would put off the showing
        // again.
        typing.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isRendering(), 20000);
        QCOMPARE(previewText(), renderedWhole(editor()->source()));
        // Five bursts are shown in at most two renders, so held results are merged and not played
        // back one by one.
        QVERIFY2(renders.size() <= 2, qPrintable(QString::number(renders.size())));
    }

    // Typing leaves the draft alone until it rests; then, and when the page is left right
    // after a key, the draft is the source in the editor.
    void draftFollowsAfterAPauseAndOnLeaving()
    {
        auto note = makeNote("d1", QStringLiteral("draft"), QStringLiteral("old"));
        note->type = NoteModel::Markdown;
        TVX_OK(notes()->addNote(note));
        showNotes();
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        clickCard(1);
        QTRY_VERIFY(editor());
        QsciScintilla *source = editor()->sourceEditor();
        QTest::keyClicks(source, QStringLiteral("ab"));
        // Read at once, before the pause can end. The cursor starts at the beginning of the
        // source, so the keys give "abold".
        QCOMPARE(logic()->state->draft->content, QStringLiteral("old"));
        QTRY_COMPARE(logic()->state->draft->content, editor()->source());
        QCOMPARE(logic()->state->draft->content, QStringLiteral("abold"));
        QCOMPARE(logic()->state->draft->plainText, QStringLiteral("abold"));

        QTest::keyClicks(source, QStringLiteral("c"));
        // Turns null when the editor is destroyed. The draft is read after that, so its text can
        // only come from what was saved on leaving.
        const QPointer<NoteEditorMarkdownPage> leaving = editor();
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QTRY_VERIFY(leaving.isNull());
        QCOMPARE(logic()->state->draft->content, QStringLiteral("abcold"));
        QCOMPARE(logic()->state->draft->plainText, QStringLiteral("abcold"));
        // Coming back to the page reopens the note that was being edited, filled from the draft.
        showNotes();
        QTRY_VERIFY(editor());
        QCOMPARE(editor()->source(), QStringLiteral("abcold"));
    }

    // The draft is made from the editor's bytes off the window's thread: Chinese text and
    // emoji come through whole, line ends uniform; a key typed after the bytes were taken
    // keeps the older text out of the draft until the next pause brings the newer one.
    void draftAfterAPauseIsTheSourceAsTypedLast()
    {
        auto note = makeNote("d2", QStringLiteral("draft"), QStringLiteral("old"));
        note->type = NoteModel::Markdown;
        TVX_OK(notes()->addNote(note));
        showNotes();
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        clickCard(1);
        QTRY_VERIFY(editor());
        QsciScintilla *source = editor()->sourceEditor();
        // The editor's pause timer is found by its interval, so another child timer with the same
        // interval could be picked in its place.
        QTimer *pause = nullptr;
        for (QTimer *timer : editor()->findChildren<QTimer *>())
            if (timer->interval() == NoteEditorMarkdownPage::TypingPauseMs)
                pause = timer;
        QVERIFY(pause);
        bool typeOnce = true;
        // Runs right after the page has taken the bytes for the draft and the preview.
        connect(pause, &QTimer::timeout, source, [&] {
            // Types a single "z". A key at each timeout would start a new pause each time, and the
            // draft would never settle.
            if (std::exchange(typeOnce, false)) {
                source->setCursorPosition(0, 0);
                typeKey(source, QLatin1Char('z'));
            }
        });
        QSignalSpy decoded(editor()->preview(), &MarkdownPreview::decoded);
        // The draft as the first decoded text left it, read at that signal: the next pause
        // may come before the test looks again on a busy machine.
        std::optional<QString> draftAtFirstDecoded;
        connect(editor()->preview(), &MarkdownPreview::decoded, source, [&] {
            if (!draftAtFirstDecoded)
                draftAtFirstDecoded = logic()->state->draft->content;
        });
        // Holds Chinese text, an emoji that takes two QChars, and the line ends "\r\n" and "\r",
        // to show that the way through bytes keeps the characters and makes the breaks "\n".
        source->setText(QStringLiteral("# 标题 😀\r\nline two\rline three"));
        QTRY_VERIFY(!decoded.isEmpty());
        // The first text decoded was taken before the "z", so it lacks it. It is out of date by
        // then, and the draft still reads "old".
        QCOMPARE(decoded.first().first().toString(), QStringLiteral("# 标题 😀\nline two\nline three"));
        QVERIFY(draftAtFirstDecoded);
        QCOMPARE(*draftAtFirstDecoded, QStringLiteral("old"));
        // The next pause brings the text with the "z" at its start, and that one does reach the
        // draft.
        QTRY_COMPARE(logic()->state->draft->content, QStringLiteral("z# 标题 😀\nline two\nline three"));
        QCOMPARE(logic()->state->draft->plainText, logic()->state->draft->content);
        QCOMPARE(editor()->source(), logic()->state->draft->content);
        QTRY_VERIFY(!editor()->preview()->isRendering());
        QCOMPARE(previewText(), renderedWhole(editor()->source()));
    }

    void headingsGetFoldMarkers()
    {
        showNotes();
        openNewMarkdownNote();
        typeSource(QStringLiteral("# One\ntext\n## Two\nmore\n```\n# not a heading\n```\n# Three"));
        QsciScintilla *source = editor()->sourceEditor();
        // Scintilla packs a line's fold level into one number: a flag that marks a header line,
        // and the depth, which mask cuts out.
        const auto level = [source](int line) {
            return int(source->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line));
        };
        const int header = int(QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
        const int mask = int(QsciScintillaBase::SC_FOLDLEVELNUMBERMASK);
        QTRY_VERIFY(level(0) & header);
        QVERIFY(!(level(1) & header));
        QVERIFY(level(2) & header);
        // "## Two" lies deeper than "# One" and so folds inside it, while "# Three" is back at the
        // first depth.
        QVERIFY((level(2) & mask) > (level(0) & mask));
        QVERIFY(!(level(5) & header));
        QVERIFY(level(7) & header);
        QCOMPARE(level(7) & mask, level(0) & mask);
        // Folding the first heading hides its block, down to "# Three".
        source->SendScintilla(QsciScintillaBase::SCI_TOGGLEFOLD, 0UL);
        QVERIFY(!source->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 1UL));
        QVERIFY(source->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 7UL));
    }

    void cardShowsTheRawSourceAndSearchSeesMarkup()
    {
        auto note = makeNote("m1", QStringLiteral("md"), QStringLiteral("# Title\nsome **bold** text"));
        note->type = NoteModel::Markdown;
        TVX_OK(notes()->addNote(note));
        TVX_OK(notes()->addNote(makeNote("m2", QStringLiteral("other"), QStringLiteral("plain"), "g1", at(8))));
        showNotes();
        QAbstractItemModel *model = grid()->grid()->model();
        QTRY_COMPARE(model->rowCount(), 3);
        // The card shows the source with its Markdown marks, and the line break becomes a blank.
        QCOMPARE(model->index(1, 0).data(NotesGridModel::TextRole).toString(), QStringLiteral("# Title some **bold** text"));
        QCOMPARE(model->index(1, 0).data(NotesGridModel::TimeRole).toString(), QStringLiteral("2024-05-01 10:00:00"));
        grid()->searchField()->setText(QStringLiteral("**bold**"));
        // The search looks at the source, so "**bold**" finds m1. The new-note card always counts
        // as one of the rows, which makes two.
        QTRY_COMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(1, 0).data(NotesGridModel::KeyRole).toString(), QStringLiteral("m1"));
        grid()->searchField()->setText(QStringLiteral("BOLD"));
        // The search minds upper and lower case: "BOLD" finds nothing, and the new-note card alone
        // is left.
        QTRY_COMPARE(model->rowCount(), 1);
        grid()->searchField()->clear();
        QTRY_COMPARE(model->rowCount(), 3);
    }

    // A note whose type has no editor must survive a click: the grid stays, and the note is not
    // written back, as its version of 0 shows.
    void unknownTypeOpensNothing()
    {
        auto note = makeNote("x1", QStringLiteral("odd"));
        note->type = 2;
        TVX_OK(notes()->addNote(note));
        showNotes();
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        NotesGridPage *before = grid();
        clickCard(1);
        QVERIFY(passLoopTurns());
        QCOMPARE(grid(), before);
        QCOMPARE(storedCount(), 1);
        QCOMPARE(stored("x1")->version, qint64(0));
    }

    // Leaving the page with a typed new note stores nothing; coming back reopens it as
    // typed, and it is still unsaved.
    void leavingKeepsTheTypedNote()
    {
        showNotes();
        openNewMarkdownNote();
        editor()->titleField()->setText(QStringLiteral("草稿"));
        typeSource(QStringLiteral("typed *text*"));
        // Navigating away, unlike back(), keeps the note as a draft without storing it.
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QVERIFY(!page());
        // Lets queued work run first, so that a save started by leaving would show in the count.
        QVERIFY(passLoopTurns());
        QCOMPARE(storedCount(), 0);
        showNotes();
        QTRY_VERIFY(editor());
        QCOMPARE(editor()->titleField()->text(), QStringLiteral("草稿"));
        QCOMPARE(editor()->source(), QStringLiteral("typed *text*"));
        QCOMPARE(storedCount(), 0);
        QVERIFY(logic()->state->draft->hasChanges());
        const QString id = logic()->state->currentNote.value()->id;
        back();
        QTRY_VERIFY(stored(id));
        QCOMPARE(stored(id)->title, QStringLiteral("草稿"));
        QCOMPARE(stored(id)->content, QStringLiteral("typed *text*"));
    }

    void changeGroupStoresAllForNoGroupAndReopensOnIt()
    {
        TVX_OK(groups()->addGroup(makeNoteGroup("g1", QStringLiteral("工作"))));
        TVX_OK(notes()->addNote(makeNote("n1", QStringLiteral("a"), QString(), QString())));
        showNotes();
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        // The first pass moves the note from no group to "工作", the second moves it back, so both
        // directions go through the dialog.
        for (const QString &choice : {QStringLiteral("工作"), QStringLiteral("无分组")}) {
            clickCard(1, true);
            QPushButton *entry = nullptr;
            QTRY_VERIFY((entry = find<QPushButton>("changeNoteGroupEntry")) != nullptr);
            entry->click();
            QComboBox *box = nullptr;
            QTRY_VERIFY((box = find<QComboBox>("changeNoteGroupChoice")) != nullptr);
            // Empty as stored first, then "工作": the dialog opens on what the note holds.
            QCOMPARE(box->currentText(), choice == QStringLiteral("工作") ? QStringLiteral("无分组") : QStringLiteral("工作"));
            const int index = box->findText(choice);
            box->setCurrentIndex(index);
            // setCurrentIndex() does not emit activated(), which stands for a choice made by the
            // user, so the test emits it itself.
            Q_EMIT box->activated(index);
            // Choosing closes the dialog. The wait keeps the next pass from finding the old box.
            QTRY_VERIFY(!find<QComboBox>("changeNoteGroupChoice"));
        }
        // Choosing no group stores "all", not the empty id the note began with. The dialog shows
        // both as "无分组", as the reopening below confirms for "all".
        QTRY_COMPARE(stored("n1")->groupId, QStringLiteral("all"));
        clickCard(1, true);
        QPushButton *entry = nullptr;
        QTRY_VERIFY((entry = find<QPushButton>("changeNoteGroupEntry")) != nullptr);
        entry->click();
        QComboBox *box = nullptr;
        QTRY_VERIFY((box = find<QComboBox>("changeNoteGroupChoice")) != nullptr);
        QCOMPARE(box->currentText(), QStringLiteral("无分组"));
    }

    void filterOnAnEmptyGroupLeavesTheNewNoteCard()
    {
        TVX_OK(groups()->addGroup(makeNoteGroup("g1", QStringLiteral("工作"))));
        TVX_OK(groups()->addGroup(makeNoteGroup("g2", QStringLiteral("空"))));
        TVX_OK(notes()->addNote(makeNote("n1", QStringLiteral("a"), QString(), "g1")));
        showNotes();
        QComboBox *filter = grid()->groupFilter();
        QCOMPARE(filter->currentText(), QStringLiteral("全部分组"));
        const int empty = filter->findText(QStringLiteral("空"));
        filter->setCurrentIndex(empty);
        Q_EMIT filter->activated(empty);
        // The one row left is the new-note card, which is no note and so is not filtered out.
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 1);
        QCOMPARE(filter->currentText(), QStringLiteral("空"));
        // A new note made now belongs to the filtered group.
        QCOMPARE(logic()->createNewNote(NoteModel::Markdown)->groupId, QStringLiteral("g2"));
    }

    void groupsDialogRefusesAGroupWithHiddenNotes()
    {
        TVX_OK(groups()->addGroup(makeNoteGroup("g1", QStringLiteral("工作"))));
        TVX_OK(notes()->addNote(makeNote("n1", QStringLiteral("a"), QStringLiteral("x"), "g1")));
        showNotes();
        // The search hides the note of group g1. Deleting the group must still be refused, so the
        // check has to look at all stored notes and not at the cards on show.
        grid()->searchField()->setText(QStringLiteral("nothing matches"));
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 1);
        grid()->editGroupsButton()->click();
        NoteGroupsEditor *editor = nullptr;
        QTRY_VERIFY((editor = find<NoteGroupsEditor>("noteGroupsEditor")) != nullptr);
        QCOMPARE(editor->groupIds(), QStringList{"g1"});
        static_cast<QToolButton *>(editor->deleteButton("g1"))->click();
        QWidget *bar = nullptr;
        QTRY_VERIFY((bar = find<QWidget>("snackbar")) != nullptr);
        // A snackbar with its own title line, not the two texts run into one label.
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("snackbarTitle"))->text(), QStringLiteral("错误"));
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("snackbarText"))->text(), QStringLiteral("分组中还有笔记，无法删除"));
        QVERIFY(groups()->getGroupById("g1"));

        // Typing a name renames on each keystroke without losing the field.
        QLineEdit *field = editor->nameField("g1");
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("AB"));
        QTRY_COMPARE(m_fixture.box<NoteGroupModel>(QStringLiteral("note_groups")).get("g1")->name, QStringLiteral("工作AB"));
        // The same field must still be there: building the rows anew after a rename would take the
        // focus away in the middle of typing.
        QCOMPARE(editor->nameField("g1"), field);
        // clear() does not emit textEdited(), which stands for typing, so it is emitted by hand.
        // An empty name is not stored, and the last name stays.
        field->clear();
        Q_EMIT field->textEdited(QString());
        QVERIFY(passLoopTurns());
        QCOMPARE(groups()->getGroupById("g1")->name, QStringLiteral("工作AB"));

        // With its last note gone the group can be deleted, and its row leaves the dialog.
        TVX_OK(notes()->deleteNote("n1"));
        static_cast<QToolButton *>(editor->deleteButton("g1"))->click();
        QTRY_VERIFY(!groups()->getGroupById("g1"));
        QTRY_VERIFY(editor->groupIds().isEmpty());
    }

    void newGroupDialogNeedsAName()
    {
        showNotes();
        grid()->addGroupButton()->click();
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = find<QLineEdit>("noteGroupNameField")) != nullptr);
        find<QPushButton>("noteGroupConfirmButton")->click();
        // The empty name was refused, so the dialog is still open.
        QVERIFY(find<QLineEdit>("noteGroupNameField"));
        // Only an empty name is refused: two blanks are accepted and stored untrimmed.
        field->setText(QStringLiteral("  "));
        find<QPushButton>("noteGroupConfirmButton")->click();
        QTRY_COMPARE(groups()->state->noteGroups.size(), 1);
        QCOMPARE(groups()->state->noteGroups.at(0)->name, QStringLiteral("  "));
        QTRY_VERIFY(!find<QLineEdit>("noteGroupNameField"));
        // The filter now lists the entry for all groups and the new group.
        QTRY_COMPARE(grid()->groupFilter()->count(), 2);
    }

    // Deleting takes two steps, the entry in the note's sheet and a confirmation. The store
    // empties first, and the grid then drops the card.
    void deleteNoteFromItsSheet()
    {
        TVX_OK(notes()->addNote(makeNote("n1")));
        showNotes();
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 2);
        clickCard(1, true);
        QPushButton *entry = nullptr;
        QTRY_VERIFY((entry = find<QPushButton>("deleteNoteEntry")) != nullptr);
        entry->click();
        QPushButton *confirm = nullptr;
        QTRY_VERIFY((confirm = find<QPushButton>("confirmButton")) != nullptr);
        confirm->click();
        QTRY_COMPARE(storedCount(), 0);
        QTRY_COMPARE(grid()->grid()->model()->rowCount(), 1);
    }

    void hoverFollowsThePointer()
    {
        TVX_OK(notes()->addNote(makeNote("n1")));
        showNotes();
        NotesGridView *view = grid()->grid();
        QTRY_VERIFY(!view->cardRect(1).isEmpty());
        QCOMPARE(page()->hoveredKey(), QString());
        moveTo(view->viewport(), view->cardRect(0).center());
        // The new-note card has the fixed key "add"; a note's card has the note's id as its key.
        QTRY_COMPARE(page()->hoveredKey(), QStringLiteral("add"));
        moveTo(view->viewport(), view->cardRect(1).center());
        QTRY_COMPARE(page()->hoveredKey(), QStringLiteral("n1"));
        // Cards are twice as wide as high, four to a row.
        QCOMPARE(view->cardSize().width(), view->cardSize().height() * 2);
        // right() is the last pixel inside the first card, so a greater left edge means that the
        // two cards do not overlap.
        QVERIFY(view->cardRect(1).left() > view->cardRect(0).right());
    }
};

// Builds the QApplication that widgets need and runs the private slots as tests. The .moc include
// below is needed because classes with Q_OBJECT are declared in this source and not in a header.
QTEST_MAIN(TestNotesPage)
#include "tst_notespage.moc"
