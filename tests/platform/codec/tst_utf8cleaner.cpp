#include "platform/codec/TerminalCodec.h"
#include "platform/codec/Utf8Cleaner.h"

#include <QRandomGenerator>
#include <QTest>

using tavrix::codec::makeTerminalCodec;
using tavrix::codec::Utf8Cleaner;

// The cleaner must give the terminal the very characters the UTF-8 codec gives it, so a
// tab shows the same screen whichever of the two its output went through.
class TestUtf8Cleaner : public QObject {
    Q_OBJECT

    // What the codec makes of the chunks, back in UTF-8.
    static QByteArray throughCodec(const QList<QByteArray> &chunks)
    {
        auto codec = makeTerminalCodec(QStringLiteral("utf-8"));
        QByteArray out;
        for (const QByteArray &chunk : chunks)
            out += codec->decode(chunk).toUtf8();
        return out;
    }

    static QByteArray throughCleaner(const QList<QByteArray> &chunks)
    {
        Utf8Cleaner cleaner;
        QByteArray out;
        for (const QByteArray &chunk : chunks)
            out += cleaner.feed(chunk);
        return out;
    }

private Q_SLOTS:
    void sameAsCodec_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray r("\xef\xbf\xbd");
        QTest::newRow("ascii and cjk") << QByteArray("ls \xe4\xb8\xad\xe6\x96\x87\r\n") << QByteArray("ls \xe4\xb8\xad\xe6\x96\x87\r\n");
        QTest::newRow("stray continuation") << QByteArray("a\x80\xbf"
                                                          "b")
                                            << QByteArray("a" + r + r + "b");
        QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << QByteArray(r + r);
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << QByteArray(r + r + r);
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray(r + r + r);
        QTest::newRow("above 10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray(r + r + r + r);
        QTest::newRow("lead without end") << QByteArray("\xe4\xb8"
                                                        "x")
                                          << QByteArray(r + "x");
        QTest::newRow("four bytes whole") << QByteArray("\xf0\x9f\x98\x80") << QByteArray("\xf0\x9f\x98\x80");
        QTest::newRow("five byte lead") << QByteArray("\xf8\x88\x80\x80\x80") << QByteArray(r + r + r + r + r);
        QTest::newRow("fe ff") << QByteArray("\xfe\xff") << QByteArray(r + r);
        QTest::newRow("escape inside") << QByteArray("\xe4\x1b[0m") << QByteArray(r + "\x1b[0m");
        QTest::newRow("nul kept") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3);
    }

    void sameAsCodec()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(throughCodec({bytes}), expected);
        QCOMPARE(throughCleaner({bytes}), expected);
        // Cut at every place: the same bytes come out, whatever the network did.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            QCOMPARE(throughCleaner({bytes.left(cut), bytes.mid(cut)}), expected);
    }

    void randomStreamsMatchCodec()
    {
        // Bytes drawn mostly from the edges of the well-formed ranges, in chunks of random
        // sizes, so that every kind of break meets every kind of cut.
        static const unsigned char Alphabet[] = {'a', 0x1b, 0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                                 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe4, 0xed, 0xef, 0xf0,
                                                 0xf3, 0xf4, 0xf5, 0xf8, 0xfe, 0xff};
        QRandomGenerator random(35);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes;
            const int size = random.bounded(1, 200);
            for (int i = 0; i < size; ++i)
                bytes += char(Alphabet[random.bounded(int(sizeof Alphabet))]);
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype n = std::min<qsizetype>(random.bounded(1, 8), bytes.size() - at);
                chunks.append(bytes.mid(at, n));
                at += n;
            }
            QCOMPARE(throughCleaner(chunks).toHex(' '), throughCodec(chunks).toHex(' '));
        }
    }

    void wholeTextIsNotCopied()
    {
        Utf8Cleaner cleaner;
        const QByteArray text("\xe4\xb8\xad\xe6\x96\x87 plain");
        const QByteArray out = cleaner.feed(text);
        QCOMPARE(out, text);
        QCOMPARE(out.constData(), text.constData());
    }
};

QTEST_GUILESS_MAIN(TestUtf8Cleaner)
#include "tst_utf8cleaner.moc"
