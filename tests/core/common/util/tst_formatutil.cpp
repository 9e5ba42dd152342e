/*
 * Checks the text helpers: sizes, rounded kilobyte figures, usage percentage with its colour,
 * dates and the display form of stored names. Most tests are pairs of a _data() table and a slot
 * that runs one row, with rows on both sides of each threshold. The date and time tests also cover
 * the program's replaceable clock and the warning logged for an invalid date.
 */
#include "core/common/util/FormatUtil.h"
#include "support/TestClock.h"

#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace tavrix;

namespace {
// These serve as bytes in formatSize_data() and as kilobytes in formatKBRounded_data(), where MiB
// kilobytes are 1G and GiB kilobytes are 1T.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = KiB * 1024;
constexpr qint64 GiB = MiB * 1024;
} // namespace

class TestFormatUtil : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatSize_data();
    void formatSize();
    void formatKBRounded_data();
    void formatKBRounded();
    void usageColours();
    void usage_data();
    void usage();
    void currentTime();
    void formatDate_data();
    void formatDate();
    void formatInvalidDate();
    void shownNames_data();
    void shownNames();
};

void TestFormatUtil::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
    // Negative values fall below the first threshold and are printed in bytes as they are.
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5 B");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("1024") << KiB << QStringLiteral("1.00 KB");
    QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.50 KB");
    // The unit is chosen before rounding: 1048575 / 1024 = 1023.999, which is still KB but prints
    // as 1024.00.
    QTest::newRow("just below a MB") << MiB - 1 << QStringLiteral("1024.00 KB");
    QTest::newRow("1048576") << MiB << QStringLiteral("1.00 MB");
    // 1048576 × 9 / 4 = 2359296 bytes; multiplying first keeps the integer division exact.
    QTest::newRow("2.25 MB") << MiB * 9 / 4 << QStringLiteral("2.25 MB");
    QTest::newRow("just below a GB") << GiB - 1 << QStringLiteral("1024.00 MB");
    QTest::newRow("1073741824") << GiB << QStringLiteral("1.00 GB");
    // GB is the largest unit here, so the number grows instead.
    QTest::newRow("5 TB stays in GB") << GiB * 5120 << QStringLiteral("5120.00 GB");
}

void TestFormatUtil::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(SizeFormatter::formatSize(bytes), text);
}

void TestFormatUtil::formatKBRounded_data()
{
    QTest::addColumn<qint64>("kilobytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0K");
    QTest::newRow("512") << qint64(512) << QStringLiteral("512K");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023K");
    QTest::newRow("1024") << KiB << QStringLiteral("1M");
    // 1535 / 1024 is about 1.499 and gives 1; 1536 / 1024 is exactly 1.5 and gives 2.
    QTest::newRow("1535 rounds down") << qint64(1535) << QStringLiteral("1M");
    QTest::newRow("1536 half rounds up") << qint64(1536) << QStringLiteral("2M");
    // As with formatSize(), the unit comes from the unrounded value, so 1023.999 shows as 1024M
    // and not 1G.
    QTest::newRow("just below a G") << MiB - 1 << QStringLiteral("1024M");
    QTest::newRow("1 G") << MiB << QStringLiteral("1G");
    QTest::newRow("3 x 1024^3") << 3 * GiB << QStringLiteral("3T");
    // T is the last unit of this formatter.
    QTest::newRow("2048 x 1024^3 stays in T") << 2048 * GiB << QStringLiteral("2048T");
}

void TestFormatUtil::formatKBRounded()
{
    QFETCH(qint64, kilobytes);
    QFETCH(QString, text);
    // Qualified, since the slot of the same name hides the free function; formatDate() below needs
    // it too.
    QCOMPARE(tavrix::formatKBRounded(kilobytes), text);
}

// The material palette's green, orange and red.
void TestFormatUtil::usageColours()
{
    // rgba() packs the colour as 0xAARRGGBB in an unsigned int, hence the u suffix for QCOMPARE.
    QCOMPARE(UsageColors::Green.rgba(), 0xFF4CAF50u);
    QCOMPARE(UsageColors::Orange.rgba(), 0xFFFF9800u);
    QCOMPARE(UsageColors::Red.rgba(), 0xFFF44336u);
}

void TestFormatUtil::usage_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QColor>("color");
    // The input is the free amount: 100 - 51 = 49 used. Orange begins at 50 percent and red at 85.
    QTest::newRow("49 green") << qint64(51) << qint64(100) << 49 << UsageColors::Green;
    QTest::newRow("50 orange") << qint64(50) << qint64(100) << 50 << UsageColors::Orange;
    QTest::newRow("84 orange") << qint64(16) << qint64(100) << 84 << UsageColors::Orange;
    QTest::newRow("85 red") << qint64(15) << qint64(100) << 85 << UsageColors::Red;
    QTest::newRow("empty") << qint64(100) << qint64(100) << 0 << UsageColors::Green;
    QTest::newRow("full") << qint64(0) << qint64(100) << 100 << UsageColors::Red;
    // (200 - 101) / 200 = 49.5 percent rounds to 50 and is orange: the colour follows the rounded
    // number shown, not the raw share.
    QTest::newRow("49.5 rounds away to 50") << qint64(101) << qint64(200) << 50 << UsageColors::Orange;
    QTest::newRow("84.5 rounds away to 85") << qint64(31) << qint64(200) << 85 << UsageColors::Red;
    // 401 / 800 = 50.125 percent, so rounding goes to the nearest and not upwards.
    QTest::newRow("50.125 rounds to 50") << qint64(399) << qint64(800) << 50 << UsageColors::Orange;
    QTest::newRow("terabytes") << 1000 * GiB << 4000 * GiB << 75 << UsageColors::Orange;
    // A total of zero or less gives 0 and green without a division, whatever is reported as free.
    QTest::newRow("total 0") << qint64(0) << qint64(0) << 0 << UsageColors::Green;
    QTest::newRow("total 0, free reported") << qint64(10) << qint64(0) << 0 << UsageColors::Green;
    QTest::newRow("negative total") << qint64(0) << qint64(-1) << 0 << UsageColors::Green;
    // A server's figures outside any sense stay within 0..100 (and no subtraction overflows).
    QTest::newRow("negative free") << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max() << 100
                                   << UsageColors::Red;
    // Used would be 100 - 500 = -400, which is held at 0. The row before is the opposite case: the
    // largest total minus the smallest free does not fit into qint64, and the result is held at
    // 100.
    QTest::newRow("free above total") << qint64(500) << qint64(100) << 0 << UsageColors::Green;
}

void TestFormatUtil::usage()
{
    QFETCH(qint64, free);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QFETCH(QColor, color);
    const UsageAndColor result = calculateUsageAndColor(free, total);
    QCOMPARE(result.percent, percent);
    QCOMPARE(result.color, color);
}

void TestFormatUtil::currentTime()
{
    // The clock is read on both sides of the call, so a second that ticks over in between does not
    // fail the test.
    const QDateTime before = QDateTime::currentDateTime();
    const QString text = getCurrentTimeStr();
    const QDateTime after = QDateTime::currentDateTime();

    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    QVERIFY2(pattern.match(text).hasMatch(), qPrintable(text));
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(parsed.isValid());
    // Seconds only: the text is at most one second behind the clock.
    QVERIFY(parsed >= before.addMSecs(-before.time().msec()));
    // The text drops the milliseconds, so it can lag behind the clock but never run ahead of it.
    QVERIFY(parsed <= after);

    // Read from the program's clock, every field zero-padded.
    TestClock clock(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3, 999)));
    // The 999 milliseconds are cut off, not rounded up to 09:05:04.
    QCOMPARE(getCurrentTimeStr(), QStringLiteral("2024-03-07 09:05:03"));
}

void TestFormatUtil::formatDate_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    const QDateTime morning(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QDateTime evening(QDate(1999, 12, 31), QTime(23, 59, 0));
    QTest::newRow("default pattern zero-pads") << morning << QString() << QStringLiteral("2024-03-05 07:08:09");
    QTest::newRow("24-hour clock") << evening << QString() << QStringLiteral("1999-12-31 23:59:00");
    QTest::newRow("date only") << morning << QStringLiteral("yyyy/MM/dd") << QStringLiteral("2024/03/05");
    QTest::newRow("time only") << evening << QStringLiteral("HH:mm") << QStringLiteral("23:59");
}

void TestFormatUtil::formatDate()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, format);
    QFETCH(QString, text);
    // A null format in the table means that none is passed, which tests the default pattern.
    QCOMPARE(format.isNull() ? tavrix::formatDate(date) : tavrix::formatDate(date, format), text);
}

void TestFormatUtil::formatInvalidDate()
{
    // Has to be registered before the call that logs the message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^日期格式化出错: ")));
    QCOMPARE(tavrix::formatDate(QDateTime()), QString());
}

// FSI and PDI spelled out, so the expected texts read plainly.
#define TVX_FSI "\u2068"
// Macros, because the compiler joins them with the neighbouring literals inside one
// QStringLiteral; a constant could not be joined so.
#define TVX_PDI "\u2069"

void TestFormatUtil::shownNames_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("web-1") << QStringLiteral(TVX_FSI "web-1" TVX_PDI);
    // An empty name stays empty: no isolate marks are put around nothing.
    QTest::newRow("empty") << QString() << QString();
    // A name of nothing but controls is a name: what it holds is shown.
    QTest::newRow("only controls") << QStringLiteral("\r\n\u0085") << QStringLiteral(TVX_FSI "<U+000D><U+000A><U+0085>" TVX_PDI);
    QTest::newRow("chinese") << QStringLiteral("生产服务器") << QStringLiteral(TVX_FSI "生产服务器" TVX_PDI);
    QTest::newRow("override and line break")
        << QStringLiteral("名字\u202Eevil\nline") << QStringLiteral(TVX_FSI "名字<U+202E>evil<U+000A>line" TVX_PDI);
    // With the escape character spelled out, the rest of the colour sequence is left as
    // harmless-looking plain text, "[31m".
    QTest::newRow("carriage return, tab, escape")
        << QStringLiteral("a\r\tb\x1b[31mc") << QStringLiteral(TVX_FSI "a<U+000D><U+0009>b<U+001B>[31mc" TVX_PDI);
    QTest::newRow("nul and delete") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f"))
                                    << QStringLiteral(TVX_FSI "a<U+0000>b<U+007F>" TVX_PDI);
    // U+0080 and U+009B are written out like the lower controls, as is U+0085, the next-line
    // character.
    QTest::newRow("c1 controls") << QStringLiteral("x\u0085y\u009bz\u0080")
                                 << QStringLiteral(TVX_FSI "x<U+0085>y<U+009B>z<U+0080>" TVX_PDI);
    // Only the direction marks are spelled out; the Hebrew letters between them are left as they
    // are.
    QTest::newRow("embedding shown")
        << QStringLiteral("\u202Bשלום\u202C") << QStringLiteral(TVX_FSI "<U+202B>שלום<U+202C>" TVX_PDI);
    QTest::newRow("right-to-left letters kept inside") << QStringLiteral("שלום") << QStringLiteral(TVX_FSI "שלום" TVX_PDI);
    // A raw U+2069 would close the wrapper's own isolate early, and the override after it would
    // then reorder text outside the name.
    QTest::newRow("closing isolate shown, the wrapper holds")
        << QStringLiteral("a\u2069\u202Eb") << QStringLiteral(TVX_FSI "a<U+2069><U+202E>b" TVX_PDI);
    QTest::newRow("open isolate shown")
        << QStringLiteral("a\u2067b") << QStringLiteral(TVX_FSI "a<U+2067>b" TVX_PDI);
    // Isolates are written out even when they pair up, so the result does not depend on matching
    // them.
    QTest::newRow("balanced isolate shown")
        << QStringLiteral("a\u2066b\u2069c") << QStringLiteral(TVX_FSI "a<U+2066>b<U+2069>c" TVX_PDI);
    // Invisible is not enough to be replaced: U+00A0 lies just past the C1 controls, and U+200D
    // joins characters in some scripts and emoji.
    QTest::newRow("no-break space and zero width joiner kept")
        << QStringLiteral("a\u00A0b\u200Dc") << QStringLiteral(TVX_FSI "a\u00A0b\u200Dc" TVX_PDI);
}

void TestFormatUtil::shownNames()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(shownName(stored), shown);
}

#undef TVX_FSI
#undef TVX_PDI

QTEST_GUILESS_MAIN(TestFormatUtil)
#include "tst_formatutil.moc"
