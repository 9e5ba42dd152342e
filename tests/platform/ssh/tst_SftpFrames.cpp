// The SFTP packet framing on its own: a reply stream cut anywhere, fed by copy or read
// straight into the buffer, comes out as the same packets; a length out of bounds is
// refused; a string field filled in place frames like one given whole; the read and write
// lengths taken from the server's limits.

#include "platform/ssh/io/SftpProtocol.h"

#include "support/TestSupport.h"

#include <QTest>
#include <QtEndian>

#include <cstring>

using namespace tavrix;
using namespace tavrix::sftp;

// Checks the SFTP packet code on bytes built in memory, with no server or socket. Qt Test runs
// each test slot once per row added by the slot of the same name ending in _data, and QFETCH finds
// a column by its name and type, so the two slots of a pair must change together. Writer builds
// the input. FrameBuffer then has to give the packets back, or Reader is handed the fields that
// follow the packet's fixed head. The tests share no state, since each makes its own buffers.
class TestSftpFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cutStreamGivesThePackets_data();
    void cutStreamGivesThePackets();
    void badLengthIsMalformed_data();
    void badLengthIsMalformed();
    void stringFilledInPlace_data();
    void stringFilledInPlace();
    void extensionsOfTheVersion_data();
    void extensionsOfTheVersion();
    void writeLengthFromTheServersLimits_data();
    void writeLengthFromTheServersLimits();
    void readLengthFromTheServersLimits_data();
    void readLengthFromTheServersLimits();
};

namespace sftpframes {

// DATA replies of the given payload sizes, each a packet of its own.
QList<QByteArray> dataReplies(const QList<int> &sizes)
{
    QList<QByteArray> packets;
    quint32 id = 7;
    for (const int size : sizes) {
        Writer writer(Data);
        const quint32 packetId = id++;
        // The seed is the size plus the already raised id, so replies of equal size still differ
        // in content and a swapped or repeated packet shows up. The first reply has id 7 and seed
        // size + 8.
        writer.u32(packetId).string(test::randomBytes(size, quint32(size) + id));
        packets.append(writer.finish());
    }
    return packets;
}

} // namespace sftpframes

void TestSftpFrames::cutStreamGivesThePackets_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("piece");
    QTest::addColumn<bool>("inPlace");
    // Over 2 MiB in all, so that consumed bytes are dropped also while a packet is part-received.
    const QList<int> replies{65536, 1, 0, 65536, 300000, 5, 65536, 300000, 300000, 300000, 65536, 300000, 65536};
    // A DATA packet has 13 bytes before its content: length 4, type 1, id 4, string length 4.
    // Pieces of 1 and 3 therefore cut inside the length, 4 ends right after the first one, and 13
    // ends where the first content begins. A piece of 1 << 20 brings eight whole packets and part
    // of the ninth at once.
    for (const int piece : {1, 3, 4, 13, 4096, 65540, 1 << 20}) {
        QTest::addRow("copied in pieces of %d", piece) << replies << piece << false;
        QTest::addRow("read in place in pieces of %d", piece) << replies << piece << true;
    }
}

void TestSftpFrames::cutStreamGivesThePackets()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, piece);
    QFETCH(bool, inPlace);
    const QList<QByteArray> packets = sftpframes::dataReplies(sizes);
    const QByteArray stream = packets.join();

    FrameBuffer frames;
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const QByteArrayView part = QByteArrayView(stream).sliced(at, std::min<qsizetype>(piece, stream.size() - at));
        if (inPlace) {
            // A reader is given more room than arrives, as a channel read is.
            char *room = frames.prepare(part.size() + 100);
            std::memcpy(room, part.data(), size_t(part.size()));
            // Only the bytes that arrived are committed. Counting the 100 spare ones would put
            // garbage into the stream and shift every later packet.
            frames.commit(part.size());
        } else {
            frames.append(part);
        }
        QByteArrayView payload;
        FrameBuffer::State state;
        // One piece can complete several packets, so next() is called until it has no more. The
        // payload is a view that owns nothing, so it is copied before the buffer is touched again.
        while ((state = frames.next(payload)) == FrameBuffer::State::Complete)
            out.append(payload.toByteArray());
        // Incomplete is also the answer when the buffer is empty, as after the last piece.
        QCOMPARE(state, FrameBuffer::State::Incomplete);
    }
    QCOMPARE(frames.buffered(), 0);
    // The counts are compared first because a failed QCOMPARE leaves the function, which keeps
    // out[i] in range below. The expected bytes skip the 4-byte length but keep the type.
    QCOMPARE(out.size(), packets.size());
    for (qsizetype i = 0; i < packets.size(); ++i)
        QVERIFY2(out[i] == packets[i].mid(4), qPrintable(QStringLiteral("packet %1").arg(i)));
}

void TestSftpFrames::badLengthIsMalformed_data()
{
    QTest::addColumn<quint32>("length");
    // A packet holds at least its type byte, so a length of zero cannot be one.
    QTest::newRow("zero") << 0u;
    QTest::newRow("one above the largest") << MaxPacketLength + 1;
    // Adding the 4 bytes of the length field to this value in 32 bits would wrap round to 3, which
    // would look like a small packet.
    QTest::newRow("all ones") << 0xffffffffu;
}

void TestSftpFrames::badLengthIsMalformed()
{
    QFETCH(quint32, length);
    FrameBuffer frames;
    // Just the length and one byte of payload are given, so the refusal has to come from the
    // length alone, without waiting for the rest.
    char header[5];
    qToBigEndian(length, header);
    header[4] = char(Data);
    frames.append(QByteArrayView(header, sizeof header));
    QByteArrayView payload;
    QCOMPARE(frames.next(payload), FrameBuffer::State::Malformed);
}

void TestSftpFrames::stringFilledInPlace_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("filled");
    QTest::addColumn<int>("expected");
    QTest::newRow("full") << 65536 << 65536 << 65536;
    QTest::newRow("short last piece") << 65536 << 1000 << 1000;
    QTest::newRow("nothing read") << 65536 << 0 << 0;
    QTest::newRow("more than the room is cut to it") << 16 << 64 << 16;
}

void TestSftpFrames::stringFilledInPlace()
{
    QFETCH(int, capacity);
    QFETCH(int, filled);
    QFETCH(int, expected);
    const QByteArray handle("handle-1");
    const QByteArray content = test::randomBytes(filled, 3);

    Writer inPlace(Write);
    inPlace.u32(9).string(handle).u64(123456789);
    char *room = inPlace.beginString(capacity);
    // The copy stops at the room's size, while endString() below is still told the full count.
    // With 16 and 64, 16 bytes are copied and endString(64) must cut the field to 16.
    std::memcpy(room, content.constData(), size_t(std::min(capacity, filled)));
    inPlace.endString(filled);
    // A field after the string shows that unused room is given up: with 1000 of 65536 bytes
    // filled, this number must follow directly after byte 1000.
    inPlace.u32(0xabcdef01);

    Writer whole(Write);
    whole.u32(9).string(handle).u64(123456789).string(content.left(expected)).u32(0xabcdef01);
    QCOMPARE(inPlace.finish(), whole.finish());
}

namespace sftpframes {

// A VERSION packet's payload after its type byte: the version and the extension pairs.
QByteArray versionRest(const QList<QByteArray> &pairs, int cutBy = 0)
{
    Writer writer(Version);
    writer.u32(3);
    for (const QByteArray &item : pairs)
        writer.string(item);
    // The list is flat, with names and data taking turns. Cutting one byte after "1" leaves a data
    // string that declares one byte and has none.
    QByteArray packet = writer.finish();
    packet.chop(cutBy);
    return packet.mid(4 + 1 + 4); // length, type, version
}

QByteArray limitsReply(const QList<quint64> &fields)
{
    Writer writer(ExtendedReply);
    writer.u32(5);
    for (const quint64 field : fields)
        writer.u64(field);
    // Fewer than four fields make a reply that ends early, as the "cut short" rows need.
    return writer.finish().mid(4 + 1 + 4); // length, type, id
}

} // namespace sftpframes

void TestSftpFrames::extensionsOfTheVersion_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("offered");
    using sftpframes::versionRest;
    // OpenSSH 9 names its extensions with a version "1" each.
    QTest::newRow("among others") << versionRest({"posix-rename@openssh.com", "1", "limits@openssh.com", "1",
                                                  "fsync@openssh.com", "1"})
                                  << true;
    QTest::newRow("alone") << versionRest({"limits@openssh.com", "1"}) << true;
    QTest::newRow("none") << versionRest({}) << false;
    QTest::newRow("others only") << versionRest({"statvfs@openssh.com", "2"}) << false;
    QTest::newRow("a name that only starts alike") << versionRest({"limits@openssh.com.evil", "1"}) << false;
    // Names have to be read in pairs with their data; a plain search of the bytes would find this
    // one wrongly.
    QTest::newRow("the name as another's data") << versionRest({"x", "limits@openssh.com"}) << false;
    QTest::newRow("cut inside its data") << versionRest({"limits@openssh.com", "1"}, 1) << false;
}

void TestSftpFrames::extensionsOfTheVersion()
{
    QFETCH(QByteArray, rest);
    QFETCH(bool, offered);
    QCOMPARE(offersExtension(Reader(rest), "limits@openssh.com"), offered);
}

void TestSftpFrames::writeLengthFromTheServersLimits_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected"); // 0: the default stays
    using sftpframes::limitsReply;
    // max-packet-length, max-read-length, max-write-length, max-open-handles
    QTest::newRow("OpenSSH 9") << int(ExtendedReply) << limitsReply({262144, 261120, 261120, 0}) << 261120;
    // The value does not fit in 32 bits and would become 0 if narrowed before it is compared. The
    // packet limit of 0 here sets no bound.
    QTest::newRow("a larger write is held to ours")
        << int(ExtendedReply) << limitsReply({0, 0, quint64(1) << 40, 0}) << int(LargestWriteLength);
    QTest::newRow("a smaller write is the server's") << int(ExtendedReply) << limitsReply({0, 0, 32768, 0}) << 32768;
    // 65536 - 1024 = 64512 is below the write limit of 261120, so the packet limit decides.
    QTest::newRow("the packet limit leaves room for the fields")
        << int(ExtendedReply) << limitsReply({65536, 0, 261120, 64}) << 65536 - 1024;
    QTest::newRow("a write under 1 KiB") << int(ExtendedReply) << limitsReply({0, 0, 512, 0}) << 0;
    // 1000 - 1024 would wrap in unsigned arithmetic and look like a huge limit.
    QTest::newRow("a packet too small for any write") << int(ExtendedReply) << limitsReply({1000, 0, 261120, 0}) << 0;
    QTest::newRow("cut short") << int(ExtendedReply) << limitsReply({262144, 261120}) << 0;
    QTest::newRow("a status instead") << int(Status) << limitsReply({8, 0, 0, 0}) << 0;
}

void TestSftpFrames::writeLengthFromTheServersLimits()
{
    QFETCH(int, type);
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    const std::optional<quint32> length = writeLengthFromLimits(quint8(type), Reader(reply));
    if (expected == 0)
        QVERIFY(!length);
    else
        QCOMPARE(length.value_or(0), quint32(expected));
}

void TestSftpFrames::readLengthFromTheServersLimits_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected"); // 0: the default stays
    using sftpframes::limitsReply;
    // max-packet-length, max-read-length, max-write-length, max-open-handles
    QTest::newRow("OpenSSH 9") << int(ExtendedReply) << limitsReply({262144, 261120, 261120, 0}) << 261120;
    QTest::newRow("the read limit, not the write limit")
        << int(ExtendedReply) << limitsReply({0, 100000, 32768, 0}) << 100000;
    QTest::newRow("a larger read is held to ours")
        << int(ExtendedReply) << limitsReply({0, quint64(1) << 40, 0, 0}) << int(LargestReadLength);
    QTest::newRow("a smaller read is the server's") << int(ExtendedReply) << limitsReply({0, 32768, 0, 0}) << 32768;
    QTest::newRow("the packet limit leaves room for the answer's fields")
        << int(ExtendedReply) << limitsReply({65536, 261120, 261120, 64}) << 65536 - 1024;
    // Unlike a packet limit of 0, a read limit of 0 gives no length at all.
    QTest::newRow("no read limit given") << int(ExtendedReply) << limitsReply({262144, 0, 261120, 0}) << 0;
    QTest::newRow("a read under 1 KiB") << int(ExtendedReply) << limitsReply({0, 512, 261120, 0}) << 0;
    // The read limit itself is present, yet a reply without all four fields is not used.
    QTest::newRow("cut short after the read limit") << int(ExtendedReply) << limitsReply({262144, 261120}) << 0;
    QTest::newRow("a status instead") << int(Status) << limitsReply({8, 0, 0, 0}) << 0;
}

void TestSftpFrames::readLengthFromTheServersLimits()
{
    QFETCH(int, type);
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    const std::optional<quint32> length = readLengthFromLimits(quint8(type), Reader(reply));
    if (expected == 0)
        QVERIFY(!length);
    else
        QCOMPARE(length.value_or(0), quint32(expected));
}

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// not in a header.
QTEST_MAIN(TestSftpFrames)
#include "tst_SftpFrames.moc"
