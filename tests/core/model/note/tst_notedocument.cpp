#include "core/model/note/NoteDocument.h"
#include "core/model/note/NoteOperationReader.h"

#include <QJsonDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

// moc misreads raw string literals that hold JSON (quotes, "#"), so the bodies that
// hold them are hidden from it; it needs only the declarations.

using namespace tavrix;

// The stored operation list of rich-text notes read into a document and written back.
class TestNoteDocument : public QObject {
    Q_OBJECT

    static QJsonDocument json(const QByteArray &text) { return QJsonDocument::fromJson(text); }

    static QByteArray roundTrip(const QString &content)
    {
        QTextDocument document;
        const auto read = NoteDocument::read(content, document);
        if (!read)
            return "refused: " + read.error().message.toUtf8();
        return NoteDocument::write(document);
    }

private Q_SLOTS:
    void emptyContentIsOneEmptyLine()
    {
#ifndef Q_MOC_RUN
        QTextDocument document;
        QVERIFY(NoteDocument::read(QString(), document).ok());
        QCOMPARE(NoteDocument::write(document), QByteArray(R"([{"insert":"\n"}])"));
        QCOMPARE(NoteDocument::plainText(document), QStringLiteral("\n"));
#endif
    }

    void roundTrip_data()
    {
#ifndef Q_MOC_RUN
        QTest::addColumn<QString>("stored");
        // Empty: written back as stored.
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *stored, const char *expected = "") {
            QTest::newRow(name) << QString::fromUtf8(stored) << QString::fromUtf8(expected);
        };
        row("bold first character", R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b\n"}])");
        row("heading 1", R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}}])");
        row("heading 2 and 3 with bold inside",
            R"([{"insert":"x"},{"insert":"y","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":2}},)"
            R"({"insert":"z"},{"insert":"\n","attributes":{"header":3}}])");
        // The levels just outside the three headings: kept as stored, not taken for one.
        row("heading levels 0 and 4 are no headings",
            R"([{"insert":"x"},{"insert":"\n","attributes":{"header":0}},{"insert":"y"},{"insert":"\n","attributes":{"header":4}}])");
        row("italic", R"([{"insert":"t","attributes":{"italic":true}},{"insert":"\n"}])");
        row("underline", R"([{"insert":"t","attributes":{"underline":true}},{"insert":"\n"}])");
        row("strike", R"([{"insert":"t","attributes":{"strike":true}},{"insert":"\n"}])");
        row("inline code", R"([{"insert":"ls -l","attributes":{"code":true}},{"insert":"\n"}])");
        row("subscript", R"([{"insert":"H"},{"insert":"2","attributes":{"script":"sub"}},{"insert":"O\n"}])");
        row("superscript", R"([{"insert":"x"},{"insert":"2","attributes":{"script":"super"}},{"insert":"\n"}])");
        row("sizes", R"([{"insert":"s","attributes":{"size":"small"}},{"insert":"l","attributes":{"size":"large"}},)"
                     R"({"insert":"h","attributes":{"size":"huge"}},{"insert":"\n"}])");
        row("colour", R"([{"insert":"red","attributes":{"color":"#FFE53935"}},{"insert":"\n"}])");
        row("background", R"([{"insert":"mark","attributes":{"background":"#80FFEB3B"}},{"insert":"\n"}])");
        row("other colour spellings stay as stored",
            R"([{"insert":"a","attributes":{"color":"#e53935"}},{"insert":"b","attributes":{"background":"red"}},{"insert":"\n"}])");
        row("link", R"([{"insert":"site","attributes":{"link":"https://127.0.0.1/a?b=c"}},{"insert":"\n"}])");
        row("code block", R"([{"insert":"make"},{"insert":"\n","attributes":{"code-block":true}},)"
                          R"({"insert":"make install"},{"insert":"\n","attributes":{"code-block":true}}])");
        row("blockquote", R"([{"insert":"said"},{"insert":"\n","attributes":{"blockquote":true}}])");
        row("indent 1 and 5", R"([{"insert":"a"},{"insert":"\n","attributes":{"indent":1}},)"
                              R"({"insert":"b"},{"insert":"\n","attributes":{"indent":5}}])");
        row("four list kinds",
            R"([{"insert":"one"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"two"},{"insert":"\n","attributes":{"list":"ordered"}},)"
            R"({"insert":"dot"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"todo"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
            R"({"insert":"done"},{"insert":"\n","attributes":{"list":"checked"}}])");
        row("nested lists",
            R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"a.1"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},)"
            R"({"insert":"a.2"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},{"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}}])");
        row("several attributes on one run",
            R"([{"insert":"all","attributes":{"bold":true,"italic":true,"underline":true,"strike":true,"script":"super",)"
            R"("size":"large","color":"#FF0000FF","background":"#FFFFFF00","link":"https://127.0.0.1/"}},)"
            R"({"insert":"\n","attributes":{"header":2,"blockquote":true,"indent":2}}])");
        row("embeds", R"([{"insert":"a"},{"insert":{"image":"https://127.0.0.1/p.png"}},{"insert":{"video":"https://127.0.0.1/v.mp4"}},)"
                      R"({"insert":{"formula":"e=mc^2"}},{"insert":{"image":"data:x"},"attributes":{"width":"120","link":"https://127.0.0.1/"}},{"insert":"\n"}])");
        row("adjacent equal embeds stay two", R"([{"insert":{"image":"p"}},{"insert":{"image":"p"}},{"insert":"\n"}])");
        row("unknown attributes on text",
            R"([{"insert":"x","attributes":{"mention":"bob","weight":3.5,"meta":{"b":1,"a":[1,"two"]},"tags":["a",{"k":null}],"bold":true}},{"insert":"\n"}])");
        row("unknown attributes on line ends",
            R"([{"insert":"x"},{"insert":"\n","attributes":{"mention":"bob","weight":7,"meta":{"z":true},"tags":[1,2],"header":1}}])");
        row("known names the toolbar does not set",
            R"([{"insert":"x","attributes":{"small":true,"font":"serif","placeholder":"p","width":"10","height":"20","style":"s","token":"t"}},)"
            R"({"insert":"\n","attributes":{"line-height":"1.5","align":"center","direction":"rtl"}}])");
        row("values the toolbar does not set",
            R"([{"insert":"x","attributes":{"bold":false,"size":"12px","color":"no colour","script":"middle","link":""}},)"
            R"({"insert":"\n","attributes":{"header":5,"indent":7,"list":"dashed","code-block":"python"}}])");
        row("runs stored apart come back merged",
            R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b","attributes":{"bold":true}},{"insert":"c"},{"insert":"d"},{"insert":"\n"},{"insert":"e\n"}])",
            R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"cd\ne\n"}])");
        row("empty text runs are dropped", R"([{"insert":""},{"insert":"a\n"}])", R"([{"insert":"a\n"}])");
        row("a missing last line end is added", R"([{"insert":"abc"}])", R"([{"insert":"abc\n"}])");
        row("carriage returns end lines", R"([{"insert":"a\r\nb\rc\n"}])", R"([{"insert":"a\nb\nc\n"}])");
        row("soft line break stays", "[{\"insert\":\"a\u2028b\\n\"}]");
        row("empty lines keep their attributes",
            R"([{"insert":"\n","attributes":{"header":1}},{"insert":"\n"},{"insert":"\n","attributes":{"list":"bullet"}}])");
#endif
    }

    void roundTrip()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        if (expected.isEmpty())
            expected = stored;
        QVERIFY2(!json(stored.toUtf8()).isNull(), "the row itself is JSON");
        const QByteArray written = roundTrip(stored);
        QCOMPARE(json(written), json(expected.toUtf8()));
        // Once written, the list reads back to itself byte for byte.
        QCOMPARE(roundTrip(QString::fromUtf8(written)), written);
    }

    // A note read into an empty document by parts, its last line end kept, is the note
    // read whole: every row above, one line a part.
    void readByPartsIsReadWhole_data() { roundTrip_data(); }

    void readByPartsIsReadWhole()
    {
        QFETCH(QString, stored);
        QTextDocument whole;
        QVERIFY(NoteDocument::read(stored, whole).ok());
        auto ops = NoteOperationReader::parse(stored.toUtf8());
        QVERIFY(ops.ok());
        QTextDocument parts;
        NoteOperationReader reader(QTextCursor(&parts), std::move(ops.value()), NoteOperationReader::LastLineEnd::Kept);
        int calls = 0;
        while (!reader.insertFor(0))
            QVERIFY(++calls < 100000);
        QCOMPARE(NoteDocument::write(parts), NoteDocument::write(whole));
        QCOMPARE(NoteDocument::plainText(parts), NoteDocument::plainText(whole));
        QCOMPARE(parts.blockCount(), whole.blockCount());
    }

    void writtenCompactInsertFirst()
    {
#ifndef Q_MOC_RUN
        const QByteArray written = roundTrip(QStringLiteral(R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"\n"}])"));
        QCOMPARE(written, QByteArray(R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])"));
#endif
    }

    void refused_data()
    {
#ifndef Q_MOC_RUN
        QTest::addColumn<QString>("content");
        QTest::newRow("empty array") << QStringLiteral("[]");
        QTest::newRow("delete") << QStringLiteral(R"([{"insert":"a\n"},{"delete":3}])");
        QTest::newRow("retain") << QStringLiteral(R"([{"retain":2},{"insert":"a\n"}])");
        QTest::newRow("insert beside delete") << QStringLiteral(R"([{"insert":"a\n","delete":1}])");
        QTest::newRow("object without members") << QStringLiteral(R"([{"insert":"a"},{}])");
        QTest::newRow("not JSON") << QStringLiteral("plain words, not JSON");
        QTest::newRow("JSON object") << QStringLiteral(R"({"insert":"a\n"})");
        QTest::newRow("number insert") << QStringLiteral(R"([{"insert":5}])");
        QTest::newRow("operation not an object") << QStringLiteral(R"(["a\n"])");
        QTest::newRow("attributes not an object") << QStringLiteral(R"([{"insert":"a\n","attributes":[1]}])");
#endif
    }

    void refused()
    {
        QFETCH(QString, content);
        QTextDocument document;
        QTextCursor(&document).insertText(QStringLiteral("old"));
        const auto read = NoteDocument::read(content, document);
        QVERIFY(!read);
        QCOMPARE(read.error().kind, Error::Kind::Decode);
        QCOMPARE(document.blockCount(), 1);
        QCOMPARE(document.toPlainText(), QString());
    }

    void plainText_data()
    {
#ifndef Q_MOC_RUN
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        QTest::newRow("two lines") << QStringLiteral(R"([{"insert":"line1\nline2\n"}])") << QStringLiteral("line1\nline2\n");
        QTest::newRow("formatting dropped")
            << QStringLiteral(R"([{"insert":"big","attributes":{"size":"huge"}},{"insert":"\n","attributes":{"header":1}}])")
            << QStringLiteral("big\n");
        QTest::newRow("embed") << QStringLiteral(R"([{"insert":"a"},{"insert":{"image":"p"}},{"insert":"b\n"}])")
                               << (QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("b\n"));
#endif
    }

    void plainText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        QTextDocument document;
        QVERIFY(NoteDocument::read(stored, document).ok());
        QCOMPARE(NoteDocument::plainText(document), plain);
    }

    // The editor's own formats are what the writer reads: colours upper-case ARGB.
    void editedFormatsWrite()
    {
#ifndef Q_MOC_RUN
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat red;
        red.setForeground(QColor(0x12, 0xab, 0xcd));
        cursor.insertText(QStringLiteral("c"), red);
        QCOMPARE(json(NoteDocument::write(document)),
                 json(R"([{"insert":"c","attributes":{"color":"#FF12ABCD"}},{"insert":"\n"}])"));
#endif
    }

    void lineFormatOnListJoinsNeighbours()
    {
#ifndef Q_MOC_RUN
        QTextDocument document;
        QVERIFY(NoteDocument::read(QStringLiteral(R"([{"insert":"a\nb\nc\n"}])"), document).ok());
        NoteDocument::LineFormat ordered;
        ordered.list = NoteDocument::ListKind::Ordered;
        for (int i = 0; i < 3; ++i) {
            QTextCursor cursor(document.findBlockByNumber(i));
            NoteDocument::setLineFormat(cursor, ordered);
        }
        QVERIFY(document.findBlockByNumber(0).textList());
        QCOMPARE(document.findBlockByNumber(2).textList(), document.findBlockByNumber(0).textList());
        NoteDocument::LineFormat plain;
        QTextCursor middle(document.findBlockByNumber(1));
        NoteDocument::setLineFormat(middle, plain);
        QVERIFY(!document.findBlockByNumber(1).textList());
        QCOMPARE(json(NoteDocument::write(document)),
                 json(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b\nc"},)"
                      R"({"insert":"\n","attributes":{"list":"ordered"}}])"));
#endif
    }

    // A line made a list item joins the lists on both sides of the same kind and level,
    // in whatever order the lines were made, and the numbers run on through all of them.
    void lineFormatJoinsTheListsAround_data()
    {
        QTest::addColumn<QList<int>>("order");   // lines made numbered, in this order
        QTest::addColumn<QList<int>>("indents"); // of lines 0 to 3
        QTest::addColumn<QList<int>>("numbers"); // each line's number in its list, -1: none
        QTest::addColumn<bool>("bulletsAt3");    // line 3 is made a bullet first
        QTest::newRow("above a list") << QList<int>{2, 3, 1, 0} << QList<int>{0, 0, 0, 0} << QList<int>{0, 1, 2, 3} << false;
        QTest::newRow("between two lists") << QList<int>{0, 3, 1, 2} << QList<int>{0, 0, 0, 0} << QList<int>{0, 1, 2, 3} << false;
        QTest::newRow("above a nested part") << QList<int>{2, 1, 3, 0} << QList<int>{0, 1, 0, 0} << QList<int>{0, 0, 1, 2} << false;
        QTest::newRow("a bullet list below stays apart") << QList<int>{1, 2, 0} << QList<int>{0, 0, 0, 0} << QList<int>{0, 1, 2, 0} << true;
    }

    void lineFormatJoinsTheListsAround()
    {
#ifndef Q_MOC_RUN
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, indents);
        QFETCH(QList<int>, numbers);
        QFETCH(bool, bulletsAt3);
        QTextDocument document;
        QVERIFY(NoteDocument::read(QStringLiteral(R"([{"insert":"a\nb\nc\nd\n"}])"), document).ok());
        if (bulletsAt3) {
            NoteDocument::LineFormat bullet;
            bullet.list = NoteDocument::ListKind::Bullet;
            QTextCursor cursor(document.findBlockByNumber(3));
            NoteDocument::setLineFormat(cursor, bullet);
        }
        for (const int line : order) {
            NoteDocument::LineFormat ordered;
            ordered.list = NoteDocument::ListKind::Ordered;
            ordered.indent = indents[line];
            QTextCursor cursor(document.findBlockByNumber(line));
            NoteDocument::setLineFormat(cursor, ordered);
        }
        for (int line = 0; line < 4; ++line) {
            const QTextBlock block = document.findBlockByNumber(line);
            QVERIFY(block.textList());
            QCOMPARE(block.textList()->itemNumber(block), numbers[line]);
        }
        const QTextList *top = document.findBlockByNumber(0).textList();
        for (int line = 1; line < 4; ++line) {
            const bool sameList = document.findBlockByNumber(line).textList() == top;
            QCOMPARE(sameList, indents[line] == 0 && !(bulletsAt3 && line == 3));
        }
#endif
    }

    // One undo takes a joining line back out, and the two lists it joined stand apart again.
    void undoingAJoinRestoresBothLists()
    {
#ifndef Q_MOC_RUN
        QTextDocument document;
        QVERIFY(NoteDocument::read(QStringLiteral(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
                                                  R"({"insert":"b\nc"},{"insert":"\n","attributes":{"list":"ordered"}}])"),
                                   document)
                    .ok());
        QVERIFY(document.findBlockByNumber(0).textList() != document.findBlockByNumber(2).textList());
        const auto before = NoteDocument::write(document);
        NoteDocument::LineFormat ordered;
        ordered.list = NoteDocument::ListKind::Ordered;
        QTextCursor cursor(document.findBlockByNumber(1));
        cursor.beginEditBlock();
        NoteDocument::setLineFormat(cursor, ordered);
        cursor.endEditBlock();
        QCOMPARE(document.findBlockByNumber(2).textList(), document.findBlockByNumber(0).textList());
        QCOMPARE(document.findBlockByNumber(2).textList()->itemNumber(document.findBlockByNumber(2)), 2);
        document.undo();
        QVERIFY(!document.findBlockByNumber(1).textList());
        QVERIFY(document.findBlockByNumber(0).textList() != document.findBlockByNumber(2).textList());
        QCOMPARE(document.findBlockByNumber(2).textList()->itemNumber(document.findBlockByNumber(2)), 0);
        QCOMPARE(NoteDocument::write(document), before);
#endif
    }

    void insertAtJoinsTheLine()
    {
#ifndef Q_MOC_RUN
        QTextDocument document;
        QVERIFY(NoteDocument::read(QStringLiteral(R"([{"insert":"abcd\n"}])"), document).ok());
        QTextCursor cursor(&document);
        cursor.setPosition(2);
        QVERIFY(NoteDocument::insertAt(cursor, R"([{"insert":"X","attributes":{"bold":true}},{"insert":"\n"}])").ok());
        QCOMPARE(json(NoteDocument::write(document)),
                 json(R"([{"insert":"ab"},{"insert":"X","attributes":{"bold":true}},{"insert":"cd\n"}])"));
#endif
    }

    // After a paste the numbers on screen are those the note reads back with: a numbered
    // line pasted above a list with a plain line left between does not take that list in;
    // one pasted into a list's first line makes one list with it.
    void pastedListLinesNumberAsTheyReadBack_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("firstOfTheList"); // the line that was "c", and its number after
        QTest::addColumn<int>("itsNumber");
        QTest::newRow("a plain line left between") << 2 << 2 << 0;
        QTest::newRow("into the list's first line") << 3 << 2 << 1;
    }

    void pastedListLinesNumberAsTheyReadBack()
    {
#ifndef Q_MOC_RUN
        QFETCH(int, at);
        QFETCH(int, firstOfTheList);
        QFETCH(int, itsNumber);
        QTextDocument document;
        QVERIFY(NoteDocument::read(QStringLiteral(R"([{"insert":"AB\nc"},{"insert":"\n","attributes":{"list":"ordered"}},)"
                                                  R"({"insert":"d"},{"insert":"\n","attributes":{"list":"ordered"}}])"),
                                   document)
                    .ok());
        QTextCursor cursor(&document);
        cursor.setPosition(at);
        QVERIFY(NoteDocument::insertAt(
                    cursor, R"([{"insert":"p"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"q"}])")
                    .ok());
        QTextDocument reread;
        QVERIFY(NoteDocument::read(QString::fromUtf8(NoteDocument::write(document)), reread).ok());
        QCOMPARE(reread.blockCount(), document.blockCount());
        const auto number = [](const QTextBlock &block) { return block.textList() ? block.textList()->itemNumber(block) : -1; };
        for (int i = 0; i < document.blockCount(); ++i)
            QCOMPARE(number(document.findBlockByNumber(i)), number(reread.findBlockByNumber(i)));
        QCOMPARE(number(document.findBlockByNumber(firstOfTheList)), itsNumber);
#endif
    }
};

QTEST_MAIN(TestNoteDocument)
#include "tst_notedocument.moc"
