#include "platform/codec/WireText.h"

#include <QRandomGenerator>
#include <QTest>

namespace WireText = tavrix::codec::WireText;

// Server names as bytes: every byte string comes back exactly, whatever it holds, and the
// form shown reads each segment by UTF-8, else by the host's encoding, else escaped.
class TestWireText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("/etc/passwd");
        QTest::newRow("utf-8 chinese") << QByteArray("\xe4\xb8\xad\xe6\x96\x87.txt");
        QTest::newRow("gbk") << QByteArray("\xb2\xe2\xca\xd4.txt");
        QTest::newRow("gbk with ascii trail bytes") << QByteArray("\x81\x5c\x81\x7c.txt");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80");
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                      "b");
        QTest::newRow("above 10FFFF") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("cut sequence at end") << QByteArray("ok\xe4\xb8");
        QTest::newRow("astral then raw byte") << QByteArray("\xf0\x90\x82\x80\x80");
        QTest::newRow("nul and controls") << QByteArray("a\0\x1b[m", 5);
        QTest::newRow("ff fe") << QByteArray("\xff\xfe");
        QTest::newRow("empty") << QByteArray();
    }

    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString text = WireText::fromBytes(bytes);
        QCOMPARE(WireText::toBytes(text), bytes);
        const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
        QCOMPARE(WireText::holdsRawBytes(text), !utf8);
        if (utf8)
            QCOMPARE(text, QString::fromUtf8(bytes));
    }

    void randomBytesRoundTrip()
    {
        QRandomGenerator random(61);
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes(int(random.bounded(1, 40)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            QCOMPARE(WireText::toBytes(WireText::fromBytes(bytes)), bytes);
            // Joined with typed text and cut at a "/" as paths are, the bytes stay.
            const QString path = QStringLiteral("/home/用户/") + WireText::fromBytes(bytes);
            QCOMPARE(WireText::toBytes(path), QByteArray("/home/\xe7\x94\xa8\xe6\x88\xb7/") + bytes);
        }
    }

    void typedTextIsUtf8()
    {
        const QString typed = QStringLiteral("报告 😀.txt");
        QCOMPARE(WireText::toBytes(typed), typed.toUtf8());
        QVERIFY(!WireText::holdsRawBytes(typed));
    }

    void shown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("expected");
        const QString gbk = QStringLiteral("gbk (compatible with GB-2312)");
        QTest::newRow("gbk on a gbk host") << QByteArray("\xb2\xe2\xca\xd4.txt") << gbk << QStringLiteral("测试.txt");
        QTest::newRow("gbk with ascii trail bytes")
            << QByteArray("\x81\x5c\x81\x7c.txt") << gbk << QStringLiteral("乗亅.txt");
        QTest::newRow("utf-8 stays utf-8 on a gbk host")
            << QByteArray("\xe4\xb8\xad\xe6\x96\x87") << gbk << QStringLiteral("中文");
        QTest::newRow("segments read one by one")
            << QByteArray("/srv/\xe4\xb8\xad\xe6\x96\x87/\xb2\xe2\xca\xd4/a.txt") << gbk
            << QStringLiteral("/srv/中文/测试/a.txt");
        QTest::newRow("neither utf-8 nor gbk") << QByteArray("x\xff.bin") << gbk << QStringLiteral("x<0xFF>.bin");
        QTest::newRow("gbk user-defined area") << QByteArray("\xaa\xa1") << gbk << QStringLiteral("<0xAA><0xA1>");
        QTest::newRow("gbk bytes on a utf-8 host")
            << QByteArray("\xb2\xe2\xca\xd4.txt") << QStringLiteral("utf-8")
            << QStringLiteral("<0xB2><0xE2><0xCA><0xD4>.txt");
        QTest::newRow("utf-8 parts kept in an escaped name")
            << QByteArray("\xe4\xb8\xad\xff") << QStringLiteral("utf-8") << QStringLiteral("中<0xFF>");
        QTest::newRow("latin 1") << QByteArray("caf\xe9") << QStringLiteral("Latin 1 / ISO 8859-1")
                                 << QStringLiteral("café");
        QTest::newRow("big5") << QByteArray("\xa4\xa4\xa4\xe5") << QStringLiteral("Big5") << QStringLiteral("中文");
        QTest::newRow("unknown encoding reads as utf-8")
            << QByteArray("\xb2\xe2") << QStringLiteral("no such set") << QStringLiteral("<0xB2><0xE2>");
    }

    void shown()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, expected);
        QCOMPARE(WireText::shown(WireText::fromBytes(bytes), encoding), expected);
    }
};

QTEST_GUILESS_MAIN(TestWireText)
#include "tst_wiretext.moc"
