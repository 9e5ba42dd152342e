#pragma once

#include "platform/zmodem/ZmodemProtocol.h"

#include <QByteArray>

namespace tavrix::zmodem {

// Encodes headers and data subpackets for the wire. Bytes that a link may eat (ZDLE,
// DLE, XON, XOFF with and without the high bit, CR after "@") are always escaped; with
// setEscapeControl(true), because the peer asked for it, every control character is.
// One writer serves one direction of one session: it remembers the last byte it put
// out for the CR-after-"@" rule.
class FrameWriter {
public:
    void setEscapeControl(bool on);
    bool escapesControl() const { return m_escapeControl; }

    // Hex header: "**", ZDLE, "B", hex digits of type, bytes and CRC-16, CR LF, and XON
    // except after ZACK and ZFIN.
    void appendHexHeader(QByteArray &out, const Header &header);
    // Binary header with CRC-16 (ZBIN) or CRC-32 (ZBIN32).
    void appendBinaryHeader(QByteArray &out, const Header &header, bool crc32);
    // One data subpacket: the escaped bytes, ZDLE and the frame end, the escaped CRC of
    // both.
    void appendSubpacket(QByteArray &out, QByteArrayView data, FrameEnd end, bool crc32);

    QByteArray hexHeader(const Header &header);

private:
    void appendEscaped(QByteArray &out, quint8 byte);
    void appendEscaped(QByteArray &out, QByteArrayView bytes);

    bool m_escapeControl = false;
    quint8 m_last = 0;
};

} // namespace tavrix::zmodem
