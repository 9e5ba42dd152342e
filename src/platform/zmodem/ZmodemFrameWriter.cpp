#include "platform/zmodem/ZmodemFrameWriter.h"

#include <array>

namespace tavrix::zmodem {

namespace {

// What becomes of each byte on the wire, in a table per mode so that the data path, which
// every byte of a file takes, costs one look-up: the byte as it is (Plain), ZDLE and this
// entry (any other value), or, for CR, an escape only after "@" (CrAfterAt).
struct WireEscapeTable {
    static constexpr quint8 Plain = 0;
    static constexpr quint8 CrAfterAt = 1;
    std::array<quint8, 256> entry{};
};

constexpr quint8 escapedFormOf(int c)
{
    if (c == 0x7f)
        return ZRUB0;
    if (c == 0xff)
        return ZRUB1;
    return quint8(c ^ 0x40);
}

constexpr WireEscapeTable makeEscapeTable(bool escapeControl)
{
    WireEscapeTable table;
    for (int c = 0; c < 256; ++c) {
        bool escape = c == ZDLE || c == 0x10 || c == 0x90 || c == XON || c == 0x91 || c == XOFF || c == 0x93;
        if (escapeControl && ((c & 0x60) == 0 || c == 0x7f || c == 0xff))
            escape = true;
        if (escape)
            table.entry[c] = escapedFormOf(c);
        else if ((c & 0x7f) == '\r')
            table.entry[c] = WireEscapeTable::CrAfterAt;
        else
            table.entry[c] = WireEscapeTable::Plain;
    }
    return table;
}

constexpr WireEscapeTable LinkEscapes = makeEscapeTable(false);
constexpr WireEscapeTable ControlEscapes = makeEscapeTable(true);

// The escaped forms of "@" and "A" alone would read as a marker; neither is ever escaped.
static_assert(LinkEscapes.entry['@'] == WireEscapeTable::Plain && LinkEscapes.entry['A'] == WireEscapeTable::Plain
              && ControlEscapes.entry['@'] == WireEscapeTable::Plain
              && ControlEscapes.entry['A'] == WireEscapeTable::Plain);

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
    appendEscaped(out, QByteArrayView(reinterpret_cast<const char *>(&c), 1));
}

// Written straight into room for the worst case (every byte escaped) and cut to what was
// used; resize() grows the buffer geometrically, so appending subpacket after subpacket
// to one output never copies it over and over.
void FrameWriter::appendEscaped(QByteArray &out, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    const std::array<quint8, 256> &table = m_escapeControl ? ControlEscapes.entry : LinkEscapes.entry;
    const qsizetype start = out.size();
    out.resize(start + 2 * bytes.size());
    char *to = out.data() + start;
    const auto *from = reinterpret_cast<const quint8 *>(bytes.data());
    const quint8 *const end = from + bytes.size();
    quint8 last = m_last;
    while (from < end) {
        const quint8 c = *from++;
        const quint8 kind = table[c];
        if (kind == WireEscapeTable::Plain || (kind == WireEscapeTable::CrAfterAt && (last & 0x7f) != '@')) {
            *to++ = char(c);
        } else {
            *to++ = char(ZDLE);
            *to++ = char(kind == WireEscapeTable::CrAfterAt ? escapedFormOf(c) : kind);
        }
        last = c;
    }
    m_last = last;
    out.resize(to - out.constData());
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
