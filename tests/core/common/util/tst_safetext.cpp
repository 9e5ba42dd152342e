#include "core/common/util/SafeText.h"

#include <QTest>

using namespace tavrix;

// Outside text through the one function that makes it safe to show on one line: every
// character that could move, hide or reorder the text is there to see, in place.
class TestSafeText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "a b.txt"
                               << "a b.txt";
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("Chinese") << QStringLiteral("文件") << QStringLiteral("文件");
        QTest::newRow("Hebrew letters kept") << QStringLiteral("שלום") << QStringLiteral("שלום");
        QTest::newRow("RLO in a host name")
            << QStringLiteral("ab\u202Ecod.exe\u202C-x") << QStringLiteral("ab<U+202E>cod.exe<U+202C>-x");
        QTest::newRow("RLO in a file name") << QStringLiteral("report\u202Efdp.sh") << QStringLiteral("report<U+202E>fdp.sh");
        QTest::newRow("LRO") << QStringLiteral("a\u202Db") << QStringLiteral("a<U+202D>b");
        QTest::newRow("LRE and RLE") << QStringLiteral("\u202Aa\u202Bb") << QStringLiteral("<U+202A>a<U+202B>b");
        QTest::newRow("PDF") << QStringLiteral("a\u202Cb") << QStringLiteral("a<U+202C>b");
        QTest::newRow("RLI") << QStringLiteral("a\u2067b") << QStringLiteral("a<U+2067>b");
        QTest::newRow("LRI") << QStringLiteral("a\u2066b") << QStringLiteral("a<U+2066>b");
        QTest::newRow("FSI") << QStringLiteral("a\u2068b") << QStringLiteral("a<U+2068>b");
        QTest::newRow("PDI") << QStringLiteral("a\u2069b") << QStringLiteral("a<U+2069>b");
        QTest::newRow("LRM, RLM, ALM")
            << QStringLiteral("\u200Ea\u200Fb\u061C") << QStringLiteral("<U+200E>a<U+200F>b<U+061C>");
        QTest::newRow("escape sequence") << QStringLiteral("x\x1b[31m") << QStringLiteral("x<U+001B>[31m");
        QTest::newRow("new line") << QStringLiteral("a\nb") << QStringLiteral("a<U+000A>b");
        QTest::newRow("carriage return and tab") << QStringLiteral("a\r\tb") << QStringLiteral("a<U+000D><U+0009>b");
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                             << QStringLiteral("a<U+0000>b");
        QTest::newRow("delete and C1") << QStringLiteral("a\u007f\u009b") << QStringLiteral("a<U+007F><U+009B>");
        QTest::newRow("C1 ends") << QStringLiteral("\u0080x\u009f") << QStringLiteral("<U+0080>x<U+009F>");
        QTest::newRow("only such characters")
            << QStringLiteral("\u202E\u2066\r\n\u0085") << QStringLiteral("<U+202E><U+2066><U+000D><U+000A><U+0085>");
        QTest::newRow("no-break space and zero width joiner kept")
            << QStringLiteral("a\u00A0b\u200Dc") << QStringLiteral("a\u00A0b\u200Dc");
        QTest::newRow("a literal stand-in is kept as it is")
            << QStringLiteral("\u241b") << QStringLiteral("\u241b");
    }
    void names()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(safeLine(stored), shown);
        // Nothing that moves or hides text is left in what is shown.
        for (const QChar c : safeLine(stored))
            QVERIFY2(!isUnsafeForLine(c.unicode()), qPrintable(QString::number(c.unicode(), 16)));
    }
};

QTEST_MAIN(TestSafeText)
#include "tst_safetext.moc"
