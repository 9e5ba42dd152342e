// Frames, escaping, CRCs and file information of the ZMODEM codec, and a sender and a
// receiver of our own talking to each other through a link that can damage bytes.

#include "support/NamesOfBytes.h"
#include "support/TestSupport.h"
#include "platform/zmodem/ZmodemFileInfo.h"
#include "platform/zmodem/ZmodemFileName.h"
#include "platform/zmodem/ZmodemFrameReader.h"
#include "platform/zmodem/ZmodemFrameWriter.h"
#include "platform/zmodem/ZmodemReceiver.h"
#include "platform/zmodem/ZmodemSender.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

#include <deque>

using namespace tavrix::zmodem;
using tavrix::test::nameOfBytes;
using tavrix::test::randomBytes;

namespace {

using Event = FrameReader::Event;
using EventType = FrameReader::EventType;

// One reader event with its bytes copied out. The event's data is a view and the reader is local
// to decode(), so a stored view could outlive the bytes it points to.
struct Seen {
    EventType type;
    Header header;
    QByteArray data;
    FrameEnd end;
};

// Feeds bytes in pieces of `piece` bytes and collects every event.
QList<Seen> decode(QByteArrayView bytes, qsizetype piece = 1 << 30)
{
    // One reader serves all pieces. A frame cut between two pieces has to be carried over inside
    // it, so making a new reader for each piece would lose such frames.
    FrameReader reader;
    QList<Seen> seen;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        // The last piece may be short: 250 bytes in pieces of 100 go in as 100, 100 and 50. The
        // default piece of 1 << 30 hands over the whole input at once.
        const QByteArrayView part = bytes.sliced(at, std::min(piece, bytes.size() - at));
        qsizetype pos = 0;
        // A piece can hold several events or none. next() moves pos on through the piece, and no
        // event means that it wants more bytes, so the loop then goes to the next piece.
        while (const auto event = reader.next(part, pos))
            seen.append(Seen{event->type, event->header, event->data.toByteArray(), event->end});
    }
    return seen;
}

QByteArray allByteValues()
{
    // The 256 values are followed by runs in which order matters: CR after "@", six CANs, which
    // would abort a session if sent raw, and the start of a hex header. The literal is split
    // before "B00" because those characters are hex digits and would otherwise join the \x18
    // escape.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    // The sequences the link must never see raw.
    bytes.append("@\r@\x8d\x18\x18\x18\x18\x18\x18**\x18"
                 "B00");
    return bytes;
}

} // namespace

class TestZmodemCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksums();
    void hexHeaderAsLrzszWritesIt_data();
    void hexHeaderAsLrzszWritesIt();
    void framesRoundTrip_data();
    void framesRoundTrip();
    void escapingKeepsTheLinkClean_data();
    void escapingKeepsTheLinkClean();
    void damageIsReported_data();
    void damageIsReported();
    void fiveCansAbort();
    void oversizedSubpacketIsRefused();
    void fileInfo_data();
    void fileInfo();
    void targetPath_data();
    void targetPath();
    void shownName_data();
    void shownName();
    void loopback_data();
    void loopback();
    void senderHonoursReceiverBuffer();
};

void TestZmodemCodec::checksums()
{
    // These are the published check values of the two CRCs for the text "123456789", so they pin
    // down polynomial, start value and final step independently of our own writer and reader.
    QCOMPARE(crc16("123456789"), quint16(0x31c3));
    QCOMPARE(crc32("123456789"), quint32(0xcbf43926));
    // Continuing a CRC over a second piece equals one CRC over both.
    QCOMPARE(crc32("6789", crc32("12345")), crc32("123456789"));
    // The second argument is a finished result of an earlier call. A CRC can so be built up over
    // several pieces without a separate state object.
    QCOMPARE(crc16("6789", crc16("12345")), crc16("123456789"));
}

void TestZmodemCodec::hexHeaderAsLrzszWritesIt_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("flags");
    // Bytes captured from lrzsz: sz's ZRQINIT, rz's ZRINIT, rz -e's ZRINIT.
    QTest::newRow("ZRQINIT") << QByteArray("**\x18"
                                           "B00000000000000\r\x8a\x11")
                             << int(ZRQINIT) << 0;
    // After "B" come two digits of type, eight of header bytes and four of CRC: 01, 00000023,
    // be50. The flag byte ZF0 is the last of the four header bytes, and 0x23 is CANFDX, CANOVIO
    // and CANFC32 together.
    QTest::newRow("ZRINIT") << QByteArray("**\x18"
                                          "B0100000023be50\r\x8a\x11")
                            << int(ZRINIT) << 0x23;
    // 0x63 is the 0x23 of the row above with ESCCTL (0x40) added; the CRC digits change with it.
    QTest::newRow("ZRINIT ESCCTL") << QByteArray("**\x18"
                                                 "B0100000063f694\r\x8a\x11")
                                   << int(ZRINIT) << 0x63;
}

void TestZmodemCodec::hexHeaderAsLrzszWritesIt()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, type);
    QFETCH(int, flags);

    // One byte at a time, so the reader has to keep its state at each position of the header.
    // Exactly one event also shows that the CR, 0x8a and XON after the digits cause none of their
    // own.
    const QList<Seen> seen = decode(wire, 1);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].type, EventType::Header);
    QCOMPARE(int(seen[0].header.type), type);
    QCOMPARE(int(seen[0].header.bytes[ZF0]), flags);

    // Our writer produces the same digits and CRC.
    FrameWriter writer;
    const QByteArray ours = writer.hexHeader(Header::withFlags(quint8(type), quint8(flags)));
    // 18 characters are "**", ZDLE, "B" and the 14 digits. The line end after them is left out of
    // the comparison, so our writer may end the line differently.
    QCOMPARE(ours.left(18), wire.left(18));
}

void TestZmodemCodec::framesRoundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("escapeControl");
    QTest::addColumn<int>("piece");
    // Pieces of 1 cut at each byte and pieces of 7 cut at shifting places. 1 << 20 is larger than
    // the whole stream, so there all events come out of a single piece. With two escape settings
    // and three header formats this makes 18 rows.
    for (const int piece : {1, 7, 1 << 20}) {
        for (const bool escape : {false, true}) {
            const QByteArray suffix = QByteArray(escape ? " escctl" : "") + " piece " + QByteArray::number(piece);
            QTest::newRow(QByteArray("hex" + suffix).constData()) << int(HeaderFormat::Hex) << escape << piece;
            QTest::newRow(QByteArray("bin16" + suffix).constData()) << int(HeaderFormat::Binary16) << escape << piece;
            QTest::newRow(QByteArray("bin32" + suffix).constData()) << int(HeaderFormat::Binary32) << escape << piece;
        }
    }
}

void TestZmodemCodec::framesRoundTrip()
{
    QFETCH(int, format);
    QFETCH(bool, escapeControl);
    QFETCH(int, piece);

    // The CRC width of the subpackets follows the header: 32 bits after a Binary32 header, 16 bits
    // after the other two. The reader learns the width from the header alone, so a mismatch here
    // would make each subpacket fail its CRC.
    const bool wide = HeaderFormat(format) == HeaderFormat::Binary32;
    FrameWriter writer;
    writer.setEscapeControl(escapeControl);
    // Text ahead of the header has to be skipped without an event; the exact event count below
    // relies on it.
    QByteArray wire("noise before the frame\r\n");
    const Header data = Header::at(ZDATA, 0x12345678);
    if (HeaderFormat(format) == HeaderFormat::Hex)
        writer.appendHexHeader(wire, data);
    else
        writer.appendBinaryHeader(wire, data, wide);
    // The payloads cover all byte values, an empty subpacket, random data, CR next to "@" with and
    // without the high bit, and 8192 ZDLE bytes. In the last one each byte needs escaping, so it
    // takes twice its size on the wire.
    const QList<QByteArray> payloads = {allByteValues(), QByteArray(), randomBytes(1024, 1),
                                        QByteArrayLiteral("@\r\r\xc0\x8d@@\x8d\r\xc0"),
                                        QByteArray(8192, char(ZDLE))};
    // ZCRCG and ZCRCQ say that more data follows in the same frame, ZCRCE ends it. ZCRCE therefore
    // has to stay last: after it the reader expects a header, and further subpackets would not be
    // read as data.
    const QList<FrameEnd> ends = {ZCRCG, ZCRCQ, ZCRCG, ZCRCG, ZCRCE};
    for (qsizetype i = 0; i < payloads.size(); ++i)
        writer.appendSubpacket(wire, payloads[i], ends[i], wide);
    writer.appendBinaryHeader(wire, Header::at(ZEOF, 99), wide);

    const QList<Seen> seen = decode(wire, piece);
    // The two headers, ZDATA and ZEOF, plus one event for each of the five payloads, the empty one
    // included: seven in all.
    QCOMPARE(seen.size(), 2 + payloads.size());
    QCOMPARE(seen[0].type, EventType::Header);
    QCOMPARE(int(seen[0].header.type), int(ZDATA));
    QCOMPARE(seen[0].header.position(), quint32(0x12345678));
    QCOMPARE(int(seen[0].header.format), format);
    for (qsizetype i = 0; i < payloads.size(); ++i) {
        QCOMPARE(seen[1 + i].type, EventType::Data);
        QCOMPARE(seen[1 + i].data, payloads[i]);
        QCOMPARE(seen[1 + i].end, ends[i]);
    }
    QCOMPARE(int(seen.last().header.type), int(ZEOF));
    QCOMPARE(seen.last().header.position(), quint32(99));
}

void TestZmodemCodec::escapingKeepsTheLinkClean_data()
{
    QTest::addColumn<bool>("escapeControl");
    QTest::newRow("default") << false;
    QTest::newRow("escctl") << true;
}

void TestZmodemCodec::escapingKeepsTheLinkClean()
{
    QFETCH(bool, escapeControl);
    FrameWriter writer;
    writer.setEscapeControl(escapeControl);
    QByteArray wire;
    // The position is made of XOFF, XON, DLE and ZDLE bytes, so the header has to be escaped as
    // well as the data.
    writer.appendBinaryHeader(wire, Header::at(ZDATA, 0x13111018), true);
    const QByteArray payload = allByteValues() + QByteArrayLiteral("@\r\xc0\r@\x8d\xc0\x8d\r");
    writer.appendSubpacket(wire, payload, ZCRCW, true);

    // Every ZDLE escapes something; no flow-control byte and no "@" CR travels raw.
    for (qsizetype i = 0; i < wire.size(); ++i) {
        const quint8 c = quint8(wire[i]);
        // DLE, XON and XOFF, plain and with the high bit set. The scan covers the whole stream,
        // framing and CRCs included, so the writer may not put an XON after the ZCRCW subpacket
        // either.
        QVERIFY2(c != 0x10 && c != 0x11 && c != 0x13 && c != 0x90 && c != 0x91 && c != 0x93,
                 qPrintable(QStringLiteral("raw 0x%1 at %2").arg(c, 0, 16).arg(i)));
        if (c == ZDLE) {
            QVERIFY(i + 1 < wire.size());
            // A ZDLE in the data goes out as ZDLE and a different byte, so two never stand side by
            // side. This is what keeps data full of 0x18 from looking like the five CANs that
            // abort a session.
            QVERIFY(quint8(wire[i + 1]) != ZDLE);
        }
        // The mask drops the high bit, so 0x8d counts as CR and 0xc0 as "@". Any of the four
        // pairings is a failure, such as 0xc0 followed by a raw 0x0d.
        if ((c & 0x7f) == '\r' && i > 0)
            QVERIFY((quint8(wire[i - 1]) & 0x7f) != '@');
        // c & 0x60 is zero for 0x00 to 0x1f and 0x80 to 0x9f: 0x8d gives 0, while "A" (0x41) gives
        // 0x40. 0x7f and 0xff pass that mask and are named separately. ZDLE is left out since it
        // has to travel raw to escape anything.
        if (escapeControl && i > 0 && c != ZDLE)
            QVERIFY2((c & 0x60) != 0 && c != 0x7f && c != 0xff,
                     qPrintable(QStringLiteral("control 0x%1 at %2").arg(c, 0, 16).arg(i)));
    }
}

void TestZmodemCodec::damageIsReported_data()
{
    QTest::addColumn<int>("offset"); // from the end of the header
    QTest::addColumn<int>("expected");
    // The last four bytes of a Binary32 header belong to its CRC, so -3 lands there.
    QTest::newRow("header") << -3 << int(EventType::BadHeader);
    QTest::newRow("data") << 40 << int(EventType::BadData);
    // The 1024 data bytes are followed by ZDLE and the end type at offsets 1024 and 1025. The CRC
    // begins at 1026, so 1028 is inside it.
    QTest::newRow("data crc") << 1024 + 4 << int(EventType::BadData);
}

void TestZmodemCodec::damageIsReported()
{
    QFETCH(int, offset);
    QFETCH(int, expected);

    FrameWriter writer;
    QByteArray wire;
    writer.appendBinaryHeader(wire, Header::at(ZDATA, 0), true);
    const qsizetype headerEnd = wire.size();
    const QByteArray payload(1024, 'x');
    writer.appendSubpacket(wire, payload, ZCRCW, true);
    // One flipped bit is enough: in the data it turns an "x" (0x78) into "y" (0x79), which only
    // the CRC can tell from good data.
    wire[headerEnd + offset] = char(wire[headerEnd + offset] ^ 0x01);

    const QList<Seen> seen = decode(wire);
    bool found = false;
    for (const Seen &s : seen) {
        // No data may come out in any row. With a damaged header this means that the intact
        // subpacket behind it is not delivered either, as its position in the file is unknown.
        QVERIFY(s.type != EventType::Data);
        // Other events may come as well, such as the good header before a BadData, so the expected
        // one is searched for, not compared by index.
        found = found || int(s.type) == expected;
    }
    QVERIFY(found);
}

void TestZmodemCodec::fiveCansAbort()
{
    // Four CANs and then other text are no abort. Fed one byte at a time, the run has to be
    // counted across calls of next().
    QList<Seen> seen = decode(QByteArray("garbage\x18\x18\x18\x18 more"), 1);
    QVERIFY(seen.isEmpty());
    // The fifth CAN gives the event, and the backspaces after it add none.
    seen = decode(QByteArray("garbage\x18\x18\x18\x18\x18\x08\x08"), 1);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].type, EventType::Cancel);

    // Also in the middle of a data subpacket.
    FrameWriter writer;
    QByteArray wire;
    writer.appendBinaryHeader(wire, Header::at(ZDATA, 0), false);
    wire.append("partial data");
    // ZDLE and CAN are the same byte, 0x18, so inside data the first one looks like the start of
    // an escape. The unfinished data before the run is dropped: the events are the header and the
    // Cancel, with neither Data nor BadData between.
    wire.append(QByteArray(5, char(ZDLE)));
    seen = decode(wire);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].type, EventType::Cancel);
}

void TestZmodemCodec::oversizedSubpacketIsRefused()
{
    FrameWriter writer;
    QByteArray wire;
    writer.appendBinaryHeader(wire, Header::at(ZDATA, 0), true);
    // No subpacket end follows these bytes, so a reader without a limit would go on collecting
    // into the next frame.
    wire.append(QByteArray(FrameReader::MaxSubpacket + 10, 'a'));
    // The next frame is still found.
    writer.appendBinaryHeader(wire, Header::at(ZEOF, 5), true);
    const QList<Seen> seen = decode(wire, 100);
    // Going over the limit is reported once, and the surplus bytes are then skipped like noise
    // between frames.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[1].type, EventType::BadData);
    QCOMPARE(int(seen[2].header.type), int(ZEOF));
}

void TestZmodemCodec::fileInfo_data()
{
    QTest::addColumn<QByteArray>("subpacket");
    QTest::addColumn<QString>("pathname");
    QTest::addColumn<qint64>("length"); // -1: absent
    QTest::addColumn<qint64>("mtime");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("filesLeft");
    QTest::addColumn<qint64>("bytesLeft");
    // The sizes are given because a QByteArray made from a plain literal would stop at the first
    // NUL. The literals are split after \0 so that the digits behind it do not join the octal
    // escape. The length is decimal, the time octal, hence the leading 0 of the expected literal;
    // the fourth field, "0", is not checked.
    QTest::newRow("full") << QByteArray("dir/a.txt\0"
                                        "1048576 14665743510 100644 0 3 2000000\0",
                                        50)
                          << "dir/a.txt" << qint64(1048576) << qint64(014665743510) << "100644"
                          << qint64(3) << qint64(2000000);
    QTest::newRow("length only") << QByteArray("b\0"
                                               "12\0",
                                               5)
                                 << "b" << qint64(12) << qint64(-1)
                                 << "" << qint64(-1) << qint64(-1);
    QTest::newRow("no fields") << QByteArray("c\0\0", 3) << "c" << qint64(-1) << qint64(-1) << ""
                               << qint64(-1) << qint64(-1);
    // Without a NUL the whole subpacket is the name.
    QTest::newRow("no nul") << QByteArray("only name") << "only name" << qint64(-1) << qint64(-1)
                            << "" << qint64(-1) << qint64(-1);
    // None of the fields fits its place: "x9" is no decimal number, and neither "zz" nor "999" is
    // octal. They count as absent and the name is still used.
    QTest::newRow("garbage fields") << QByteArray("d\0"
                                                  "x9 zz 999\0",
                                                  12)
                                    << "d" << qint64(-1)
                                    << qint64(-1) << "" << qint64(-1) << qint64(-1);
    QTest::newRow("utf8") << QByteArray("\xe6\x96\x87\xe4\xbb\xb6.txt\0"
                                        "3\0",
                                        13)
                          << "文件.txt"
                          << qint64(3) << qint64(-1) << "" << qint64(-1) << qint64(-1);
}

void TestZmodemCodec::fileInfo()
{
    QFETCH(QByteArray, subpacket);
    QFETCH(QString, pathname);
    QFETCH(qint64, length);
    QFETCH(qint64, mtime);
    QFETCH(QString, mode);
    QFETCH(qint64, filesLeft);
    QFETCH(qint64, bytesLeft);

    const FileInfo info = FileInfo::parse(subpacket);
    QCOMPARE(info.pathname, pathname);
    // The absent fields of FileInfo are empty optionals; -1 stands for them in the rows, which is
    // why no row can use it as a real value.
    QCOMPARE(info.length.value_or(-1), length);
    QCOMPARE(info.modificationTime.value_or(-1), mtime);
    QCOMPARE(info.mode, mode);
    QCOMPARE(info.filesRemaining.value_or(-1), filesLeft);
    QCOMPARE(info.bytesRemaining.value_or(-1), bytesLeft);

    if (length < 0) {
        // An offer without a length is sent without one, not as an empty file.
        const FileInfo again = FileInfo::parse(info.serialize());
        QCOMPARE(again.pathname, info.pathname);
        QVERIFY(!again.length);
    }
    // The fields have fixed places, so a time can only follow a length. Of the rows, "full" alone
    // has both; the remaining file and byte counts are not compared after the round trip.
    if (length >= 0 && mtime >= 0) {
        const FileInfo again = FileInfo::parse(info.serialize());
        QCOMPARE(again.pathname, info.pathname);
        QCOMPARE(again.length, info.length);
        QCOMPARE(again.modificationTime, info.modificationTime);
        QCOMPARE(again.mode, info.mode);
    }
}

void TestZmodemCodec::targetPath_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("expected"); // empty: skipped
    QTest::newRow("plain") << "a.txt"
                           << "a.txt";
    QTest::newRow("folders") << "/etc/passwd"
                             << "passwd";
    // What counts is the part after the last separator, and both "/" and "\" separate. No folder
    // of the remote name is recreated under the chosen one.
    QTest::newRow("dot dot") << "../../x"
                             << "x";
    QTest::newRow("backslashes") << "..\\..\\win.ini"
                                 << "win.ini";
    QTest::newRow("mixed") << "a\\b/c"
                           << "c";
    // Only "." and ".." are refused as names; four dots are an ordinary file name.
    QTest::newRow("dots in name") << "...."
                                  << "....";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("trailing slash") << "dir/"
                                    << "";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot alone") << ".."
                                   << "";
    QTest::newRow("ends in dot dot") << "a/.."
                                     << "";
    QTest::newRow("ends in backslash dot") << "a\\."
                                           << "";
    // Controls of a name never reach the file system.
    QTest::newRow("escape bel del") << "a\x1b[6n\x07\x7f"
                                    << "a_[6n__";
    // C1 controls (0x80 to 0x9f) are replaced like the C0 ones and DEL, one "_" for each
    // character.
    QTest::newRow("c1") << QStringLiteral("x\u0085\u009by") << "x__y";
    QTest::newRow("newline in folder part") << "d\nd/f\r"
                                            << "f_";
    // A file name here holds at most 255 bytes; the folder parts are not kept, so their
    // length does not matter.
    QTest::newRow("255 bytes") << nameOfBytes(255, true) << nameOfBytes(255, true);
    // A name that is too long is refused, not shortened, so two long names cannot end up as the
    // same file.
    QTest::newRow("256 bytes") << nameOfBytes(256, true) << "";
    QTest::newRow("256 bytes of ASCII") << nameOfBytes(256, false) << "";
    QTest::newRow("long folder part") << nameOfBytes(300, true, QString()) + u'/' + nameOfBytes(255, false)
                                      << nameOfBytes(255, false);
}

void TestZmodemCodec::targetPath()
{
    QFETCH(QString, remote);
    QFETCH(QString, expected);
    const QString folder = QStringLiteral("/tmp/chosen folder");
    const std::optional<QString> target = targetPathFor(folder, remote);
    if (expected.isEmpty()) {
        // An empty optional is the answer for a name that cannot be used; the caller gets no path
        // at all, not the folder itself.
        QVERIFY(!target);
    } else {
        QVERIFY(target);
        QCOMPARE(*target, folder + u'/' + expected);
    }
}

void TestZmodemCodec::shownName_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("report 你好.txt") << QStringLiteral("report 你好.txt");
    // For display a control becomes a visible \xHH with upper-case digits, so the reader can see
    // what was there, whereas targetPathFor() puts "_" in its place.
    QTest::newRow("escape bel del") << QStringLiteral("a\x1b[6n\x07\x7f") << QStringLiteral("a\\x1B[6n\\x07\\x7F");
    QTest::newRow("c1 and newline") << QStringLiteral("x\u009b\ny") << QStringLiteral("x\\x9B\\x0Ay");
}

void TestZmodemCodec::shownName()
{
    QFETCH(QString, remote);
    QFETCH(QString, shown);
    // The full name is needed: inside this method, plain shownName would find the test method
    // itself and not the function under test.
    QCOMPARE(tavrix::zmodem::shownName(remote), shown);
}

namespace {

// Our sender and our receiver, each end's output queued and delivered in pieces of 100
// bytes, optionally damaging bytes of the sender's stream.
class Loopback {
public:
    QList<QByteArray> files; // what the sender offers
    QList<QByteArray> received;
    quint32 resumeAt = 0;         // the receiver already holds this much of file 0
    quint32 bufferSize = 0;       // announced by the receiver in place of its 0
    qint64 damageEvery = 0;       // sender bytes between two damaged ones
    int dropAcks = 0;             // the receiver's first ZACKs lost on the way
    bool patientReceiver = false; // the receiver never times out before the sender does
    int resends = 0;              // ZRPOS after the first of each file
    // Unset until the side reports its end, so a session that never finishes fails the comparison
    // with Completed.
    std::optional<SessionEnd> receiverEnd;
    std::optional<SessionEnd> senderEnd;
    qsizetype largestBurst = 0; // sender bytes between two receiver answers
    qint64 freshBytes = 0;      // what the sender reported as sent for the first time

    void run()
    {
        sender.start();
        // The limit on rounds turns a session that hangs into a failed test. Each round delivers
        // one piece or, when both queues are empty, runs the timers.
        for (int round = 0; round < 1000000 && !(receiver.isDone() && sender.isDone()); ++round) {
            // The sender's queued bytes go first, so the receiver sees all of them before the
            // sender hears an answer. The piece is taken off the queue before feed(), which may
            // itself add to the queues.
            if (!toReceiver.empty()) {
                const QByteArray piece = toReceiver.front();
                toReceiver.pop_front();
                receiver.feed(piece);
            } else if (!toSender.empty()) {
                const QByteArray piece = toSender.front();
                toSender.pop_front();
                // Reset before feed(), so what the sender writes in reply counts towards the new
                // burst. Timeouts do not reset it: bytes repeated after one add to the same burst.
                burst = 0;
                sender.feed(piece);
            } else {
                // Both quiet: what the timers of a real link would do.
                if (!patientReceiver)
                    receiver.timeout();
                sender.timeout();
            }
        }
    }

private:
    struct ReceiverSide final : Receiver::Listener {
        Loopback &link;
        explicit ReceiverSide(Loopback &l)
            : link(l)
        {
        }
        void sendToPeer(const QByteArray &bytes) override
        {
            QByteArray out = bytes;
            // "B01" starts a ZRINIT in hex. It is rebuilt with the buffer size in its first two
            // bytes, low byte first: 2048 gives 0 and 8. Just 16 bits fit, so bufferSize has to
            // stay below 65536.
            if (link.bufferSize > 0 && bytes.startsWith("**\x18"
                                                        "B01")) {
                FrameWriter writer;
                Header ready = Header::withFlags(ZRINIT, CANFDX | CANOVIO | CANFC32);
                ready.bytes[0] = quint8(link.bufferSize);
                ready.bytes[1] = quint8(link.bufferSize >> 8);
                out = writer.hexHeader(ready);
            }
            // "B09" is a ZRPOS. The first one after an offer accepts the file, later ones ask for
            // data again. The test therefore comes before accepted is set below; the other way
            // round, the first would count as a resend.
            if (bytes.contains("\x18"
                               "B09")
                && link.accepted)
                ++link.resends;
            if (bytes.contains("\x18"
                               "B09"))
                link.accepted = true;
            // "B03" is a ZACK. Returning before the push is what loses it; the receiver believes
            // that it was sent.
            if (bytes.startsWith("**\x18"
                                 "B03")
                && link.dropAcks > 0) {
                --link.dropAcks;
                return;
            }
            link.toSender.push_back(out);
        }
        void fileOffered(const FileInfo &info) override
        {
            const qsizetype index = link.received.size();
            // Files have to arrive in the order offered. On a mismatch QCOMPARE leaves just this
            // callback, so the offer stays unanswered and the session goes on.
            QCOMPARE(info.pathname, QStringLiteral("file%1").arg(index));
            const bool resume = index == 0 && link.resumeAt > 0;
            // A resumed file starts with the part the receiver already holds, so the final
            // comparison can cover the whole file.
            link.received.append(resume ? link.files[0].left(link.resumeAt) : QByteArray());
            // Cleared before accept(), since the ZRPOS may come back through sendToPeer() during
            // that call.
            link.accepted = false;
            link.receiver.accept(resume ? link.resumeAt : 0);
        }
        bool fileData(QByteArrayView bytes) override
        {
            link.received.last().append(bytes);
            return true;
        }
        bool fileCompleted() override { return true; }
        void sessionEnded(SessionEnd end) override { link.receiverEnd = end; }
    };

    struct SenderSide final : Sender::Listener {
        Loopback &link;
        explicit SenderSide(Loopback &l)
            : link(l)
        {
        }
        void sendToPeer(const QByteArray &bytes) override
        {
            link.burst += bytes.size();
            link.largestBurst = std::max(link.largestBurst, link.burst);
            for (qsizetype at = 0; at < bytes.size(); at += 100) {
                QByteArray piece = bytes.mid(at, 100);
                for (char &c : piece) {
                    ++link.senderBytes;
                    // senderBytes runs on over the whole session, repeats included, so data sent
                    // again is hit at other places and can get through. With 3001 the damaged
                    // bytes are numbers 3001, 6002, 9003 and so on.
                    if (link.damageEvery > 0 && link.senderBytes % link.damageEvery == 0)
                        c = char(c ^ 0x20);
                }
                link.toReceiver.push_back(piece);
            }
        }
        void filesRequested() override
        {
            std::vector<Sender::File> offer;
            for (qsizetype i = 0; i < link.files.size(); ++i) {
                auto buffer = std::make_unique<QBuffer>();
                // The contents are set before open(), as QBuffer ignores setData() while it is
                // open.
                buffer->setData(link.files[i]);
                buffer->open(QIODevice::ReadOnly);
                FileInfo info;
                info.pathname = QStringLiteral("file%1").arg(i);
                info.length = link.files[i].size();
                offer.push_back(Sender::File{info, std::move(buffer)});
            }
            link.sender.offerFiles(std::move(offer));
        }
        void fileAccepted(int, quint32) override {}
        void fileSkipped(int) override {}
        void fileDataSent(QByteArrayView bytes) override { link.freshBytes += bytes.size(); }
        void fileCompleted(int) override {}
        void fileReadFailed(int, const QString &) override {}
        void sessionEnded(SessionEnd end) override { link.senderEnd = end; }
    };

    // Both sides come before the receiver and the sender, which keep using them as listeners:
    // members are built in this order and destroyed in reverse. The queues come later still, so
    // nothing may be sent from a constructor; run() starts the traffic.
    ReceiverSide receiverSide{*this};
    SenderSide senderSide{*this};
    Receiver receiver{receiverSide};
    Sender sender{senderSide};
    std::deque<QByteArray> toReceiver;
    std::deque<QByteArray> toSender;
    qint64 senderBytes = 0;
    qsizetype burst = 0;
    // Whether the first ZRPOS of the current file has been seen.
    bool accepted = false;
};

} // namespace

void TestZmodemCodec::loopback_data()
{
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<quint32>("resumeAt");
    QTest::addColumn<qint64>("damageEvery");
    QTest::addColumn<int>("dropAcks");
    QTest::addColumn<bool>("patientReceiver");
    // 307217 bytes, 17 more than the 300 * 1024 allowed for a burst in loopback(), so a sender
    // that sent the whole file without waiting would be caught.
    const QByteArray big = randomBytes(300 * 1024 + 17, 7);
    QTest::newRow("empty file") << QList<QByteArray>{QByteArray()} << 0u << qint64(0) << 0 << false;
    QTest::newRow("one byte") << QList<QByteArray>{QByteArray("x")} << 0u << qint64(0) << 0 << false;
    QTest::newRow("several") << QList<QByteArray>{big, allByteValues(), QByteArray(5000, char(ZDLE))}
                             << 0u << qint64(0) << 0 << false;
    QTest::newRow("resume") << QList<QByteArray>{big} << 100000u << qint64(0) << 0 << false;
    QTest::newRow("damaged") << QList<QByteArray>{big, allByteValues()} << 0u << qint64(50000) << 0 << false;
    QTest::newRow("badly damaged") << QList<QByteArray>{big} << 0u << qint64(3001) << 0 << false;
    // Acknowledgements that never arrive, from a receiver that waits longer than we do:
    // only the sender's own timeout can move the session on.
    QTest::newRow("lost acks") << QList<QByteArray>{big} << 0u << qint64(0) << 20 << true;
    QTest::newRow("lost acks, damaged") << QList<QByteArray>{big} << 0u << qint64(20011) << 5 << true;
}

void TestZmodemCodec::loopback()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(quint32, resumeAt);
    QFETCH(qint64, damageEvery);
    QFETCH(int, dropAcks);
    QFETCH(bool, patientReceiver);

    Loopback link;
    link.files = files;
    link.resumeAt = resumeAt;
    link.damageEvery = damageEvery;
    link.dropAcks = dropAcks;
    link.patientReceiver = patientReceiver;
    link.run();

    QCOMPARE(link.receiverEnd, std::optional(SessionEnd::Completed));
    QCOMPARE(link.senderEnd, std::optional(SessionEnd::Completed));
    // Checked before the loop, which indexes received by the files offered.
    QCOMPARE(link.received.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        QVERIFY2(link.received[i] == files[i], qPrintable(QStringLiteral("file %1 differs").arg(i)));
    // Shows that the damage really reached the receiver and was answered with a ZRPOS; without it
    // these rows could pass on a clean link.
    if (damageEvery > 0)
        QVERIFY(link.resends > 0);
    // Resent bytes are not reported twice; resumed bytes not at all.
    qint64 total = 0;
    for (const QByteArray &f : files)
        total += f.size();
    // In the "resume" row this is 307217 - 100000 = 207217 bytes.
    QCOMPARE(link.freshBytes, total - resumeAt);
    // The sender never runs more than its window ahead of the receiver.
    QVERIFY2(link.largestBurst < 300 * 1024, qPrintable(QString::number(link.largestBurst)));
}

void TestZmodemCodec::senderHonoursReceiverBuffer()
{
    Loopback link;
    // Nearly ten buffers of 2048 bytes, so a sender that ignored the announced size would go far
    // over the limit below.
    link.files = {randomBytes(20000, 3)};
    link.bufferSize = 2048;
    link.run();
    QCOMPARE(link.senderEnd, std::optional(SessionEnd::Completed));
    // value(0) gives an empty array if no file arrived, so the test fails here instead of running
    // into an invalid index.
    QCOMPARE(link.received.value(0), link.files[0]);
    // One buffer of data plus its framing, then a wait for the receiver's ZACK.
    QVERIFY2(link.largestBurst < 2048 + 200, qPrintable(QString::number(link.largestBurst)));
}

// The codec needs no window, so a QCoreApplication is enough. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestZmodemCodec)
#include "tst_ZmodemCodec.moc"
