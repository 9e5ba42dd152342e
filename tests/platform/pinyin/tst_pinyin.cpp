#include "platform/pinyin/Pinyin.h"

#include <QtTest>

using namespace tavrix;

class TestPinyin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Begun as the program begins it: the first reading comes while the build runs.
    void initTestCase()
    {
        Pinyin::prepareInBackground();
        QCOMPARE(Pinyin::reading(U'北').value_or(QString()), QStringLiteral("bei"));
    }

    void toPinyin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("city") << QStringLiteral("北京") << QStringLiteral("beijing");
        QTest::newRow("mixed keeps the rest") << QStringLiteral("Web组") << QStringLiteral("Webzu");
        QTest::newRow("no tone marks, no u-umlaut") << QStringLiteral("绿") << QStringLiteral("lu");
        QTest::newRow("latin untouched") << QStringLiteral("alpha-01 ü") << QStringLiteral("alpha-01 ü");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("beyond the BMP") << QStringLiteral("a\U00020000b") << QStringLiteral("aheb");
        // A Han character that ICU has no reading for is dropped, not kept.
        QTest::newRow("no reading dropped") << QStringLiteral("x\U0002A6D6y") << QStringLiteral("xy");
    }
    void toPinyin()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Pinyin::toPinyin(text), expected);
    }

    void readingOfNonHanIsNothing()
    {
        QVERIFY(!Pinyin::reading(U'a'));
        QVERIFY(!Pinyin::reading(U'あ'));
        QCOMPARE(Pinyin::reading(U'上').value_or(QString()), QStringLiteral("shang"));
        QVERIFY(Pinyin::isHan(U'海'));
        QVERIFY(!Pinyin::isHan(U'Z'));
    }
};

QTEST_GUILESS_MAIN(TestPinyin)
#include "tst_pinyin.moc"
