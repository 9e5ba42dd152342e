/*
 * Checks the list of terminal encodings returned by encodings(): first its exact names and order,
 * then that each name opens a codec with the expected charset. The data function pairs names with
 * charsets by position, so its array must follow the order of the list. A new encoding therefore
 * needs an entry in both tables and a new count.
 */
#include "core/common/const/Encodings.h"

#include "platform/codec/TerminalCodec.h"

#include <QTest>

using namespace tavrix;

class TestEncodings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listInOrder();
    void eachEntryOpensItsSet_data();
    void eachEntryOpensItsSet();
};

// The names are stored in host records, so every character of them matters.
void TestEncodings::listInOrder()
{
    const QStringList expected = {
        QStringLiteral("utf-8"),
        QStringLiteral("gbk (compatible with GB-2312)"),
        QStringLiteral("KOI8"),
        QStringLiteral("KOI8-R"),
        QStringLiteral("KOI8-U"),
        QStringLiteral("Big5"),
        QStringLiteral("cp-850"),
        QStringLiteral("Latin 1 / ISO 8859-1"),
        QStringLiteral("Latin 2 / ISO 8859-2"),
        QStringLiteral("Latin 3 / ISO 8859-3"),
        QStringLiteral("Latin 4 / ISO 8859-4"),
        QStringLiteral("Latin 5 / ISO 8859-5"),
        QStringLiteral("Latin 6 / ISO 8859-6"),
        QStringLiteral("Latin 7 / ISO 8859-7"),
        QStringLiteral("Latin 8 / ISO 8859-8"),
        QStringLiteral("Latin 9 / ISO 8859-9"),
        QStringLiteral("Latin 10 / ISO 8859-10"),
        QStringLiteral("Latin 11 / ISO 8859-11"),
        QStringLiteral("Latin 13 / ISO 8859-13"),
        QStringLiteral("Latin 14 / ISO 8859-14"),
        QStringLiteral("Latin 15 / ISO 8859-15"),
        QStringLiteral("Latin 16 / ISO 8859-16"),
        QStringLiteral("Windows-1250 / cp-1250"),
        QStringLiteral("Windows-1251 / cp-1251"),
        QStringLiteral("Windows-1252 / cp-1252"),
        QStringLiteral("Windows-1253 / cp-1253"),
        QStringLiteral("Windows-1254 / cp-1254"),
        QStringLiteral("Windows-1256 / cp-1256"),
    };
    // Compared before the contents, so an added or dropped entry is reported as a wrong count.
    QCOMPARE(encodings().size(), 28);
    QCOMPARE(encodings(), expected);
    QCOMPARE(&encodings(), &encodings()); // made once
}

void TestEncodings::eachEntryOpensItsSet_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("charset");
    // The entries "KOI8" and "KOI8-R" share one charset, hence the repeated value. The numbering
    // skips ISO-8859-12 and windows-1255, as the list does.
    const char *const charsets[] = {
        "UTF-8",
        "GBK",
        "KOI8-R",
        "KOI8-R",
        "KOI8-U",
        "Big5",
        "IBM850",
        "ISO-8859-1",
        "ISO-8859-2",
        "ISO-8859-3",
        "ISO-8859-4",
        "ISO-8859-5",
        "ISO-8859-6",
        "ISO-8859-7",
        "ISO-8859-8",
        "ISO-8859-9",
        "ISO-8859-10",
        "ISO-8859-11",
        "ISO-8859-13",
        "ISO-8859-14",
        "ISO-8859-15",
        "ISO-8859-16",
        "windows-1250",
        "windows-1251",
        "windows-1252",
        "windows-1253",
        "windows-1254",
        "windows-1256",
    };
    // QCOMPARE returns from the function when it fails, so the loop below cannot index past the
    // end of a shorter array. The cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(std::size(charsets), std::size_t(encodings().size()));
    for (qsizetype i = 0; i < encodings().size(); ++i)
        QTest::newRow(qPrintable(encodings()[i])) << encodings()[i] << QString::fromLatin1(charsets[i]);
}

// No entry falls back to UTF-8 because its converter is missing.
void TestEncodings::eachEntryOpensItsSet()
{
    QFETCH(QString, entry);
    QFETCH(QString, charset);
    // The variable may share the namespace's name: a name before "::" is looked up among
    // namespaces and types only.
    const auto codec = codec::makeTerminalCodec(entry);
    QVERIFY(codec);
    // A codec that had fallen back to UTF-8 would pass the check above but fail here, except for
    // the "utf-8" entry itself.
    QCOMPARE(codec->charsetName(), charset);
}

QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
