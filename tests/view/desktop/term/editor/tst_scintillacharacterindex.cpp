#include "view/desktop/term/editor/QsciHeaders.h"
#include "view/desktop/term/editor/ScintillaCharacterIndex.h"

#include <QTest>

using namespace tavrix;

namespace {

long send(QsciScintilla &editor, unsigned int message, unsigned long wParam, long lParam = 0)
{
    return editor.SendScintilla(message, wParam, lParam);
}

// A text of some megabyte whose lines mix one-, two-, three- and four-byte characters.
QString mixedText()
{
    const QString line = QString::fromUtf8("第%1行 ascii text, ünïcödé, 中文 🙂 mixed\n");
    QString text;
    for (int i = 0; text.size() < 600'000; ++i)
        text += line.arg(i);
    return text;
}

} // namespace

class tst_ScintillaCharacterIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsAsTheWalkDoes_data();
    void countsAsTheWalkDoes();
    void theLibrarysOwnCountsAreAnswered();
};

void tst_ScintillaCharacterIndex::countsAsTheWalkDoes_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");

    // Positions as fractions of the text's length, moved to a character's start.
    QTest::newRow("whole text") << QString() << 0.0 << 1.0;
    QTest::newRow("start to middle") << QString() << 0.0 << 0.5;
    QTest::newRow("middle to end") << QString() << 0.5 << 1.0;
    QTest::newRow("inside lines far apart") << QString() << 0.1234 << 0.8765;
    QTest::newRow("a short span") << QString() << 0.5 << 0.5001;
    QTest::newRow("after an insertion above") << QStringLiteral("insert") << 0.0 << 0.9;
    QTest::newRow("after a deletion above") << QStringLiteral("delete") << 0.0 << 0.9;
}

void tst_ScintillaCharacterIndex::countsAsTheWalkDoes()
{
    QFETCH(QString, edit);
    QFETCH(double, from);
    QFETCH(double, to);

    // The plain editor keeps no index, so its counts are the library's own walk.
    QsciScintilla indexed;
    QsciScintilla plain;
    for (QsciScintilla *editor : {&indexed, &plain}) {
        editor->setUtf8(true);
        editor->setText(mixedText());
    }
    ScintillaCharacterIndex::keep(&indexed);
    QVERIFY(send(indexed, QsciScintillaBase::SCI_GETLINECHARACTERINDEX, 0) & QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32);
    QCOMPARE(send(plain, QsciScintillaBase::SCI_GETLINECHARACTERINDEX, 0), 0L);

    for (QsciScintilla *editor : {&indexed, &plain}) {
        if (edit == QLatin1String("insert")) {
            editor->setCursorPosition(1000, 3);
            editor->insert(QString::fromUtf8("插入 🙂 of\nsome lines\n"));
        } else if (edit == QLatin1String("delete")) {
            editor->setSelection(200, 2, 4000, 5);
            editor->removeSelectedText();
        }
    }
    const long length = send(plain, QsciScintillaBase::SCI_GETLENGTH, 0);
    QCOMPARE(send(indexed, QsciScintillaBase::SCI_GETLENGTH, 0), length);
    auto at = [&](double fraction) {
        // A character's start, as the editors' own callers always give.
        return send(plain, QsciScintillaBase::SCI_POSITIONBEFORE, static_cast<unsigned long>(fraction * double(length)) + 1);
    };
    const long start = at(from);
    const long end = to >= 1.0 ? length : at(to);
    const long walked = send(plain, QsciScintillaBase::SCI_COUNTCHARACTERS, static_cast<unsigned long>(start), end);
    QVERIFY(walked > 0);
    QCOMPARE(send(indexed, QsciScintillaBase::SCI_COUNTCHARACTERS, static_cast<unsigned long>(start), end), walked);
    // Every other message still reaches the library.
    QCOMPARE(indexed.text(), plain.text());
}

// What the index is for: the counts QScintilla makes itself on every key, at the end of a
// long text, reach the program's definition.
void tst_ScintillaCharacterIndex::theLibrarysOwnCountsAreAnswered()
{
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText(mixedText());
    ScintillaCharacterIndex::keep(&editor);
    editor.resize(600, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setCursorPosition(editor.lines() - 1, 0);
    const unsigned long long before = ScintillaCharacterIndex::countsAnswered();
    QTest::keyClicks(editor.viewport(), QStringLiteral("typed"));
    QCoreApplication::processEvents();
    QVERIFY(ScintillaCharacterIndex::countsAnswered() > before);
    QVERIFY(editor.text().endsWith(QStringLiteral("typed")));
}

QTEST_MAIN(tst_ScintillaCharacterIndex)
#include "tst_scintillacharacterindex.moc"
