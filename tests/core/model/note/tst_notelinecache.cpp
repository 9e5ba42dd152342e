#include "core/model/note/NoteDocument.h"
#include "core/model/note/NoteLineCache.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

#include <functional>

// moc misreads raw string literals that hold JSON (quotes, "#"), so the bodies that
// hold them are hidden from it; it needs only the declarations.

using namespace tavrix;

namespace {

// A note with every kind of line and run the format holds: formatted runs, colours as
// stored, links, embedded items with attributes, attributes of another program's on runs
// and line ends, headings, lists of every kind and depth, code, quotes, empty lines,
// characters the JSON escapes and characters outside the BMP.
QString variedNote(int lines)
{
    static const char *const runs[] = {
        R"({"insert":"plain \"quoted\" back\\slash\ttab "},)",
        R"({"insert":"加粗","attributes":{"bold":true}},)",
        R"({"insert":"red","attributes":{"color":"#e53935","italic":true}},)",
        R"({"insert":"code","attributes":{"code":true}},)",
        R"({"insert":"site","attributes":{"link":"https://127.0.0.1/x"}},)",
        R"({"insert":{"image":"https://127.0.0.1/p.png"},"attributes":{"width":"120"}},)",
        R"({"insert":"tag","attributes":{"mention":{"id":42},"underline":true}},)",
        R"({"insert":"😀 emoji 𠀀","attributes":{"size":"large","background":"#80FFEB3B"}},)",
        R"({"insert":"H"},{"insert":"2","attributes":{"script":"sub"}},)",
    };
    static const char *const lineEnds[] = {
        R"({"insert":"\n"})",
        R"({"insert":"\n","attributes":{"header":2}})",
        R"({"insert":"\n","attributes":{"list":"ordered"}})",
        R"({"insert":"\n","attributes":{"list":"bullet","indent":1}})",
        R"({"insert":"\n","attributes":{"list":"checked"}})",
        R"({"insert":"\n","attributes":{"list":"unchecked"}})",
        R"({"insert":"\n","attributes":{"code-block":true}})",
        R"({"insert":"\n","attributes":{"blockquote":true,"align":"center"}})",
        R"({"insert":"\n\n"})",
        R"({"insert":"\n","attributes":{"header":1}})",
        R"({"insert":"\n","attributes":{"list":"ordered","indent":2}})",
    };
    QByteArray out = "[";
    for (int i = 0; i < lines; ++i) {
        for (int r = 0; r < 1 + i % 4; ++r)
            out += runs[(i * 5 + r * 3) % std::size(runs)];
        out += lineEnds[(i * 7) % std::size(lineEnds)];
        out += ',';
    }
    out += R"({"insert":"end\n"}])";
    return QString::fromUtf8(out);
}

using Edit = std::function<void(QTextDocument &, QRandomGenerator &)>;

int anywhere(QTextDocument &document, QRandomGenerator &random)
{
    return random.bounded(document.characterCount() - 1);
}

QTextCursor span(QTextDocument &document, QRandomGenerator &random, int longest)
{
    QTextCursor cursor(&document);
    const int from = anywhere(document, random);
    cursor.setPosition(from);
    cursor.setPosition(std::min(from + 1 + random.bounded(longest), document.characterCount() - 1), QTextCursor::KeepAnchor);
    return cursor;
}

NoteDocument::LineFormat someLine(QRandomGenerator &random)
{
    NoteDocument::LineFormat line;
    switch (random.bounded(7)) {
    case 0: line.header = 1 + random.bounded(3); break;
    case 1: line.list = NoteDocument::ListKind::Ordered; break;
    case 2: line.list = NoteDocument::ListKind::Bullet; break;
    case 3: line.list = random.bounded(2) ? NoteDocument::ListKind::Checked : NoteDocument::ListKind::Unchecked; break;
    case 4: line.codeBlock = true; break;
    case 5: line.blockquote = true; break;
    default: break;
    }
    line.indent = random.bounded(3);
    return line;
}

struct NamedEdit {
    const char *name;
    Edit edit;
};

std::vector<NamedEdit> edits()
{
    std::vector<NamedEdit> all;
    all.push_back({"typing", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c(&d);
                       c.setPosition(anywhere(d, r));
                       c.insertText(QStringLiteral("x"));
                   }});
    all.push_back({"typing in another format", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c(&d);
                       c.setPosition(anywhere(d, r));
                       QTextCharFormat bold = c.charFormat();
                       bold.setFontWeight(QFont::Bold);
                       c.insertText(QStringLiteral("b"), bold);
                   }});
    all.push_back({"new line", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c(&d);
                       c.setPosition(anywhere(d, r));
                       c.insertBlock();
                   }});
    all.push_back({"delete across lines", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c = span(d, r, 300);
                       c.removeSelectedText();
                   }});
    all.push_back({"join two lines", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextBlock b = d.findBlock(anywhere(d, r));
                       if (!b.next().isValid())
                           return;
                       QTextCursor c(&d);
                       c.setPosition(b.position() + b.length() - 1);
                       c.deleteChar();
                   }});
    all.push_back({"format across lines", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c = span(d, r, 200);
                       QTextCharFormat f;
                       switch (r.bounded(4)) {
                       case 0: f.setFontItalic(true); break;
                       case 1: f.setForeground(QColor(0x12, 0xab, 0xcd)); break;
                       case 2:
                           f.setAnchor(true);
                           f.setAnchorHref(QStringLiteral("https://127.0.0.1/y"));
                           break;
                       default: f.setProperty(NoteDocument::InlineCodeProperty, true); break;
                       }
                       c.mergeCharFormat(f);
                   }});
    all.push_back({"line format", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c(d.findBlock(anywhere(d, r)));
                       c.beginEditBlock();
                       NoteDocument::setLineFormat(c, someLine(r));
                       c.endEditBlock();
                   }});
    all.push_back({"list's own format", [](QTextDocument &d, QRandomGenerator &r) {
                       // A list's format reaches every line in it, not only the one edited.
                       for (QTextBlock b = d.findBlock(anywhere(d, r)); b.isValid(); b = b.next()) {
                           if (QTextList *list = b.textList()) {
                               QTextListFormat f = list->format();
                               f.setIndent(1 + r.bounded(4));
                               f.setStyle(r.bounded(2) ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
                               list->setFormat(f);
                               return;
                           }
                       }
                   }});
    all.push_back({"carried line attributes", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c(d.findBlock(anywhere(d, r)));
                       QTextBlockFormat f = c.blockFormat();
                       f.setProperty(NoteDocument::CarriedLineProperty, QStringLiteral(R"({"align":"right"})"));
                       c.setBlockFormat(f);
                   }});
    all.push_back({"paste of operations", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c = span(d, r, 20);
#ifndef Q_MOC_RUN
                       (void)NoteDocument::insertAt(
                           c, R"([{"insert":"P"},{"insert":{"image":"p"}},{"insert":"\n","attributes":{"list":"bullet"}},)"
                              R"({"insert":"Q","attributes":{"link":"https://127.0.0.1/"}},{"insert":"\n"}])");
#endif
                   }});
    all.push_back({"edits far apart in one step", [](QTextDocument &d, QRandomGenerator &r) {
                       QTextCursor c(&d);
                       c.beginEditBlock();
                       c.setPosition(anywhere(d, r));
                       c.insertText(QStringLiteral("early"));
                       c.setPosition(anywhere(d, r));
                       c.insertBlock();
                       QTextCursor gone = span(d, r, 40);
                       gone.removeSelectedText();
                       c.endEditBlock();
                   }});
    all.push_back({"table", [](QTextDocument &d, QRandomGenerator &r) {
                       // Qt closes a table with an empty line of its own, which the note does
                       // not hold; the line after the table depends on what is above it.
                       QTextCursor c(&d);
                       c.setPosition(d.findBlock(anywhere(d, r)).position());
                       if (c.currentTable())
                           return;
                       c.insertTable(1, 2);
                   }});
    return all;
}

} // namespace

// A document's operation list and plain text from the lines a cache keeps, against the
// writer that reads the whole document, after every kind of edit and their undoing.
class TestNoteLineCache : public QObject {
    Q_OBJECT

    static void compare(QTextDocument &document, NoteLineCache &cache)
    {
        const NoteDocument::LineParts lines = cache.snapshot();
        const QByteArray whole = NoteDocument::write(document);
        const QByteArray joined = NoteDocument::write(lines);
        if (joined != whole) {
            qsizetype at = 0;
            while (at < whole.size() && at < joined.size() && whole.at(at) == joined.at(at))
                ++at;
            QFAIL(qPrintable(QStringLiteral("the lines differ from the whole at byte %1:\nwhole: %2\nlines: %3")
                                 .arg(at)
                                 .arg(QString::fromUtf8(whole.mid(std::max<qsizetype>(0, at - 60), 160)),
                                      QString::fromUtf8(joined.mid(std::max<qsizetype>(0, at - 60), 160)))));
        }
        QCOMPARE(NoteDocument::plainText(lines), NoteDocument::plainText(document));
    }

private Q_SLOTS:
    void equalsTheWholeAfterEachEdit_data()
    {
        QTest::addColumn<int>("kind");
        const auto all = edits();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[size_t(i)].name) << i;
    }

    void equalsTheWholeAfterEachEdit()
    {
        QFETCH(int, kind);
        const Edit edit = edits()[size_t(kind)].edit;
        QTextDocument document;
        QVERIFY(NoteDocument::read(variedNote(120), document).ok());
        NoteLineCache cache(&document);
        compare(document, cache);
        QRandomGenerator random(quint32(1000 + kind));
        for (int i = 0; i < 25; ++i) {
            edit(document, random);
            compare(document, cache);
            if (QTest::currentTestFailed())
                return;
        }
        // Undoing every step, then doing them again, goes back through the same documents.
        while (document.isUndoAvailable()) {
            document.undo();
            compare(document, cache);
            if (QTest::currentTestFailed())
                return;
        }
        while (document.isRedoAvailable()) {
            document.redo();
            compare(document, cache);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void equalsTheWholeInAMixedSession()
    {
        const auto all = edits();
        for (const quint32 seed : {7u, 21u, 99u}) {
            QTextDocument document;
            QVERIFY(NoteDocument::read(variedNote(80), document).ok());
            NoteLineCache cache(&document);
            QRandomGenerator random(seed);
            for (int step = 0; step < 250; ++step) {
                const int pick = random.bounded(int(all.size()) + 2);
                if (pick == int(all.size()))
                    document.undo();
                else if (pick == int(all.size()) + 1)
                    document.redo();
                else
                    all[size_t(pick)].edit(document, random);
                // Drafts are taken now and then, not after every key.
                if (random.bounded(3) == 0)
                    compare(document, cache);
                if (QTest::currentTestFailed())
                    return;
            }
            compare(document, cache);
        }
    }

    // A key reads its own line again (and the one after), not the whole note.
    void aKeyReadsOnlyItsLines()
    {
        QTextDocument document;
        QVERIFY(NoteDocument::read(variedNote(400), document).ok());
        NoteLineCache cache(&document);
        cache.snapshot();
        QCOMPARE(cache.linesRead(), document.blockCount());
        QTextCursor cursor(document.findBlockByNumber(200));
        cursor.insertText(QStringLiteral("k"));
        cache.snapshot();
        QVERIFY2(cache.linesRead() <= 2, qPrintable(QString::number(cache.linesRead())));
        cache.snapshot();
        QCOMPARE(cache.linesRead(), 0);
    }

    // Reading ahead a part at a time gives every line its share, so that the snapshot after
    // reads none; an edit between two parts is read again, and the snapshot is the whole.
    void readingAheadLeavesNothingToRead()
    {
        QTextDocument document;
        QVERIFY(NoteDocument::read(variedNote(400), document).ok());
        NoteLineCache cache(&document);
        int parts = 0;
        while (!cache.readAheadFor(0)) {
            ++parts;
            QVERIFY(parts < 100000);
            if (parts == 150) {
                QTextCursor cursor(document.findBlockByNumber(20));
                cursor.insertText(QStringLiteral("k\n"));
            }
        }
        QVERIFY2(parts > 300, qPrintable(QString::number(parts)));
        const NoteDocument::LineParts lines = cache.snapshot();
        QVERIFY2(cache.linesRead() <= 3, qPrintable(QString::number(cache.linesRead())));
        QCOMPARE(NoteDocument::write(lines), NoteDocument::write(document));
        QCOMPARE(NoteDocument::plainText(lines), NoteDocument::plainText(document));
        // Done: another reading ahead, with time enough, finds every line read.
        QVERIFY(cache.readAheadFor(60'000'000'000));
        cache.snapshot();
        QCOMPARE(cache.linesRead(), 0);
    }

    // The lines taken before an edit stay as they were: another thread may be writing them out.
    void aSnapshotOutlivesLaterEdits()
    {
        QTextDocument document;
        QVERIFY(NoteDocument::read(variedNote(30), document).ok());
        NoteLineCache cache(&document);
        const NoteDocument::LineParts before = cache.snapshot();
        const QByteArray written = NoteDocument::write(document);
        QTextCursor cursor(&document);
        cursor.select(QTextCursor::Document);
        cursor.insertText(QStringLiteral("all new"));
        cache.snapshot();
        QCOMPARE(NoteDocument::write(before), written);
    }
};

QTEST_MAIN(TestNoteLineCache)
#include "tst_notelinecache.moc"
