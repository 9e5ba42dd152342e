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
    void dropsStringsTheParserMustNotSee_data();
    void dropsStringsTheParserMustNotSee();
};

void TestControlStringJoiner::passesEverythingThrough_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QByteArray("plain text\r\n");
    QTest::newRow("csi") << QByteArray("\x1b[1;31mred\x1b[0m");
    QTest::newRow("osc bel") << QByteArray("a\x1b]0;title\x07"
                                           "b");
    QTest::newRow("osc st") << QByteArray("a\x1b]0;title\x1b\\b");
    QTest::newRow("dcs") << QByteArray("\x1bPq#0;2;0;0;0\x1b\\");
    QTest::newRow("cancelled") << QByteArray("\x1b]0;t\x18X");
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
        // A string's body never leaves without its end.
        for (const QByteArray &piece : pieces) {
            const qsizetype open = std::max({piece.lastIndexOf("]0;"), piece.lastIndexOf("Pq#"), piece.lastIndexOf("]0;x")});
            if (open >= 0 && !data.contains("\x18"))
                QVERIFY2(piece.indexOf('\x07', open) > 0 || piece.indexOf("\x1b\\", open) > 0, piece.constData());
        }
    }
}

void TestControlStringJoiner::holdsAnOpenStringBack()
{
    ControlStringJoiner joiner;
    QByteArray out;
    auto sink = [&](const char *b, size_t n) { out.append(b, qsizetype(n)); };
    // The escape goes at once (libvterm keeps it open); the string from its "]" waits.
    joiner.feed("ab\x1b]0;ti", sink);
    QCOMPARE(out, QByteArray("ab\x1b"));
    QCOMPARE(joiner.heldBytes(), 5);
    joiner.feed("t", sink);
    QCOMPARE(out, QByteArray("ab\x1b"));
    joiner.feed("le\x07"
                "cd\x1b]1;",
                sink);
    QCOMPARE(out, QByteArray("ab\x1b]0;title\x07"
                             "cd\x1b"));
    joiner.feed("x\x1b", sink);
    joiner.feed("\\", sink);
    QCOMPARE(out, QByteArray("ab\x1b]0;title\x07"
                             "cd\x1b]1;x\x1b\\"));
}

void TestControlStringJoiner::dropsAnOverlongString()
{
    ControlStringJoiner joiner(16);
    QByteArray out;
    auto sink = [&](const char *b, size_t n) { out.append(b, qsizetype(n)); };
    joiner.feed("a\x1b]0;0123456789", sink);
    joiner.feed("0123456789", sink);
    // A CAN ends the escape libvterm holds open.
    QCOMPARE(out, QByteArray("a\x1b\x18"));
    QCOMPARE(joiner.heldBytes(), 0);
    joiner.feed("more", sink);
    joiner.feed("end\x1b", sink);
    joiner.feed("\\b\x1b[m", sink);
    QCOMPARE(out, QByteArray("a\x1b\x18"
                             "b\x1b[m"));
    // A long string that arrives whole is no risk and passes.
    const QByteArray whole = QByteArray("\x1b]0;") + QByteArray(40, 'x') + QByteArray("\x07");
    joiner.feed(whole, sink);
    QCOMPARE(out, QByteArray("a\x1b\x18"
                             "b\x1b[m")
                      + whole);
}

void TestControlStringJoiner::dropsStringsTheParserMustNotSee_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("out");
    // The escape before a dropped string has gone already; the next escape, or a CAN,
    // ends it in libvterm.
    QTest::newRow("osc ended by escape") << QByteArray("\x1b]0;t\x1b[mX") << QByteArray("\x1b\x1b[mX");
    QTest::newRow("dcs ended by escape") << QByteArray("a\x1bPq\x1b"
                                                       "7b")
                                         << QByteArray("a\x1b\x1b"
                                                       "7b");
    // libvterm copied past the end of its input on these.
    QTest::newRow("escape and control in an osc") << QByteArray("\x1b]r\xff\x1b]\x1b\x04\\")
                                                  << QByteArray("\x1b\x1b]\x04\x1b\\");
    QTest::newRow("controls inside an escape") << QByteArrayLiteral("\x1b\x00\x04]r\xff\x1b]\x1b\x00\\x")
                                               << QByteArrayLiteral("\x04\x1b\x1b]\x1b\\x");
    QTest::newRow("bytes libvterm ignores inside an escape") << QByteArray("\x1b\xff]r\x1b[1m")
                                                             << QByteArray("\x1b\x1b[1m");
    QTest::newRow("osc after an osc ended by escape") << QByteArray("\x1b]0;a\x1b]0;b\x07"
                                                                    "c")
                                                      << QByteArray("\x1b\x1b]0;b\x07"
                                                                    "c");
    QTest::newRow("apc") << QByteArray("a\x1b_hidden\x1b\\b") << QByteArray("a\x1b\x18"
                                                                            "b");
    QTest::newRow("pm ended by bel") << QByteArray("a\x1b^hidden\x07"
                                                   "b")
                                     << QByteArray("a\x1b\x18"
                                                   "b");
    QTest::newRow("sos ended by escape") << QByteArray("a\x1bXhidden\x1b[1mb") << QByteArray("a\x1b\x18\x1b[1mb");
    QTest::newRow("apc ended by escape escape") << QByteArray("a\x1b_x\x1b\x1b]0;t\x07"
                                                              "b")
                                                << QByteArray("a\x1b\x18\x1b]0;t\x07"
                                                              "b");
    // An escape before another means nothing.
    QTest::newRow("double escape") << QByteArray("\x1b\x1b]0;x\x07") << QByteArray("\x1b]0;x\x07");
    // A control inside an escape acts first; NUL, DEL and high bytes there are dropped.
    QTest::newRow("control inside an escape") << QByteArray("a\x1b(\r\n\x7f"
                                                            "B")
                                              << QByteArray("a\r\n\x1b(B");
    QTest::newRow("bel inside an escape in an osc") << QByteArray("\x1b]0;t\x1b\x07"
                                                                  "b")
                                                    << QByteArray("\x1b]0;t\x07\x1b"
                                                                  "b");
    // After an intermediate, "]" is a final byte, not a string.
    QTest::newRow("intermediate then bracket") << QByteArray("\x1b(]x\x1b[m") << QByteArray("\x1b(]x\x1b[m");
}

void TestControlStringJoiner::dropsStringsTheParserMustNotSee()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, out);
    // Cut anywhere, and byte by byte: the same bytes come out and nothing stays held.
    for (int cut = 0; cut <= data.size(); ++cut) {
        ControlStringJoiner joiner;
        QByteArray got;
        auto sink = [&](const char *b, size_t n) { got.append(b, qsizetype(n)); };
        joiner.feed(QByteArrayView(data).first(cut), sink);
        joiner.feed(QByteArrayView(data).sliced(cut), sink);
        QCOMPARE(got, out);
        QCOMPARE(joiner.heldBytes(), 0);
    }
    ControlStringJoiner joiner;
    QByteArray got;
    auto sink = [&](const char *b, size_t n) { got.append(b, qsizetype(n)); };
    for (char c : data)
        joiner.feed(QByteArrayView(&c, 1), sink);
    QCOMPARE(got, out);
}

QTEST_GUILESS_MAIN(TestControlStringJoiner)
#include "tst_controlstringjoiner.moc"
