/*
 * Tests a document layout by comparing an edited editor with one freshly opened on the same
 * content, by block heights or by pixels, and by asking it for hits, caret places and key moves.
 * layoutNote() builds notes in which a line's number decides its kind, so tests can pick a bullet,
 * a wrapped line or a list item by number. Editor shows a NoteRichTextEdit and fills it through
 * NoteDocument. Layout goes on after a note is opened, so tests wait for settled() before they
 * rely on figures for the whole document.
 */
#include "core/model/note/NoteDocument.h"
#include "view/desktop/notes/components/NoteRichTextEdit.h"
#include "view/desktop/notes/components/NoteTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

#include <functional>
#include <memory>

// moc misreads raw string literals that hold JSON, so the bodies that hold them are
// hidden from it; it needs only the declarations.

using namespace tavrix;

// Named, not anonymous: the test class's lambdas capture these.
namespace note_text_layout_test {

// A note of numbered lines; lines 12 to 16 form a numbered list, every fifth other line is
// a bullet, every ninth a heading, every eleventh long enough to wrap.
QString layoutNote(int lines)
{
    // The result has one block more than asked for: layoutNote(300) gives blocks 0 to 299 and a
    // last one, "end". Tests count on that last block being three letters long.
    QString out = QStringLiteral("[");
    for (int i = 0; i < lines; ++i) {
        QString text = QStringLiteral("line %1 word%1").arg(i);
        if (i % 11 == 3)
            text += QStringLiteral(" a long wrapping run of words 中文 文字").repeated(6);
        out += QStringLiteral("{\"insert\":\"%1\"},").arg(text);
        // The first branch that fits wins: 15 is numbered although it divides by 5, and 45 is a
        // heading, not a bullet. Length is decided apart from this, so 14 is both numbered and
        // long.
        if (i >= 12 && i <= 16)
            out += QStringLiteral("{\"insert\":\"\\n\",\"attributes\":{\"list\":\"ordered\"}},");
        else if (i % 9 == 0)
            out += QStringLiteral("{\"insert\":\"\\n\",\"attributes\":{\"header\":2}},");
        else if (i % 5 == 0)
            out += QStringLiteral("{\"insert\":\"\\n\",\"attributes\":{\"list\":\"bullet\"}},");
        else
            out += QStringLiteral("{\"insert\":\"\\n\"},");
    }
    out += QStringLiteral("{\"insert\":\"end\\n\"}]");
    return out;
}

// Owns one shown editor. The document and its layout belong to that editor and go with it.
struct Editor {
    std::unique_ptr<NoteRichTextEdit> edit = std::make_unique<NoteRichTextEdit>();

    // Margin and size are set before the note is read. Wrapping depends on the width, so two
    // editors can be compared by height only if they are given the same size.
    explicit Editor(const QString &content, QSize size = {600, 400})
    {
        edit->document()->setDocumentMargin(16);
        edit->resize(size);
        edit->show();
        if (!NoteDocument::read(content, *edit->document()).ok())
            qFatal("the note does not read");
    }
    QTextDocument *document() const { return edit->document(); }
    // Null if the document has some other layout. settled() then says false, so a wait for it
    // times out instead of using a null pointer.
    NoteTextLayout *layout() const { return qobject_cast<NoteTextLayout *>(document()->documentLayout()); }
    bool settled() const { return layout() && layout()->isSettled(); }
    // What the screen shows of the text, as drawn by the repaints Qt was asked for.
    QImage onScreen() const
    {
        // Pending repaints have to reach the window first. The picture is then taken from the
        // screen and not by QWidget::grab(), which would paint the whole widget again and so hide
        // a spot that was left stale.
        QCoreApplication::processEvents();
        const QRect viewport = edit->viewport()->geometry();
        return edit->screen()
            ->grabWindow(edit->winId(), viewport.x(), viewport.y(), viewport.width(), viewport.height())
            .toImage();
    }
};

} // namespace note_text_layout_test

using note_text_layout_test::Editor;
using note_text_layout_test::layoutNote;

// The rich-text editor's own document layout: heights kept in the block tree, positions
// from them, drawing, hit tests and the caret, against what the editor does with them.
class TestNoteTextLayout : public QObject {
    Q_OBJECT

    // Every block's top is the margin plus the heights above it, and each height is what
    // a freshly opened editor of the same width and content gives the block.
    static void checkAgainstFresh(const Editor &e)
    {
        QTRY_VERIFY_WITH_TIMEOUT(e.settled(), 60000);
        // The content goes through write and read again, so a block format lost on the way would
        // show up here as a different height.
        Editor fresh(NoteDocument::write(*e.document()), e.edit->size());
        QTRY_VERIFY_WITH_TIMEOUT(fresh.settled(), 60000);
        // The loop steps through both documents together, which needs equal counts.
        QCOMPARE(fresh.document()->blockCount(), e.document()->blockCount());
        const QAbstractTextDocumentLayout *layout = e.document()->documentLayout();
        // With a margin of 16 and blocks 20 and 30 high, the tops are 16 and 36, and the document
        // is 66 + 16 = 82 high.
        qreal top = e.document()->documentMargin();
        QTextBlock other = fresh.document()->firstBlock();
        for (QTextBlock block = e.document()->firstBlock(); block.isValid(); block = block.next(), other = other.next()) {
            const QRectF rect = layout->blockBoundingRect(block);
            QCOMPARE(rect.top(), top);
            QCOMPARE(rect.height(), fresh.document()->documentLayout()->blockBoundingRect(other).height());
            top += rect.height();
        }
        QCOMPARE(layout->documentSize().height(), top + e.document()->documentMargin());
    }

private Q_SLOTS:
    void blockTreeSumsHeightsAcrossEdits()
    {
        // What the layout builds on: a line count set on a block stays with it while
        // other blocks come and go, and the first line numbers sum those above.
        QTextDocument document;
        QTextCursor cursor(&document);
        // A new document already holds one empty block, so the first pass adds none and there are
        // 20 in the end.
        for (int i = 0; i < 20; ++i) {
            if (i)
                cursor.insertBlock();
            cursor.insertText(QStringLiteral("b%1").arg(i));
        }
        // Heights run from 10 to 29, no two alike, so a count that ended up on the wrong block
        // would be noticed. Block 15 gets 25.
        int height = 10;
        for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
            block.setLineCount(height++);
        const auto check = [&document] {
            int sum = 0;
            for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
                QCOMPARE(block.firstLineNumber(), sum);
                QCOMPARE(document.findBlockByLineNumber(sum + block.lineCount() - 1), block);
                sum += block.lineCount();
            }
            QCOMPARE(document.lineCount(), sum);
        };
        const int kept = document.findBlockByNumber(15).lineCount();
        // Three line breaks add three blocks above, so the block that was number 15 is now 18.
        QTextCursor(document.findBlockByNumber(3)).insertText(QStringLiteral("x\ny\nz\n"));
        check();
        QCOMPARE(document.findBlockByNumber(18).lineCount(), kept);
        // From the start of block 5 to the start of block 9 is four blocks, which brings the kept
        // one from 18 to 14.
        QTextCursor remove(document.findBlockByNumber(5));
        remove.setPosition(document.findBlockByNumber(9).position(), QTextCursor::KeepAnchor);
        remove.removeSelectedText();
        check();
        QCOMPARE(document.findBlockByNumber(14).lineCount(), kept);
        // The four blocks come back. Just the sums are checked now, whatever line counts the
        // restored blocks have.
        document.undo();
        check();
    }

    // Each row is an edit made to a settled note. Most of them change how many blocks there are or
    // how high one is far above the end, so that thousands of tops below have to follow.
    void heightsAndPositionsAfterEdits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<std::function<void(QTextEdit *)>>("edit");
        // Qt Test needs the function type registered to hold it in a row.
        qRegisterMetaType<std::function<void(QTextEdit *)>>();
        // Gives a cursor at the start of a block. The rows run after this function has returned,
        // so they capture it by value.
        const auto at = [](QTextEdit *edit, int block) { return QTextCursor(edit->document()->findBlockByNumber(block)); };
        QTest::newRow("typed into a line far above the end") << 3000 << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 20);
            c.insertText(QStringLiteral(" more words that make the line wrap once it is long enough").repeated(4));
        });
        QTest::newRow("line break") << 3000 << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 40);
            c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
            c.insertBlock();
        });
        QTest::newRow("lines removed") << 3000 << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 100);
            c.setPosition(at(e, 260).position() + 2, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        });
        QTest::newRow("paste of many lines") << 3000 << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 7);
            QStringList lines;
            for (int i = 0; i < 500; ++i)
                lines << QStringLiteral("pasted %1").arg(i).repeated(1 + i % 13);
            c.insertText(lines.join(QLatin1Char('\n')));
        });
        // The whole insertion is one undo step, so a single undo takes out all 900 breaks.
        QTest::newRow("undo of a paste") << 3000 << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 7);
            c.insertText(QStringLiteral("a\nb\nc\n").repeated(300));
            e->document()->undo();
        });
        // Changes the format alone: the height must follow although no letter was typed.
        QTest::newRow("heading made") << 3000 << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 2);
            NoteDocument::LineFormat line;
            line.header = 1;
            NoteDocument::setLineFormat(c, line);
        });
        // From 3001 blocks down to three, so nearly all heights kept so far have to go.
        QTest::newRow("everything replaced") << 3000 << std::function<void(QTextEdit *)>([](QTextEdit *e) {
            QTextCursor c(e->document());
            c.select(QTextCursor::Document);
            c.insertText(QStringLiteral("one\ntwo\nthree"));
        });
    }

    void heightsAndPositionsAfterEdits()
    {
        QFETCH(int, lines);
        QFETCH(std::function<void(QTextEdit *)>, edit);
        Editor e(layoutNote(lines));
        // Makes sure that the editor uses this layout at all before anything is measured.
        QVERIFY(e.layout());
        // The edit is to meet a finished layout, not one still working through the note.
        QTRY_VERIFY_WITH_TIMEOUT(e.settled(), 60000);
        edit(e.edit.get());
        checkAgainstFresh(e);
    }

    // The edits are near the top of the note, where a view that has not been scrolled shows them.
    // Each changes text, breaks or formats in a different way, and so needs a different area
    // repainted.
    void repaintsLeaveWhatAFreshEditorShows_data()
    {
        QTest::addColumn<std::function<void(QTextEdit *)>>("edit");
        qRegisterMetaType<std::function<void(QTextEdit *)>>();
        const auto at = [](QTextEdit *edit, int block) { return QTextCursor(edit->document()->findBlockByNumber(block)); };
        QTest::newRow("text typed") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            at(e, 4).insertText(QStringLiteral("typed "));
        });
        QTest::newRow("line joined to the one above") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            at(e, 6).deletePreviousChar();
        });
        // The selection runs to the start of the next line, so the break goes too and the lines
        // below move up.
        QTest::newRow("line removed") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 5);
            c.setPosition(at(e, 6).position(), QTextCursor::KeepAnchor);
            c.removeSelectedText();
        });
        QTest::newRow("line break") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 7);
            c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
            c.insertBlock();
        });
        QTest::newRow("wrapped line made short") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 3);
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            c.insertText(QStringLiteral("short"));
        });
        QTest::newRow("numbered line made a bullet") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            QTextCursor c = at(e, 10);
            NoteDocument::LineFormat line;
            line.list = NoteDocument::ListKind::Bullet;
            NoteDocument::setLineFormat(c, line);
        });
        // Handling events in between gives the pasted lines a chance to be drawn, so that the undo
        // has something to clear from the screen.
        QTest::newRow("paste then undo") << std::function<void(QTextEdit *)>([at](QTextEdit *e) {
            at(e, 2).insertText(QStringLiteral("p\n").repeated(200));
            QCoreApplication::processEvents();
            e->document()->undo();
        });
    }

    void repaintsLeaveWhatAFreshEditorShows()
    {
        // What the screen shows after an edit, repainted only where the layout said it
        // changed, is what an editor opened on the result draws whole.
        QFETCH(std::function<void(QTextEdit *)>, edit);
        Editor e(layoutNote(300));
        QTRY_VERIFY(e.settled());
        // The window is exposed and drawn once before the edit. Otherwise the first paint could
        // come after it, draw everything and hide a missing repaint.
        QVERIFY(QTest::qWaitForWindowExposed(e.edit.get()));
        (void)e.onScreen();
        edit(e.edit.get());
        QTRY_VERIFY(e.settled());
        Editor fresh(NoteDocument::write(*e.document()), e.edit->size());
        QTRY_VERIFY(fresh.settled());
        // The fresh editor stands at the top. If this one had scrolled, the pictures would show
        // different parts of the note.
        QCOMPARE(e.edit->verticalScrollBar()->value(), 0);
        const QImage expected = fresh.edit->viewport()->grab().toImage();
        // The screen and the grab may use different pixel formats, so one is converted to the
        // other's. Trying again gives repaints that are still on their way time to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(e.onScreen().convertToFormat(expected.format()), expected, 3000);
    }

    void renumberedLinesAreRepainted_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("numbered");
        QTest::newRow("a line taken out") << 13 << false;
        QTest::newRow("the line above made numbered") << 11 << true;
    }

    void renumberedLinesAreRepainted()
    {
        // A line taken out of a numbered list, or one joining it from above, renumbers the
        // lines below it without changing a height: the screen must show their new
        // numbers, as a full repaint draws them.
        QFETCH(int, line);
        QFETCH(bool, numbered);
        Editor e(layoutNote(300));
        QTRY_VERIFY(e.settled());
        QVERIFY(QTest::qWaitForWindowExposed(e.edit.get()));
        (void)e.onScreen();
        QTextCursor cursor(e.document()->findBlockByNumber(line));
        const QString before = e.document()->findBlockByNumber(15).textList()->itemText(e.document()->findBlockByNumber(15));
        // Left as it is, the format has no list, which takes the line out of the one it was in.
        NoteDocument::LineFormat format;
        if (numbered)
            format.list = NoteDocument::ListKind::Ordered;
        NoteDocument::setLineFormat(cursor, format);
        // If the number stayed the same, the comparison of pictures below would prove nothing.
        QVERIFY(e.document()->findBlockByNumber(15).textList()->itemText(e.document()->findBlockByNumber(15)) != before);
        QTRY_VERIFY(e.settled());
        // A grab paints the whole viewport of the same editor, so it shows the new numbers even
        // where no repaint was asked for.
        const QImage whole = e.edit->viewport()->grab().toImage();
        QTRY_COMPARE_WITH_TIMEOUT(e.onScreen().convertToFormat(whole.format()), whole, 3000);
    }

    void openingALongNoteLeavesTheRestForLater()
    {
        Editor e(layoutNote(20000));
        QCoreApplication::processEvents();
        // The first slices have run, not all of them.
        QVERIFY(!e.settled());
        // A block far down is laid out as soon as it is asked for.
        const QTextBlock far = e.document()->findBlockByNumber(15000);
        // Asking for the rectangle is what makes the layout deal with this block out of turn.
        const QRectF rect = e.layout()->blockBoundingRect(far);
        // The block's line count holds its height, not its number of text lines. The latter is in
        // the block's QTextLayout, and is above zero once the text has been broken into lines.
        QCOMPARE(rect.height(), qreal(far.lineCount()));
        QVERIFY(far.layout()->lineCount() > 0);
        // A block laid out ahead of its turn must not upset the sums once the rest is done.
        checkAgainstFresh(e);
    }

    void caretRectFollowsEditsFarAbove()
    {
        Editor e(layoutNote(3000));
        QTRY_VERIFY_WITH_TIMEOUT(e.settled(), 60000);
        // Cursors follow edits to their document: after the three lines go in above, this one is
        // in block 2503, still four letters in.
        QTextCursor caret(e.document()->findBlockByNumber(2500));
        caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
        e.edit->setTextCursor(caret);
        // Caret rectangles are in viewport coordinates, block tops in document coordinates, so the
        // scroll value is kept as well. If the text moves down by 60 and the view scrolls by 40,
        // the caret is 20 lower in the viewport.
        const QRect before = e.edit->cursorRect();
        const int scrolled = e.edit->verticalScrollBar()->value();
        const qreal blockTop = e.layout()->blockBoundingRect(caret.block()).top();

        // A cursor of its own makes the edit, so the editor's caret is not put where the text goes
        // in.
        QTextCursor above(e.document()->findBlockByNumber(10));
        above.insertText(QStringLiteral("one\ntwo\nthree\n"));
        QTRY_VERIFY(e.settled());
        const qreal moved = e.layout()->blockBoundingRect(caret.block()).top() - blockTop;
        QVERIFY(moved > 0);
        // The three new lines' height, by their own rectangles.
        qreal added = 0;
        for (int i = 10; i < 13; ++i)
            added += e.layout()->blockBoundingRect(e.document()->findBlockByNumber(i)).height();
        QCOMPARE(moved, added);
        // In the viewport, less what the view scrolled meanwhile.
        QCOMPARE(e.edit->cursorRect().top(), before.top() + int(added) - (e.edit->verticalScrollBar()->value() - scrolled));
        QCOMPARE(e.edit->textCursor().block().text(), caret.block().text());

        // The caret is drawn where the editor says it is.
        e.edit->ensureCursorVisible();
        const QRect shown = e.edit->cursorRect();
        QVERIFY(e.edit->viewport()->rect().contains(shown.center()));
        // One pixel to the right is still nearest to the caret's own position, so the hit must
        // give that one back.
        QCOMPARE(e.edit->cursorForPosition(shown.center() + QPoint(1, 0)).position(), caret.position());
    }

    void hitTestFindsTheWordUnderThePoint()
    {
        Editor e(layoutNote(400));
        QTRY_VERIFY_WITH_TIMEOUT(e.settled(), 60000);
        QTextCursor(e.document()->findBlockByNumber(1)).insertText(QStringLiteral("x\n").repeated(40));
        QTRY_VERIFY(e.settled());
        const QAbstractTextDocumentLayout *layout = e.document()->documentLayout();
        for (const int number : {0, 41, 150, 399}) {
            const QTextBlock block = e.document()->findBlockByNumber(number);
            const int word = int(block.text().indexOf(QStringLiteral("word")));
            QVERIFY(word > 0);
            // The middle of the word's second letter, from the line it is on.
            const QTextLine line = block.layout()->lineForTextPosition(word + 1);
            const QRectF rect = layout->blockBoundingRect(block);
            // The x is halfway between the two edges of the letter "o", and the y is in the middle
            // of its line.
            const qreal x = rect.left() + (line.cursorToX(word + 1) + line.cursorToX(word + 2)) / 2;
            const qreal y = rect.top() + line.y() + line.height() / 2;
            // One pixel left of the middle is in the letter's left half, so the nearest position
            // is the one before the letter, not the one after it.
            QCOMPARE(layout->hitTest(QPointF(x - 1, y), Qt::ExactHit), block.position() + word + 1);
            QCOMPARE(layout->hitTest(QPointF(x - 1, y), Qt::FuzzyHit), block.position() + word + 1);
            // Right of a line's text is off the text; a fuzzy hit takes the line's end.
            const QPointF past(rect.left() + line.x() + line.naturalTextWidth() + 40, y);
            // Asks only where the line leaves enough room on the right for the point to stay
            // inside the block.
            if (line.x() + line.naturalTextWidth() + 60 < rect.width()) {
                QCOMPARE(layout->hitTest(past, Qt::ExactHit), -1);
                QCOMPARE(layout->hitTest(past, Qt::FuzzyHit), block.position() + line.textStart() + line.textLength()
                                                                  - (line.lineNumber() + 1 < block.layout()->lineCount() ? 1 : 0));
            }
        }
        // Below the text and above it.
        const QSizeF size = layout->documentSize();
        // Two pixels from the bottom is inside the margin of 16, so there is no text there. The
        // fuzzy hit falls back to the end of the last block, after the three letters of "end".
        QCOMPARE(layout->hitTest(QPointF(40, size.height() - 2), Qt::ExactHit), -1);
        QCOMPARE(layout->hitTest(QPointF(40, size.height() - 2), Qt::FuzzyHit), e.document()->lastBlock().position() + 3);
        QCOMPARE(layout->hitTest(QPointF(40, 2), Qt::ExactHit), -1);
        QCOMPARE(layout->hitTest(QPointF(0, 2), Qt::FuzzyHit), 0);
    }

    void arrowsAndPageDownMoveByLines()
    {
        Editor e(layoutNote(600));
        QTRY_VERIFY_WITH_TIMEOUT(e.settled(), 60000);
        // Keys are handled by the editor, so it is given the focus before the first of them.
        e.edit->setFocus();
        QTextCursor start(e.document()->findBlockByNumber(1));
        start.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        e.edit->setTextCursor(start);
        QTest::keyClick(e.edit.get(), Qt::Key_Down);
        QCOMPARE(e.edit->textCursor().blockNumber(), 2);
        QCOMPARE(e.edit->textCursor().positionInBlock(), 2);
        QTest::keyClick(e.edit.get(), Qt::Key_Up);
        QCOMPARE(e.edit->textCursor().blockNumber(), 1);
        // Down through a wrapped line stays in it for each of its lines.
        QTextCursor wrapped(e.document()->findBlockByNumber(3));
        // Here the text lines are meant, so the count comes from the block's QTextLayout.
        const int wrappedLines = wrapped.block().layout()->lineCount();
        QVERIFY(wrappedLines > 1);
        e.edit->setTextCursor(wrapped);
        // With four text lines, three presses stay in block 3 and the next one leaves it.
        for (int i = 1; i < wrappedLines; ++i) {
            QTest::keyClick(e.edit.get(), Qt::Key_Down);
            QCOMPARE(e.edit->textCursor().blockNumber(), 3);
        }
        QTest::keyClick(e.edit.get(), Qt::Key_Down);
        QCOMPARE(e.edit->textCursor().blockNumber(), 4);

        // A page down moves the caret by about a viewport's height.
        e.edit->setTextCursor(QTextCursor(e.document()->findBlockByNumber(100)));
        e.edit->ensureCursorVisible();
        // Adding the scroll value gives a place in the document, so that the move is measured
        // whether the caret or the view did the moving.
        const int top = e.edit->cursorRect().top() + e.edit->verticalScrollBar()->value();
        QTest::keyClick(e.edit.get(), Qt::Key_PageDown);
        const int moved = e.edit->cursorRect().top() + e.edit->verticalScrollBar()->value() - top;
        const int page = e.edit->viewport()->height();
        // The caret lands on a line, not on an exact pixel, so 60 pixels either way are allowed: a
        // page of 380 accepts 320 to 440.
        QVERIFY2(moved >= page - 60 && moved <= page + 60, qPrintable(QString::number(moved)));
        QVERIFY(e.edit->viewport()->rect().contains(e.edit->cursorRect().center()));
        QTest::keyClick(e.edit.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(e.edit->textCursor().block(), e.document()->lastBlock());
        QVERIFY(e.edit->viewport()->rect().contains(e.edit->cursorRect().center()));
    }

    void aNarrowerEditorWrapsAgain()
    {
        Editor e(layoutNote(40), {900, 400});
        QTRY_VERIFY(e.settled());
        const QTextBlock paragraph = e.document()->findBlockByNumber(14);
        QVERIFY(paragraph.text().size() > 200);
        const qreal wide = e.layout()->blockBoundingRect(paragraph).height();
        const qreal wideDocument = e.layout()->documentSize().height();
        e.edit->resize(300, 400);
        QTRY_VERIFY(e.settled());
        // At a third of the width the text needs far more lines. Their exact number depends on the
        // font, so a factor is tested instead.
        QVERIFY(e.layout()->blockBoundingRect(paragraph).height() > wide * 1.8);
        QVERIFY(e.layout()->documentSize().height() > wideDocument);
        // The scroll range must follow the new height: a document of 1000 in a viewport of 380
        // scrolls to 620.
        QCOMPARE(e.edit->verticalScrollBar()->maximum(),
                 int(e.layout()->documentSize().height()) - e.edit->viewport()->height());
        checkAgainstFresh(e);
    }

    void markersSelectionAndCaretAreDrawn()
    {
#ifndef Q_MOC_RUN
        // The literal spans several source lines, so real line breaks and spaces are taken out of
        // it. The line ends of the note are written as a backslash and an n, and stay. The blocks
        // are 0 plain, 1 bullet, 2 numbered, 3 open, 4 ticked, 5 code and 6 plain.
        Editor e(QStringLiteral(R"([{"insert":"plain"},{"insert":"\n"},
            {"insert":"dot"},{"insert":"\n","attributes":{"list":"bullet"}},
            {"insert":"one"},{"insert":"\n","attributes":{"list":"ordered"}},
            {"insert":"todo"},{"insert":"\n","attributes":{"list":"unchecked"}},
            {"insert":"done"},{"insert":"\n","attributes":{"list":"checked"}},
            {"insert":"code"},{"insert":"\n","attributes":{"code-block":true}},
            {"insert":"tail"},{"insert":"\n"}])")
                     .remove(QLatin1Char('\n'))
                     .remove(QLatin1Char(' ')));
        QTRY_VERIFY(e.settled());
        // Fixed colours, so that dark pixels mean ink and blue ones the selection, whatever theme
        // the test runs under.
        QPalette palette = e.edit->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        e.edit->setPalette(palette);
        const auto image = [&e] { return e.edit->viewport()->grab().toImage(); };
        // Counts the pixels in an area that pass a test. The area is cut to the picture first,
        // since a strip beside the text may reach past its edge.
        const auto inked = [](const QImage &shot, const QRect &area, const std::function<bool(QColor)> &is) {
            int count = 0;
            for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), shot.height() - 1); ++y)
                for (int x = std::max(area.left(), 0); x <= std::min(area.right(), shot.width() - 1); ++x)
                    count += is(shot.pixelColor(x, y)) ? 1 : 0;
            return count;
        };
        const auto dark = [](QColor c) { return c.lightness() < 128; };
        // The caret rectangle at the start of a block shows where its text begins, with any indent
        // for a marker already counted.
        const auto lineRect = [&e](int number) {
            return e.edit->cursorRect(QTextCursor(e.document()->findBlockByNumber(number)));
        };
        // Puts the caret in the last line, away from the strips that are searched for ink.
        e.edit->setTextCursor(QTextCursor(e.document()->lastBlock()));
        const QImage shot = image();
        // Left of each list line's text there is a marker; left of the plain line, nothing.
        for (int number = 0; number < 5; ++number) {
            const QRect text = lineRect(number);
            // A strip 28 wide that starts 30 left of the text, so two pixels stay free between
            // them and no edge of a letter is taken for a marker.
            const QRect left(text.left() - 30, text.top(), 28, text.height());
            const int ink = inked(shot, left, dark);
            QVERIFY2(number == 0 ? ink == 0 : ink > 3, qPrintable(QString::number(number)));
        }
        // The box of a ticked line is not drawn like that of an open one.
        const QRect todo = lineRect(3);
        const QRect done = lineRect(4);
        QVERIFY(inked(shot, QRect(done.left() - 30, done.top(), 28, done.height()), dark)
                > inked(shot, QRect(todo.left() - 30, todo.top(), 28, todo.height()), dark));
        // The code block is tinted.
        const QRect code = lineRect(5);
        // Far to the right of the short word, so that the colour found is the background's and not
        // a letter's.
        const QColor tint = shot.pixelColor(code.left() + 200, code.center().y());
        QVERIFY(tint != QColor(Qt::white));

        // A selection shows in the highlight colour, the caret in text colour.
        QTextCursor select(e.document()->findBlockByNumber(6));
        select.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        e.edit->setTextCursor(select);
        const QRect tail = lineRect(6);
        const QImage selected = image();
        // The limits leave room for letters drawn over the blue, and the area is set in by two
        // pixels to keep clear of its edges.
        QVERIFY(inked(selected, QRect(tail.left() + 2, tail.top() + 2, 20, tail.height() - 4),
                      [](QColor c) { return c.blue() > 200 && c.red() < 80; })
                > 20);
        e.edit->setTextCursor(QTextCursor(e.document()->findBlockByNumber(0)));
        e.edit->setFocus();
        // A QTextEdit shows its caret while it has the focus, so the picture has to wait for that.
        QTRY_VERIFY(e.edit->hasFocus());
        const QRect caret = e.edit->cursorRect();
        QVERIFY(inked(image(), caret.adjusted(-1, 0, 1, 0), dark) > 0);
#endif
    }

    void embeddedItemsTakeTheirRoom()
    {
#ifndef Q_MOC_RUN
        Editor e(QStringLiteral(R"([{"insert":"a"},{"insert":{"image":"https://127.0.0.1/p.png"}},{"insert":"b\n"}])"));
        QTRY_VERIFY(e.settled());
        // An embedded item takes one position in the text: "a" is at 0, the image at 1 and "b" at
        // 2. The carets at 1 and 2 thus stand on its two sides.
        QTextCursor before(e.document());
        before.setPosition(1);
        QTextCursor after(e.document());
        after.setPosition(2);
        const QRect left = e.edit->cursorRect(before);
        const QRect right = e.edit->cursorRect(after);
        // Equal tops show that the image did not wrap to another line, without which the distance
        // between the carets would mean nothing.
        QCOMPARE(right.top(), left.top());
        QVERIFY(right.left() - left.left() > 20);
        // And the box is drawn between them.
        const QImage shot = e.edit->viewport()->grab().toImage();
        bool drawn = false;
        // Looks along one row between the carets, three pixels in from each, for a first pixel
        // unlike the background, which is sampled from the margin at the top.
        for (int x = left.left() + 3; x < right.left() - 3 && !drawn; ++x)
            drawn = shot.pixelColor(x, left.center().y() - 2) != shot.pixelColor(left.left() - 6, 2);
        QVERIFY(drawn);
#endif
    }
};

// The editors are widgets and need a QApplication, which this macro sets up before the tests run.
QTEST_MAIN(TestNoteTextLayout)
#include "tst_notetextlayout.moc"
