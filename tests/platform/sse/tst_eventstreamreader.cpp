#include "platform/sse/EventStreamReader.h"

#include <QtTest>

using namespace tavrix;

class TestEventStreamReader : public QObject {
    Q_OBJECT

    static QStringList readWhole(const QByteArray &bytes)
    {
        EventStreamReader reader;
        return reader.feed(bytes);
    }

private Q_SLOTS:
    void readsEventsWholeAndSplit_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("one data line") << QByteArray("data:hello\n\n") << QStringList{"hello\n"};
        QTest::newRow("two data lines") << QByteArray("data:a\ndata:b\n\n") << QStringList{"a\nb\n"};
        QTest::newRow("no blank after colon") << QByteArray("data:x\n\n") << QStringList{"x\n"};
        QTest::newRow("blank after colon kept") << QByteArray("data: x\n\n") << QStringList{" x\n"};
        QTest::newRow("only the first colon splits") << QByteArray("data: a:b\n\n") << QStringList{" a:b\n"};
        QTest::newRow("data without colon") << QByteArray("data\n\n") << QStringList{"\n"};
        QTest::newRow("data without colon between lines")
            << QByteArray("data:a\ndata\ndata:b\n\n") << QStringList{"a\n\nb\n"};
        QTest::newRow("comment") << QByteArray(": keep-alive\ndata:x\n\n") << QStringList{"x\n"};
        QTest::newRow("comment alone ends nothing") << QByteArray(":ping\n") << QStringList{};
        QTest::newRow("event id retry ignored")
            << QByteArray("event:delta\nid:7\nretry:100\ndata:x\n\n") << QStringList{"x\n"};
        QTest::newRow("unknown field ignored")
            << QByteArray("{\"code\":500}\ndatax:y\nfoo: bar\ndata:x\n\n") << QStringList{"x\n"};
        QTest::newRow("crlf") << QByteArray("data:a\r\ndata:b\r\n\r\ndata:c\r\n\r\n") << QStringList{"a\nb\n", "c\n"};
        QTest::newRow("lone cr") << QByteArray("data:a\rdata:b\r\rdata:c\r\r") << QStringList{"a\nb\n", "c\n"};
        QTest::newRow("mixed line ends") << QByteArray("data:a\r\n\rdata:b\n\r\n") << QStringList{"a\n", "b\n"};
        // Split at every offset, this covers a CR closing one chunk and its LF opening the next.
        QTest::newRow("cr lf counted once") << QByteArray("data:x\r\n\r\n") << QStringList{"x\n"};
        QTest::newRow("multi-byte characters")
            << QByteArray("data: 你好，世界\n\n") << QStringList{QStringLiteral(" 你好，世界\n")};
        QTest::newRow("four-byte character") << QByteArray("data:\xF0\x9F\x98\x80\n\n")
                                             << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80\n")};
        QTest::newRow("empty event") << QByteArray("data:a\n\n\ndata:b\n\n") << QStringList{"a\n", "", "b\n"};
        QTest::newRow("empty event at start") << QByteArray("\n") << QStringList{""};
        QTest::newRow("unterminated tail dropped") << QByteArray("data:a\n\ndata:b\n") << QStringList{"a\n"};
        QTest::newRow("unterminated line dropped") << QByteArray("data:a\n\ndata:b") << QStringList{"a\n"};
        QTest::newRow("event lines after a comment-only event")
            << QByteArray(":c\n\ndata:a\n\n") << QStringList{"", "a\n"};
    }

    // The same events whether the stream comes whole, in two chunks split at any byte
    // (inside a UTF-8 character, between CR and LF), or byte by byte.
    void readsEventsWholeAndSplit()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);

        QCOMPARE(readWhole(stream), events);
        for (qsizetype at = 0; at <= stream.size(); ++at) {
            EventStreamReader reader;
            QStringList got = reader.feed(QByteArrayView(stream).first(at));
            got += reader.feed(QByteArrayView(stream).sliced(at));
            QVERIFY2(got == events, qPrintable(QStringLiteral("split at %1: %2").arg(at).arg(got.join(u'|'))));
        }
        EventStreamReader reader;
        QStringList got;
        for (const char byte : stream)
            got += reader.feed(QByteArrayView(&byte, 1));
        QCOMPARE(got, events);
    }

    // A three-byte character split inside itself arrives whole, not as two broken halves.
    void characterSplitInsideItself()
    {
        const QByteArray stream = QByteArray("data:") + QStringLiteral("好").toUtf8() + "\n\n";
        QCOMPARE(QStringLiteral("好").toUtf8().size(), 3);
        for (int cut = 6; cut <= 7; ++cut) {
            EventStreamReader reader;
            QVERIFY(reader.feed(stream.left(cut)).isEmpty());
            QCOMPARE(reader.feed(stream.mid(cut)), QStringList{QStringLiteral("好\n")});
        }
    }

    // An event is delivered as soon as its empty line is complete, not held for the
    // next chunk.
    void deliversWithoutWaitingForMore()
    {
        EventStreamReader reader;
        QCOMPARE(reader.feed("data:a\n"), QStringList{});
        QCOMPARE(reader.feed("\n"), QStringList{"a\n"});
        QCOMPARE(reader.feed("data:b\r\r"), QStringList{"b\n"});
        QCOMPARE(reader.feed("\ndata:c\n\n"), QStringList{"c\n"});
    }

    // After the end of a stream the reader starts clean: nothing of the dropped tail, no
    // half character, no pending CR is carried into the next stream.
    void resetDropsTheTail()
    {
        EventStreamReader reader;
        QCOMPARE(reader.feed(QByteArray("data:tail\ndata:\xE5\xA5")), QStringList{});
        reader.reset();
        QCOMPARE(reader.feed("data:new\n\n"), QStringList{"new\n"});
        QCOMPARE(reader.feed("data:x\r"), QStringList{});
        reader.reset();
        QCOMPARE(reader.feed("\n"), QStringList{""});
    }

    // A line or an event past its cap stops the reader: the events completed before it
    // are given, nothing after, until a reset.
    void capsStopTheReader_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("overflowed");
        QTest::newRow("line at the cap") << QByteArray("data:" + QByteArray(11, 'a') + "\n\n")
                                         << QStringList{QString(11, u'a') + u'\n'} << false;
        QTest::newRow("line past the cap") << QByteArray("data:1\n\ndata:" + QByteArray(12, 'a') + "\n\ndata:2\n\n")
                                           << QStringList{"1\n"} << true;
        QTest::newRow("comment past the cap") << QByteArray(":" + QByteArray(20, 'c') + "\ndata:2\n\n") << QStringList{}
                                              << true;
        QTest::newRow("event at the cap") << QByteArray("data:abcdefghi\ndata:ABCDEFGHI\n\n")
                                          << QStringList{"abcdefghi\nABCDEFGHI\n"} << false;
        QTest::newRow("event past the cap") << QByteArray("data:x\n\ndata:abcdefghi\ndata:ABCDEFGHIJ\n\ndata:y\n\n")
                                            << QStringList{"x\n"} << true;
        QTest::newRow("invalid UTF-8 is no overflow") << QByteArray("data:a\xff\xfe"
                                                                    "b\n\n")
                                                      << QStringList{QStringLiteral("a\ufffd\ufffdb\n")} << false;
    }
    void capsStopTheReader()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QFETCH(bool, overflowed);
        // A line of 16 characters at most ("data:" and 11 more), an event of 20.
        const EventStreamReader::Limits limits{16, 20};
        EventStreamReader whole(limits);
        QCOMPARE(whole.feed(stream), events);
        QCOMPARE(whole.overflowed(), overflowed);
        // The same bytes one at a time.
        EventStreamReader split(limits);
        QStringList got;
        for (const char c : stream)
            got += split.feed(QByteArrayView(&c, 1));
        QCOMPARE(got, events);
        QCOMPARE(split.overflowed(), overflowed);
        // Nothing more is read once past a cap; a reset starts a new stream.
        if (overflowed) {
            QCOMPARE(whole.feed("data:z\n\n"), QStringList{});
            whole.reset();
            QVERIFY(!whole.overflowed());
            QCOMPARE(whole.feed("data:z\n\n"), QStringList{"z\n"});
        }
    }

    void defaultCapsAreOneAndFourMebibytes()
    {
        const EventStreamReader reader;
        QCOMPARE(reader.limits().maxLineChars, 1024 * 1024);
        QCOMPARE(reader.limits().maxEventChars, 4 * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestEventStreamReader)
#include "tst_eventstreamreader.moc"
