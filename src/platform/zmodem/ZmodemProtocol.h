#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QtGlobal>

#include <array>

// The constants of the ZMODEM protocol and the header that every frame starts with.
// Names follow the protocol's own description, so they read like the documents that
// describe it.
namespace tavrix::zmodem {

Q_DECLARE_LOGGING_CATEGORY(lcZmodem)

inline constexpr quint8 ZPAD = '*';
inline constexpr quint8 ZDLE = 0x18;  // also ASCII CAN
inline constexpr quint8 ZBIN = 'A';   // binary header, CRC-16
inline constexpr quint8 ZHEX = 'B';   // hex header, CRC-16
inline constexpr quint8 ZBIN32 = 'C'; // binary header, CRC-32
inline constexpr quint8 ZRUB0 = 'l';  // escaped 0x7f
inline constexpr quint8 ZRUB1 = 'm';  // escaped 0xff
inline constexpr quint8 XON = 0x11;
inline constexpr quint8 XOFF = 0x13;

// Frame types.
enum FrameType : quint8 {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

// How a data subpacket ends, and what the receiver is to do about it.
enum FrameEnd : quint8 {
    ZCRCE = 'h', // frame ends, a header follows, no answer expected
    ZCRCG = 'i', // frame goes on, no answer expected
    ZCRCQ = 'j', // frame goes on, ZACK expected
    ZCRCW = 'k', // frame ends, ZACK expected
};

// ZRINIT flags (ZF0).
inline constexpr quint8 CANFDX = 0x01;
inline constexpr quint8 CANOVIO = 0x02;
inline constexpr quint8 CANBRK = 0x04;
inline constexpr quint8 CANFC32 = 0x20;
inline constexpr quint8 ESCCTL = 0x40;
inline constexpr quint8 ESC8 = 0x80;

// ZSINIT flags (ZF0).
inline constexpr quint8 TESCCTL = 0x40;
inline constexpr quint8 TESC8 = 0x80;

// Byte indices of the flags inside the four header bytes: ZF0 travels last.
inline constexpr int ZF0 = 3;
inline constexpr int ZF1 = 2;
inline constexpr int ZF2 = 1;
inline constexpr int ZF3 = 0;

enum class HeaderFormat : quint8 { Hex,
                                   Binary16,
                                   Binary32 };

// Type and four bytes: a file position (least significant byte first) or flags.
struct Header {
    quint8 type = ZRQINIT;
    std::array<quint8, 4> bytes{};
    HeaderFormat format = HeaderFormat::Hex;

    quint32 position() const
    {
        return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16
             | quint32(bytes[3]) << 24;
    }

    static Header at(quint8 type, quint32 position)
    {
        return Header{type,
                      {quint8(position), quint8(position >> 8), quint8(position >> 16),
                       quint8(position >> 24)}};
    }

    static Header withFlags(quint8 type, quint8 f0, quint8 f1 = 0, quint8 f2 = 0, quint8 f3 = 0)
    {
        Header h{type};
        h.bytes[ZF0] = f0;
        h.bytes[ZF1] = f1;
        h.bytes[ZF2] = f2;
        h.bytes[ZF3] = f3;
        return h;
    }

    // The frames whose header is followed by data subpackets.
    bool carriesData() const
    {
        return type == ZSINIT || type == ZFILE || type == ZDATA || type == ZCOMMAND;
    }
};

// CRC-16 as ZMODEM uses it (polynomial 0x1021, initial value 0), most significant byte
// sent first.
quint16 crc16(QByteArrayView bytes, quint16 crc = 0);

// The IEEE CRC-32 (as in zlib), least significant byte sent first.
quint32 crc32(QByteArrayView bytes, quint32 crc = 0);

// What ZMODEM asks a program to send to abort the other side: eight CAN, ten backspaces.
QByteArray cancelSequence();

} // namespace tavrix::zmodem
