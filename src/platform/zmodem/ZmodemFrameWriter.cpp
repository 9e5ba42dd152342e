#include "platform/zmodem/ZmodemFrameWriter.h"

namespace tavrix::zmodem {

namespace {

bool alwaysEscaped(quint8 c)
{
    switch (c) {
    case ZDLE:
    case 0x10:
    case 0x90:
    case XON:
    case 0x91:
    case XOFF:
    case 0x93:
        return true;
    default:
        return false;
    }
}

void appendHex(QByteArray &out, quint8 byte)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.append(digits[byte >> 4]);
    out.append(digits[byte & 0x0f]);
}

} // namespace

void FrameWriter::setEscapeControl(bool on)
{
    m_escapeControl = on;
}

void FrameWriter::appendEscaped(QByteArray &out, quint8 c)
{
    bool escape = alwaysEscaped(c);
    if (!escape && (c & 0x7f) == '\r' && (m_last & 0x7f) == '@')
        escape = true;
    if (!escape && m_escapeControl && ((c & 0x60) == 0 || c == 0x7f || c == 0xff))
        escape = true;
    if (!escape) {
        out.append(char(c));
    } else if (c == 0x7f) {
        out.append(char(ZDLE));
        out.append(char(ZRUB0));
    } else if (c == 0xff) {
        out.append(char(ZDLE));
        out.append(char(ZRUB1));
    } else {
        out.append(char(ZDLE));
        out.append(char(c ^ 0x40));
    }
    m_last = c;
}

void FrameWriter::appendEscaped(QByteArray &out, QByteArrayView bytes)
{
    for (const char c : bytes)
        appendEscaped(out, quint8(c));
}

void FrameWriter::appendHexHeader(QByteArray &out, const Header &header)
{
    QByteArray raw;
    raw.append(char(header.type));
    for (const quint8 b : header.bytes)
        raw.append(char(b));
    const quint16 crc = crc16(raw);
    out.append("**");
    out.append(char(ZDLE));
    out.append(char(ZHEX));
    for (const char b : std::as_const(raw))
        appendHex(out, quint8(b));
    appendHex(out, quint8(crc >> 8));
    appendHex(out, quint8(crc));
    out.append("\r\n");
    if (header.type != ZACK && header.type != ZFIN)
        out.append(char(XON));
    m_last = XON;
}

void FrameWriter::appendBinaryHeader(QByteArray &out, const Header &header, bool crc32bit)
{
    QByteArray raw;
    raw.append(char(header.type));
    for (const quint8 b : header.bytes)
        raw.append(char(b));
    out.append(char(ZPAD));
    out.append(char(ZDLE));
    out.append(char(crc32bit ? ZBIN32 : ZBIN));
    m_last = ZBIN;
    appendEscaped(out, raw);
    if (crc32bit) {
        const quint32 crc = crc32(raw);
        for (int i = 0; i < 4; ++i)
            appendEscaped(out, quint8(crc >> (8 * i)));
    } else {
        const quint16 crc = crc16(raw);
        appendEscaped(out, quint8(crc >> 8));
        appendEscaped(out, quint8(crc));
    }
}

void FrameWriter::appendSubpacket(QByteArray &out, QByteArrayView data, FrameEnd end,
                                  bool crc32bit)
{
    out.reserve(out.size() + data.size() + data.size() / 16 + 16);
    appendEscaped(out, data);
    out.append(char(ZDLE));
    out.append(char(end));
    m_last = end;
    const char endByte = char(end);
    if (crc32bit) {
        const quint32 crc = crc32(QByteArrayView(&endByte, 1), crc32(data));
        for (int i = 0; i < 4; ++i)
            appendEscaped(out, quint8(crc >> (8 * i)));
    } else {
        const quint16 crc = crc16(QByteArrayView(&endByte, 1), crc16(data));
        appendEscaped(out, quint8(crc >> 8));
        appendEscaped(out, quint8(crc));
    }
}

QByteArray FrameWriter::hexHeader(const Header &header)
{
    QByteArray out;
    appendHexHeader(out, header);
    return out;
}

} // namespace tavrix::zmodem
