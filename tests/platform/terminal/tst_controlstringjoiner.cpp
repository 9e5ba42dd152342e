#include "platform/terminal/ControlStringJoiner.h"

#include <QTest>

using namespace tavrix;

class TestControlStringJoiner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void passesEverythingThrough_data();
    void passesEverythingThrough();
    void holdsAnOpenStringBack();
    void dropsAnOverlongString();
};

void TestControlStringJoiner::passesEverythingThrough_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QByteArray("plain text\r\n");
    QTest::newRow("csi") << QByteArray("\x1b[1;31mred\x1b[0m");
    QTest::newRow("osc bel") << QByteArray("a\x1b]0;title\x07" "b");
    QTest::newRow("osc st") << QByteArray("a\x1b]0;title\x1b\\b");
    QTest::newRow("dcs") << QByteArray("\x1bPq#0;2;0;0;0\x1b\\");
    QTest::newRow("osc ended by escape") << QByteArray("\x1b]0;t\x1b[mX");
    QTest::newRow("cancelled") << QByteArray("\x1b]0;t\x18X");
    QTest::newRow("double escape") << QByteArray("\x1b\x1b]0;x\x07");
}

void TestControlStringJoiner::passesEverythingThrough()
{
    QFETCH(QByteArray, data);
    // However the bytes are cut, they all come out, in order, and no open string is cut.
    for (int cut = 0; cut <= data.size(); ++cut) {
        ControlStringJoiner joiner;
        QByteArray out;
        QList<QByteArray> pieces;
        auto sink = [&](const char *b, size_t n) {
            out.append(b, qsizetype(n));
            pieces.append(QByteArray(b, qsizetype(n)));
        };
        joiner.feed(QByteArrayView(data).first(cut), sink);
        joiner.feed(QByteArrayView(data).sliced(cut), sink);
        QCOMPARE(out, data);
        QCOMPARE(joiner.heldBytes(), 0);
        for (const QByteArray &piece : pieces) {
            const qsizetype open = piece.lastIndexOf("\x1b]");
            if (open >= 0 && !data.contains("\x1b]0;t\x1b[m") && !data.contains("\x18"))
                QVERIFY2(piece.indexOf('\x07', open) > 0 || piece.indexOf("\x1b\\", open) > 0, piece.constData());
        }
    }
}

void TestControlStringJoiner::holdsAnOpenStringBack()
{
    ControlStringJoiner joiner;
    QByteArray out;
    auto sink = [&](const char *b, size_t n) { out.append(b, qsizetype(n)); };
    joiner.feed("ab\x1b]0;ti", sink);
    QCOMPARE(out, QByteArray("ab"));
    QCOMPARE(joiner.heldBytes(), 6);
    joiner.feed("t", sink);
    QCOMPARE(out, QByteArray("ab"));
    joiner.feed("le\x07" "cd\x1b]1;", sink);
    QCOMPARE(out, QByteArray("ab\x1b]0;title\x07" "cd"));
    joiner.feed("x\x1b", sink);
    joiner.feed("\\", sink);
    QCOMPARE(out, QByteArray("ab\x1b]0;title\x07" "cd\x1b]1;x\x1b\\"));
}

void TestControlStringJoiner::dropsAnOverlongString()
{
    ControlStringJoiner joiner(16);
    QByteArray out;
    auto sink = [&](const char *b, size_t n) { out.append(b, qsizetype(n)); };
    joiner.feed("a\x1b]0;0123456789", sink);
    joiner.feed("0123456789", sink);
    QCOMPARE(out, QByteArray("a"));
    QCOMPARE(joiner.heldBytes(), 0);
    joiner.feed("more", sink);
    joiner.feed("end\x1b", sink);
    joiner.feed("\\b\x1b[m", sink);
    QCOMPARE(out, QByteArray("ab\x1b[m"));
    // A long string that arrives whole is no risk and passes.
    const QByteArray whole = QByteArray("\x1b]0;") + QByteArray(40, 'x') + QByteArray("\x07");
    joiner.feed(whole, sink);
    QCOMPARE(out, QByteArray("ab\x1b[m") + whole);
}

QTEST_GUILESS_MAIN(TestControlStringJoiner)
#include "tst_controlstringjoiner.moc"
