/*
 * Checks the route between a tab's terminal and its shell: server bytes are decoded for the
 * terminal, typed text is encoded for the shell, and output is announced on the broadcast. Each
 * test builds a Wire, feeds the route or types into the terminal, and looks at the first line, the
 * recorded shell bytes or the broadcast's signals. UTF-8 and legacy encodings behave differently
 * in announcements, standard error and ZMODEM, so those tests cover each kind. Terminal text is
 * awaited with QTRY checks, which turn the event loop.
 */
#include "core/session/TermIoRoute.h"
#include "core/session/TermOutputBroadcast.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/zmodem/ZmodemMultiplexer.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace tavrix;

namespace {

// A route between a terminal and a recorded shell.
struct Wire {
    // Both callbacks hold this, so a Wire must stay where it was built.
    explicit Wire(const QString &encoding)
    {
        TermIoRoute::Ends ends;
        ends.terminal = &terminal;
        ends.writeToShell = [this](const QByteArray &bytes) { shell += bytes; };
        ends.broadcast = &broadcast;
        ends.tabKey = QStringLiteral("tab-1");
        route = std::make_unique<TermIoRoute>(encoding, std::move(ends), nullptr);
        // Set last, because the handler uses the route, which has to exist before anything is
        // typed.
        terminal.setOutputHandler([this](QByteArrayView bytes) { route->sendInput(bytes); });
    }

    QString firstLine() const { return terminal.lineText(0).text.trimmed(); }

    TerminalModel terminal{80, 24};
    TermOutputBroadcast broadcast;
    QByteArray shell;
    // Declared last and so destroyed first, while the terminal, the broadcast and the byte array
    // it works with are still there.
    std::unique_ptr<TermIoRoute> route;
};

} // namespace

class TestTermIoRoute : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Server output, in the chunks the network gave, as the terminal shows it.
    void output_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gbk") << "gbk (compatible with GB-2312)" << QList<QByteArray>{"\xc4\xe3\xba\xc3"}
                             << QStringLiteral("你好");
        // C4 E3 is the first character and BA C3 the second. The middle chunk ends one and begins
        // the other, so the decoder must carry a half character from call to call.
        QTest::newRow("gbk split inside a character")
            << "gbk (compatible with GB-2312)" << QList<QByteArray>{"\xc4", "\xe3\xba", "\xc3"} << QStringLiteral("你好");
        QTest::newRow("big5 split") << "Big5" << QList<QByteArray>{"\xa7", "\xda"} << QStringLiteral("我");
        QTest::newRow("cp-1251") << "Windows-1251 / cp-1251" << QList<QByteArray>{"\xcf\xf0\xe8"}
                                 << QStringLiteral("При");
        QTest::newRow("iso-8859-16 own table") << "Latin 16 / ISO 8859-16" << QList<QByteArray>{"\xaa\xa1"}
                                               << QStringLiteral("ȘĄ");
        QTest::newRow("koi8-r") << "KOI8-R" << QList<QByteArray>{"\xf0\xd2\xc9"} << QStringLiteral("При");
        QTest::newRow("utf-8 split") << "utf-8" << QList<QByteArray>{"\xe4\xbd", "\xa0"} << QStringLiteral("你");
        // FF cannot occur in UTF-8. It becomes one U+FFFD, and the next chunk is read as usual.
        QTest::newRow("utf-8 malformed goes on") << "utf-8" << QList<QByteArray>{"a\xff", "b"}
                                                 << QStringLiteral("a\uFFFDb");
        // The "b" after the bad byte must not be swallowed as its second half, and a proper pair
        // still decodes afterwards.
        QTest::newRow("gbk malformed goes on") << "gbk (compatible with GB-2312)"
                                               << QList<QByteArray>{"a\xff", "b\xc4\xe3"} << QStringLiteral("a\uFFFDb你");
        // C3 A9 is "é" in UTF-8; a single-byte set would show two characters.
        QTest::newRow("unknown name reads utf-8") << "no such set" << QList<QByteArray>{"\xc3\xa9"}
                                                  << QStringLiteral("é");
    }
    void output()
    {
        QFETCH(QString, encoding);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, shown);
        Wire wire(encoding);
        for (const QByteArray &chunk : chunks)
            wire.route->feedOutput(chunk);
        QTRY_COMPARE(wire.firstLine(), shown);
    }

    // Typed text as the shell receives it.
    void input_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("cp-1251 single bytes") << "Windows-1251 / cp-1251" << QStringLiteral("Привет")
                                              << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2");
        QTest::newRow("gbk") << "gbk (compatible with GB-2312)" << QStringLiteral("你好")
                             << QByteArray("\xc4\xe3\xba\xc3");
        // A character the encoding lacks is sent as a single "?", and the text around it is kept.
        QTest::newRow("cp-1251 cannot hold it") << "Windows-1251 / cp-1251" << QStringLiteral("a你b")
                                                << QByteArray("a?b");
        QTest::newRow("utf-8 unchanged") << "utf-8" << QStringLiteral("ls 你好\r")
                                         << QByteArray("ls \xe4\xbd\xa0\xe5\xa5\xbd\r");
    }
    void input()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        Wire wire(encoding);
        // Runs through the terminal's output handler, sendInput() and writeToShell within this
        // call, so the check needs no waiting.
        wire.terminal.textInput(typed);
        QCOMPARE(wire.shell, sent);
    }

    void legacyAnnouncesTabKeyAndPiece()
    {
        Wire wire(QStringLiteral("gbk (compatible with GB-2312)"));
        QSignalSpy events(&wire.broadcast, &TermOutputBroadcast::written);
        // Half a character: it gives no text yet and must cause no event of its own.
        wire.route->feedOutput("\xc4");
        wire.route->feedOutput("\xe3ok");
        // Delivered after the routing, not inside it.
        QCOMPARE(events.size(), 0);
        QTRY_COMPARE(events.size(), 1);
        // The single event holds the tab's key and the decoded text, with the character put
        // together from both chunks.
        QCOMPARE(events.at(0).at(0).toStringList(), (QStringList{"tab-1", "你ok"}));
    }

    void utf8AnnouncesAnEmptyListPerChunk()
    {
        Wire wire(QStringLiteral("utf-8"));
        QSignalSpy events(&wire.broadcast, &TermOutputBroadcast::written);
        wire.route->feedOutput("a");
        // An unfinished character still counts as a chunk: events follow the chunks here, not the
        // decoded text.
        wire.route->feedOutput("\xe4\xbd");
        QTRY_COMPARE(events.size(), 2);
        QVERIFY(events.at(0).at(0).toStringList().isEmpty());
        QVERIFY(events.at(1).at(0).toStringList().isEmpty());
    }

    // Standard error is its own stream on legacy hosts and not read on UTF-8 hosts.
    void standardError()
    {
        Wire legacy(QStringLiteral("gbk (compatible with GB-2312)"));
        // "E" is 45, a valid second byte in GBK. With one decoder for both streams, C4 would pair
        // with it; kept apart, "E" appears first and E3 completes the character.
        legacy.route->feedOutput("\xc4");
        legacy.route->feedError("E");
        legacy.route->feedOutput("\xe3");
        QTRY_COMPARE(legacy.firstLine(), QStringLiteral("E你"));

        Wire utf8(QStringLiteral("utf-8"));
        // Fed before the visible text, so it would stand in front of "shown" if it were read.
        utf8.route->feedError("ignored");
        utf8.route->feedOutput("shown");
        QTRY_COMPARE(utf8.firstLine(), QStringLiteral("shown"));
    }

    // On UTF-8 hosts a ZMODEM start hands the stream to the multiplexer; legacy hosts show
    // the same bytes as text.
    void zmodemStartOnlyOnUtf8()
    {
        // The literal is split because a hex escape takes in every hex digit that follows: the "B"
        // and the zeros would otherwise become part of \x18.
        const QByteArray start = QByteArray("before**\x18"
                                            "B00000000000000\r\x8a\x11");
        Wire utf8(QStringLiteral("utf-8"));
        QVERIFY(utf8.route->isUtf8());
        utf8.route->feedOutput(start);
        QTRY_VERIFY(utf8.route->multiplexer()->isActive());
        QCOMPARE(utf8.firstLine(), QStringLiteral("before"));
        // Drops whatever the shell was sent up to here, so the check below concerns the typed text
        // alone, which must not reach the shell during a transfer.
        utf8.shell.clear();
        utf8.terminal.textInput(u"typed");
        QVERIFY(!utf8.shell.contains("typed"));

        Wire legacy(QStringLiteral("Latin 1 / ISO 8859-1"));
        QVERIFY(!legacy.route->isUtf8());
        // Legacy routes have no multiplexer at all, so callers must expect null.
        QVERIFY(!legacy.route->multiplexer());
        legacy.route->feedOutput(start);
        // The start shows as text; the carriage return in it puts what follows over "b".
        QTRY_VERIFY2(legacy.firstLine().contains(QStringLiteral("fore**B00000000000000")), qPrintable(legacy.firstLine()));
    }
};

QTEST_GUILESS_MAIN(TestTermIoRoute)
#include "tst_termioroute.moc"
