#include "NotesWindow.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/desktop/ai/AiBubble.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/notes/NotesGrid.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/components/MarkdownFolding.h"
#include "view/desktop/notes/components/MarkdownPreview.h"
#include "view/desktop/notes/components/MarkdownSections.h"
#include "view/desktop/notes/components/NoteEditorMarkdownPage.h"
#include "view/desktop/term/editor/TermEditorGrammar.h"
#include "view/desktop/term/editor/QsciHeaders.h"
#include "view/desktop/term/editor/ScintillaIdleHold.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Lines of prose with inline marks, no blank line: one paragraph of about `bytes`.
QString oneParagraph(qsizetype bytes)
{
    QString text;
    for (int n = 0; text.size() < bytes; ++n)
        text += QStringLiteral("line %1 of one *long* paragraph with `code` and 中文 words\n").arg(n);
    text.chop(1);
    return text;
}

// A typed key as the keyboard sends it, also for text that no key code names.
void typeChar(QWidget *target, QChar c)
{
    if (c == QLatin1Char('\n')) {
        QTest::keyClick(target, Qt::Key_Return);
        return;
    }
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
}

// The blocks of a rendered document at its top level, one a line: "H1 text" for a
// heading, "P text" for other text, "T rows x columns: cells" for a table.
QString outline(const QTextDocument *document)
{
    QStringList lines;
    QTextFrame *root = document->rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (auto *table = qobject_cast<QTextTable *>(it.currentFrame())) {
            QStringList cells;
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    QTextCursor text = cell.firstCursorPosition();
                    text.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                    cells.append(text.selectedText());
                }
            }
            lines.append(QStringLiteral("T %1x%2: %3").arg(table->rows()).arg(table->columns()).arg(cells.join(QLatin1Char(','))));
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid() || block.text().isEmpty())
            continue;
        const int level = block.blockFormat().headingLevel();
        lines.append((level > 0 ? QStringLiteral("H%1 ").arg(level) : QStringLiteral("P ")) + block.text());
    }
    return lines.join(QLatin1Char('\n'));
}

// What a reader sees of each block beyond the outline: the list it stands in (its style
// and indent), a ground of its own and its heading level.
QString blockView(const QTextDocument *document)
{
    QStringList lines;
    QTextFrame *root = document->rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (it.currentFrame()) {
            lines.append(QStringLiteral("frame"));
            continue;
        }
        const QTextBlock block = it.currentBlock();
        QString line;
        if (const QTextList *list = block.textList())
            line += QStringLiteral("L%1/%2 ").arg(int(list->format().style())).arg(list->format().indent());
        if (block.blockFormat().background().style() != Qt::NoBrush)
            line += QStringLiteral("G ");
        line += QStringLiteral("H%1 ").arg(block.blockFormat().headingLevel());
        lines.append(line + block.text());
    }
    return lines.join(QLatin1Char('\n'));
}

QString joinedPieces(const QList<markdown_sections::Piece> &pieces)
{
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !pieces.at(i).inLine)
            joined += QLatin1Char('\n');
        joined += pieces.at(i).text;
    }
    return joined;
}

} // namespace

// The Markdown note editor on long text: the preview's pieces, a large paste and leaving.
class TestMarkdownNote : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<QWidget> m_window;
    IndexPage *m_index = nullptr;

    static std::shared_ptr<notes_page::NotesLogic> logic()
    {
        return ServiceContainer::instance().ensure<notes_page::NotesLogic>();
    }
    static std::shared_ptr<NotesServiceLogic> notes() { return ServiceContainer::instance().ensure<NotesServiceLogic>(); }

    NotesPage *page() const { return qobject_cast<NotesPage *>(m_index->currentPage()); }
    NoteEditorMarkdownPage *editor() const
    {
        return page() ? qobject_cast<NoteEditorMarkdownPage *>(page()->body()) : nullptr;
    }

    // Stores a Markdown note and opens it in the editor; a failed step fails the test.
    void openNote(const char *id, const QString &content)
    {
        auto note = makeNote(id, QStringLiteral("md"), content);
        note->type = NoteModel::Markdown;
        TVX_OK(notes()->addNote(note));
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
        QVERIFY(page());
        NotesGridView *view = page()->gridPage()->grid();
        QTRY_COMPARE(view->model()->rowCount(), 2);
        QTRY_VERIFY(!view->cardRect(1).isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cardRect(1).topLeft() + QPoint(20, 20));
        QTRY_VERIFY(editor());
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->preview()->isRendering(), 60000);
    }

    // Pastes the text at the end of the source as the keyboard's paste does.
    void pasteAtEnd(const QString &text)
    {
        QsciScintilla *source = editor()->sourceEditor();
        QApplication::clipboard()->setText(text);
        source->setFocus();
        const int last = source->lines() - 1;
        source->setCursorPosition(last, source->text(last).size());
        QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
        // Lines wrap again after the paste, in the editor's own time.
        QCOMPARE(source->wrapMode(), QsciScintilla::WrapWord);
    }

private Q_SLOTS:
    // Which lines open a fold, and how deep: only the marks at a line's start count.
    void foldLevelsFollowTheMarksAtLineStarts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("depths"); // per line; a negative depth -n is a heading of n marks
        QTest::newRow("headings") << QStringLiteral("# a\nx\n## b\ny\n# c") << QList<int>{-1, 1, -2, 2, -1};
        QTest::newRow("a tab, the end of the text") << QStringLiteral("#\tone\n##") << QList<int>{-1, -2};
        QTest::newRow("three spaces, four") << QStringLiteral("   # a\n    # b") << QList<int>{-1, 1};
        QTest::newRow("seven marks, no space") << QStringLiteral("#######\n#x\n# y") << QList<int>{0, 0, -1};
        QTest::newRow("fences") << QStringLiteral("# a\n~~~~\n# no\n~~~\n# no\n~~~~~\n## b")
                                << QList<int>{-1, 1, 1, 1, 1, 1, -2};
        QTest::newRow("a backtick fence does not close a tilde one")
            << QStringLiteral("```\n~~~\n# no\n```\n# yes") << QList<int>{0, 0, 0, 0, -1};
        QTest::newRow("wide characters before and in a heading")
            << QStringLiteral("标题 # x\n# 标题 😀\n😀\r\n## 二") << QList<int>{0, -1, 1, -2};
    }

    void foldLevelsFollowTheMarksAtLineStarts()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, depths);
        QsciScintilla editor;
        auto *folding = new MarkdownFolding(&editor);
        editor.setText(text);
        folding->updateAll();
        const int base = int(QsciScintillaBase::SC_FOLDLEVELBASE);
        for (int line = 0; line < depths.size(); ++line) {
            const int level = int(editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line)));
            const bool heading = level & int(QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
            const int depth = (level & int(QsciScintillaBase::SC_FOLDLEVELNUMBERMASK)) - base;
            const int expected = depths.at(line);
            QVERIFY2(heading == (expected < 0), qPrintable(QStringLiteral("line %1").arg(line)));
            // A heading of n marks sits at depth n - 1; the lines under it at n.
            QCOMPARE(depth, expected < 0 ? -expected - 1 : expected);
        }
    }

    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        NotesPage::registerRoute();
    }

    void init() { openNotesWindow(m_fixture, m_window, m_index, 1300); }
    void cleanup() { closeNotesWindow(m_fixture, m_window, m_index); }

    // Long paragraphs at the top level are cut into short parts; what a cut would change
    // the meaning of (lists, quotes, code, tables, HTML) stays whole, and the pieces always
    // give the source back.
    void longParagraphsAreCutWhereSafe_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("context");
        const QString para = oneParagraph(20000);
        QString oneLine = para;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QString noSpaces;
        while (noSpaces.size() < 60000)
            noSpaces += QStringLiteral("数据服务器连接");
        QString listed = QStringLiteral("- ") + para;
        QString quoted = para;
        quoted.replace(QLatin1Char('\n'), QStringLiteral("\n> "));
        QTest::newRow("short paragraph") << QStringLiteral("a\nb\nc") << false << QString();
        QTest::newRow("long paragraph") << para << true << QString();
        QTest::newRow("after a heading and a blank line") << QStringLiteral("# t\n\n") + para + QStringLiteral("\n\nend") << true << QString();
        QTest::newRow("one long line") << oneLine << true << QString();
        QTest::newRow("no spaces at all") << noSpaces << true << QString();
        QTest::newRow("lazy lines of a list item") << listed << true << QStringLiteral("- ");
        QTest::newRow("quoted") << QStringLiteral("> ") + quoted << true << QString();
        QTest::newRow("lazy lines of a quote") << QStringLiteral("> ") + para << true << QStringLiteral("> ");
        QTest::newRow("indented lines of a list item") << QStringLiteral("- a\n  ") + QString(para).replace(QLatin1Char('\n'), QStringLiteral("\n  ")) << false << QString();
        QTest::newRow("fenced code") << QStringLiteral("```\n") + para + QStringLiteral("\n```") << false << QString();
        QTest::newRow("html block") << QStringLiteral("<div>\n") + para << false << QString();
        QTest::newRow("table rows") << QStringLiteral("| a |\n|---|\n") + para << false << QString();
    }

    void longParagraphsAreCutWhereSafe()
    {
        QFETCH(QString, source);
        QFETCH(bool, cut);
        QFETCH(QString, context);
        const QList<markdown_sections::Piece> pieces = markdown_sections::pieces(source);
        QCOMPARE(joinedPieces(pieces), source);
        QCOMPARE(pieces.size() > 1, cut);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const markdown_sections::Piece &piece = pieces.at(i);
            QCOMPARE(piece.continues, i > 0);
            QCOMPARE(piece.continued, i + 1 < pieces.size());
            // The marks that put a carried-on paragraph in its item or quote.
            if (i > 0 && !piece.text.startsWith(QLatin1Char('>')))
                QCOMPARE(piece.context, context);
            // Short enough to render in linear time, and each part starts as a paragraph.
            QVERIFY2(!cut || piece.text.size() <= 9 * markdown_sections::PartLength + 200, qPrintable(QString::number(piece.text.size())));
            if (i > 0) {
                QVERIFY(!piece.text.startsWith(QLatin1Char(' ')));
                QVERIFY(!piece.text.startsWith(QLatin1Char('-')));
            }
        }
        if (!cut)
            return;
        // Where a line ends, a part is cut only with its inline marks closed.
        for (const markdown_sections::Piece &piece : pieces) {
            if (piece.inLine || piece.text.size() >= 4 * markdown_sections::PartLength)
                continue;
            QCOMPARE(piece.text.count(QLatin1Char('`')) % 2, 0);
            QCOMPARE(piece.text.count(QLatin1Char('*')) % 2, 0);
        }
    }

    void aLongPastedParagraphIsShown_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("shownStart");
        QTest::addColumn<int>("indent");
        QTest::newRow("top level") << QStringLiteral("# 标题\n\nsmall") << QStringLiteral("\n\n")
                                   << QStringLiteral("标题\nsmall\nline 0 of one long paragraph with code") << 0;
        // Lines that run on lazily from a list item stay in the item, however long.
        QTest::newRow("list item") << QStringLiteral("- item") << QStringLiteral(" ")
                                   << QStringLiteral("item line 0 of one long paragraph with code") << 1;
    }

    // GitHub-flavoured readings of where a table ends and where it starts, the same in a
    // note's preview and in a chat bubble.
    void tablesEndAndStartAsOnGithub_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("heading after the last row")
            << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n# Heading\ntext")
            << QStringLiteral("T 2x2: a,b,1,2\nH1 Heading\nP text");
        QTest::newRow("quote after the last row")
            << QStringLiteral("| a |\n|---|\n| 1 |\n> said") << QStringLiteral("T 2x1: a,1\nP said");
        QTest::newRow("table under a paragraph line")
            << QStringLiteral("Intro line\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |")
            << QStringLiteral("P Intro line\nT 2x3: a,b,c,1,2,3");
        QTest::newRow("table under two paragraph lines")
            << QStringLiteral("one\ntwo\na | b\n:-- | --:\n1 | 2")
            << QStringLiteral("P one two\nT 2x2: a,b,1,2");
        // What already read as GitHub does stays so.
        QTest::newRow("text after the last row is a row")
            << QStringLiteral("| a |\n|---|\n| 1 |\nmore") << QStringLiteral("T 3x1: a,1,more");
        QTest::newRow("pipes without a delimiter row are text")
            << QStringLiteral("a | b\nc | d") << QStringLiteral("P a | b c | d");
        QTest::newRow("header cells must match the delimiter row")
            << QStringLiteral("text\n| a | b |\n|---|\n") << QStringLiteral("P text | a | b | |---|");
        QTest::newRow("a table in fenced code is code")
            << QStringLiteral("```\ntext\n| a |\n|---|\n```") << QStringLiteral("P text\nP | a |\nP |---|");
        QTest::newRow("heading after a table and a blank line")
            << QStringLiteral("| a |\n|---|\n| 1 |\n\n## H") << QStringLiteral("T 2x1: a,1\nH2 H");
    }

    void tablesEndAndStartAsOnGithub()
    {
        QFETCH(QString, source);
        QFETCH(QString, shown);
        MarkdownPreview preview;
        QSignalSpy rendered(&preview, &MarkdownPreview::rendered);
        preview.render(source);
        QVERIFY(rendered.wait(30000));
        QCOMPARE(outline(preview.document()), shown);

        QWidget holder;
        AiBubble bubble(false, &holder);
        bubble.setMarkdown(source);
        QCOMPARE(outline(bubble.textView()->document()), shown);
    }

    // A long note is rendered on both render threads at once and joined; it shows what its
    // sections show rendered one by one, in their order.
    void aLongNoteShowsWhatItsSectionsShow()
    {
        const auto section = [](int k) {
            QString text = QStringLiteral("## Section %1\n\n").arg(k);
            for (int line = 0; line < 20; ++line)
                text += QStringLiteral("Line %1 of section %2 with **bold**, `code` and 中文 that goes on a while.\n")
                            .arg(line)
                            .arg(k);
            text += QStringLiteral("\n- item a%1\n- item b%1\n  - nested %1\n\n1. first %1\n2. second %1\n\n"
                                   "| h%1 | v |\n|---|---|\n| x%1 | y |\n\n```\ncode %1\n```\n\n> quote %1\n\n")
                        .arg(k);
            return text;
        };
        QString note;
        QStringList outlines;
        QStringList blocks;
        for (int k = 0; note.size() < 320 * 1024; ++k) {
            note += section(k);
            MarkdownPreview alone;
            QSignalSpy rendered(&alone, &MarkdownPreview::rendered);
            alone.render(section(k));
            QVERIFY(rendered.wait(30000));
            outlines.append(outline(alone.document()));
            blocks.append(blockView(alone.document()));
        }
        MarkdownPreview whole;
        QSignalSpy rendered(&whole, &MarkdownPreview::rendered);
        whole.render(note);
        QVERIFY(rendered.wait(60000));
        QVERIFY(!whole.isRendering());
        QCOMPARE(outline(whole.document()), outlines.join(QLatin1Char('\n')));
        QCOMPARE(blockView(whole.document()), blocks.join(QLatin1Char('\n')));
    }

    // A long note is laid out without shaping, unless its text has what only shaping
    // draws right; text typed later that needs it shapes the note again.
    void aLongNoteIsShapedWhereItsTextNeedsIt_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("unshaped");
        QTest::newRow("plain text and Chinese") << QStringLiteral("中文 words") << true;
        QTest::newRow("a family emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << false;
        QTest::newRow("a flag") << QStringLiteral("\U0001F1E8\U0001F1F3") << false;
        QTest::newRow("a skin tone") << QStringLiteral("\U0001F44D\U0001F3FD") << false;
        QTest::newRow("a keycap") << QStringLiteral("1\uFE0F\u20E3") << false;
        QTest::newRow("a combining accent") << QStringLiteral("e\u0301") << false;
    }

    void aLongNoteIsShapedWhereItsTextNeedsIt()
    {
        QFETCH(QString, extra);
        QFETCH(bool, unshaped);
        QString note;
        for (int n = 0; note.size() < 120 * 1024; ++n)
            note += QStringLiteral("Paragraph %1 with **bold** and `code` in it.\n\n").arg(n);
        const auto isUnshaped = [](const MarkdownPreview &preview) {
            return bool(preview.document()->defaultFont().styleStrategy() & QFont::PreferNoShaping);
        };
        MarkdownPreview preview;
        QSignalSpy rendered(&preview, &MarkdownPreview::rendered);
        preview.render(note + extra);
        QVERIFY(rendered.wait(60000));
        QCOMPARE(isUnshaped(preview), unshaped);
        if (!unshaped)
            return;
        // Typed at the end afterwards: a patch of the last piece.
        preview.render(note + extra + QStringLiteral(" \U0001F468\u200D\U0001F469\u200D\U0001F467"));
        QVERIFY(rendered.wait(60000));
        QVERIFY(!preview.isRendering());
        QVERIFY(!isUnshaped(preview));
    }

    // A note card shows the start of a long note, not megabytes to elide at each paint.
    void aCardTakesTheStartOfALongNote()
    {
        const QString text = QStringLiteral(" \n") + oneParagraph(1024 * 1024);
        const QString card = NotesGridModel::cardText(text);
        QCOMPARE(card.size(), NotesGridModel::CardTextLength);
        QVERIFY(card.startsWith(QStringLiteral("line 0 of one *long* paragraph")));
        QVERIFY(!card.contains(QLatin1Char('\n')));
    }

    // Undo takes typing back a word or a line break at a time, also where an input
    // method commits text, and never past the caret's last move.
    void undoStepsAreWordsAndLines()
    {
        openNote("u1", QStringLiteral("old"));
        if (QTest::currentTestFailed())
            return;
        QsciScintilla *source = editor()->sourceEditor();
        source->setFocus();
        source->setCursorPosition(0, 3);
        for (const QChar c : QStringLiteral(" hello  world\nnext line"))
            typeChar(source, c);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中文"));
        QApplication::sendEvent(source, &commit);
        typeChar(source, QLatin1Char('x'));
        // The caret moves: what is typed then is a step of its own.
        source->setCursorPosition(0, 0);
        for (const QChar c : QStringLiteral("ab"))
            typeChar(source, c);
        QCOMPARE(editor()->source(), QStringLiteral("abold hello  world\nnext line中文x"));
        const QStringList steps = {
            QStringLiteral("old hello  world\nnext line中文x"),
            QStringLiteral("old hello  world\nnext line"),
            QStringLiteral("old hello  world\nnext "),
            QStringLiteral("old hello  world\n"),
            QStringLiteral("old hello  world"),
            QStringLiteral("old hello  "),
            QStringLiteral("old "),
            QStringLiteral("old"),
        };
        for (const QString &step : steps) {
            QVERIFY(source->isUndoAvailable());
            source->undo();
            QCOMPARE(editor()->source(), step);
        }
        QVERIFY(!source->isUndoAvailable());
        // Redo walks the same steps forward.
        source->redo();
        QCOMPARE(editor()->source(), QStringLiteral("old "));
    }

    // Typing in a long note marks only the layouts of the lines in view stale: the editor
    // keeps no others, after opening the note and after a paste alike (each turns
    // wrapping back on, which by itself keeps every line's layout).
    void theSourceKeepsOnlyTheLayoutsInView()
    {
        openNote("l1", QStringLiteral("# title\n\nsome text"));
        if (QTest::currentTestFailed())
            return;
        QsciScintilla *source = editor()->sourceEditor();
        const auto cacheLevel = [source] { return source->SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE); };
        QCOMPARE(cacheLevel(), long(QsciScintillaBase::SC_CACHE_PAGE));
        pasteAtEnd(QStringLiteral("\npasted line\n"));
        QVERIFY(editor()->source().endsWith(QStringLiteral("pasted line\n")));
        QCOMPARE(cacheLevel(), long(QsciScintillaBase::SC_CACHE_PAGE));
    }

    // A 1 MB paragraph pasted into a small note: the source has it at once, the preview
    // within seconds, as blocks with no room between them.
    void aLongPastedParagraphIsShown()
    {
        QFETCH(QString, note);
        QFETCH(QString, before);
        QFETCH(QString, shownStart);
        QFETCH(int, indent);
        openNote("p1", note);
        if (QTest::currentTestFailed())
            return;
        const QString big = oneParagraph(1024 * 1024);
        pasteAtEnd(before + big + QStringLiteral("\nlast words"));
        QVERIFY(editor()->source().endsWith(QStringLiteral("last words")));
        MarkdownPreview *preview = editor()->preview();
        QTRY_VERIFY_WITH_TIMEOUT(preview->toPlainText().endsWith(QStringLiteral("last words")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isRendering(), 60000);
        const QTextDocument *doc = preview->document();
        QVERIFY(doc->blockCount() > 100);
        QTextBlock last = doc->lastBlock();
        QCOMPARE(last.blockFormat().topMargin(), 0.0);
        QCOMPARE(last.previous().blockFormat().bottomMargin(), 0.0);
        QVERIFY(!last.textList());
        const int lastIndent = last.blockFormat().indent();
        QCOMPARE(lastIndent, indent);
        if (indent > 0)
            QCOMPARE(doc->begin().textList()->format().indent(), indent);
        QVERIFY2(doc->toPlainText().startsWith(shownStart), qPrintable(doc->toPlainText().left(80)));
    }

    // A long paste: while the preview renders it, the source wraps only the lines in
    // view (its background wrapping would take the cores the render needs), and once the
    // preview shows it the source wraps the rest by itself. A short paste holds nothing.
    void aLongPasteIsWrappedOnceThePreviewShowsIt()
    {
        openNote("w1", QStringLiteral("small"));
        if (QTest::currentTestFailed())
            return;
        QsciScintilla *source = editor()->sourceEditor();
        MarkdownPreview *preview = editor()->preview();
        pasteAtEnd(QStringLiteral(" short paste"));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isRendering(), 30000);
        QVERIFY(!ScintillaIdleHold::holding());

        // Lines of 400 characters, each several lines on screen.
        QString big;
        for (int n = 0; big.size() < 1024 * 1024; ++n)
            big += QStringLiteral("\nline %1 ").arg(n) + QString(390, QLatin1Char('w')).replace(9, 1, QLatin1Char(' '));
        QSignalSpy decoded(preview, &MarkdownPreview::decoded);
        pasteAtEnd(big);
        const auto displayLines = [source] {
            const long lastLine = source->lines() - 1;
            return source->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, lastLine)
                 + source->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, lastLine);
        };
        QVERIFY(decoded.wait(30000));
        QVERIFY(ScintillaIdleHold::holding() || !preview->isRendering());
        // The lines in view are wrapped whenever they paint; those well above them are not,
        // until the preview shows the paste. The paste is at the end, so they are nearly all.
        const long topLine = source->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                                   source->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
        const long wellAbove = std::max(0L, topLine - 50);
        QVERIFY(wellAbove > source->lines() / 2);
        const auto displayLinesAbove = [source, wellAbove] {
            return source->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, wellAbove);
        };
        // Unwrapped, each of those lines is one line on screen.
        const long held = displayLinesAbove();
        QCOMPARE(held, wellAbove);
        QElapsedTimer clock;
        clock.start();
        while (preview->isRendering() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Once the render is shown the wrapping goes on, rightly.
            if (preview->isRendering())
                QCOMPARE(displayLinesAbove(), held);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isRendering(), 60000);
        QVERIFY(!ScintillaIdleHold::holding());
        QVERIFY(preview->toPlainText().endsWith(big.right(390).trimmed()));
        // Every pasted line wraps on screen, the last included.
        const long lines = source->lines();
        QTRY_VERIFY_WITH_TIMEOUT(displayLines() >= 2 * (lines - 1), 60000);
    }

    // After a long paste the lines in view are coloured as they paint, without the
    // grammar reading every byte above them first; those are coloured in slices between
    // events, and once the slices are through every byte has the colour the grammar gives
    // the whole text read at once (a code fence opened in the paste's first lines and
    // closed at its end decides the colours of everything in between).
    void aLongPasteIsColouredAboveTheViewAfterwards()
    {
        openNote("c1", QStringLiteral("small"));
        if (QTest::currentTestFailed())
            return;
        QsciScintilla *source = editor()->sourceEditor();
        QString big = QStringLiteral("\n```\n");
        for (int n = 0; big.size() < 1024 * 1024; ++n)
            big += QStringLiteral("line %1 **bold** `code` _under_\n").arg(n);
        big += QStringLiteral("```\n# heading after\nplain *text*\n");
        const long start = source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        pasteAtEnd(big);
        QVERIFY(editor()->colouringAfterPaste());
        QVERIFY(source->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED)
                > start + NoteEditorMarkdownPage::RestyleSliceBytes);
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->colouringAfterPaste(), 30000);
        // Whatever painting is left to colour, as the window would.
        const long length = source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        source->SendScintilla(QsciScintillaBase::SCI_COLOURISE, source->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED),
                              length);

        QsciScintilla reference;
        reference.setUtf8(true);
        reference.setLexer(createTermEditorLexer(TermEditorGrammar::Markdown, &reference));
        reference.setText(source->text());
        QCOMPARE(reference.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), length);
        reference.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        long differing = 0;
        long first = -1;
        for (long at = 0; at < length; ++at) {
            if (source->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, at)
                != reference.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, at)) {
                ++differing;
                if (first < 0)
                    first = at;
            }
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 bytes differ, the first at %2 of %3")
                                                .arg(differing)
                                                .arg(first)
                                                .arg(length)));
    }

    // "Paste" from the source's own context menu goes the keyboard's way: the long text
    // goes in without wrapping every line above it at once, and the preview renders it
    // right away with the source's background wrapping held for it.
    void aPasteFromTheMenuGoesTheKeyboardsWay()
    {
        openNote("m1", QStringLiteral("small"));
        if (QTest::currentTestFailed())
            return;
        QsciScintilla *source = editor()->sourceEditor();
        const QString big = QStringLiteral("\n") + oneParagraph(512 * 1024);
        QApplication::clipboard()->setText(big);
        source->setCursorPosition(0, 5);
        const std::unique_ptr<QMenu> menu(source->createStandardContextMenu());
        QAction *paste = nullptr;
        for (QAction *action : menu->actions()) {
            const QString text = action->text().remove(QLatin1Char('&')).toLower();
            if (text.startsWith(QStringLiteral("paste")) || text.startsWith(QStringLiteral("粘贴")))
                paste = action;
        }
        QVERIFY(paste);
        QVERIFY(paste->isEnabled());
        paste->trigger();
        QCOMPARE(source->wrapMode(), QsciScintilla::WrapWord);
        QVERIFY(editor()->source().endsWith(big.right(40)));
        QVERIFY(editor()->preview()->isRendering());
        QVERIFY(ScintillaIdleHold::holding());
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->preview()->isRendering(), 60000);
        QVERIFY(!ScintillaIdleHold::holding());
        QVERIFY(editor()->preview()->toPlainText().endsWith(QStringLiteral("中文 words")));
    }

    // Leaving the note while the preview renders a 1 MB paragraph waits for nothing.
    void leavingWhileALongParagraphRendersDoesNotWait()
    {
        openNote("p2", QStringLiteral("small"));
        if (QTest::currentTestFailed())
            return;
        MarkdownPreview *preview = editor()->preview();
        QSignalSpy decoded(preview, &MarkdownPreview::decoded);
        pasteAtEnd(QStringLiteral("\n") + oneParagraph(1024 * 1024));
        // Decoded on the render thread, right before the render starts.
        QVERIFY(decoded.wait(30000));
        QVERIFY(preview->isRendering());
        const QPointer<NoteEditorMarkdownPage> leaving = editor();
        QElapsedTimer clock;
        clock.start();
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QTRY_VERIFY_WITH_TIMEOUT(leaving.isNull(), 30000);
        // A bound that only catches a hang: one turn of the loop above can hold longer
        // than its timeout.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(logic()->state->draft->content.endsWith(QStringLiteral("中文 words")));
        // The render left behind ends by itself; a new preview renders at once.
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/note"));
        QTRY_VERIFY(editor());
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->preview()->isRendering(), 60000);
        QVERIFY(editor()->preview()->toPlainText().endsWith(QStringLiteral("中文 words")));
    }
};

QTEST_MAIN(TestMarkdownNote)
#include "tst_markdownnote.moc"
