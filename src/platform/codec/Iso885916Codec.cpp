#include "platform/codec/Iso885916Codec.h"

#include <array>

namespace tavrix::codec {

namespace {

// Bytes 0x00-0x9F are the code points of the same value; this is 0xA0-0xFF.
constexpr std::array<char16_t, 96> UpperHalf = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, // A0
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B, // A8
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, // B0
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, // B8
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // C8
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, // D0
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, // D8
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // E8
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B, // F0
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF, // F8
};

constexpr unsigned FirstTableByte = 0xA0;

} // namespace

QString Iso885916Codec::charsetName() const
{
    return QStringLiteral("ISO-8859-16");
}

QString Iso885916Codec::decode(QByteArrayView chunk)
{
    QString text(chunk.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : chunk) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = QChar(b < FirstTableByte ? char16_t(b) : UpperHalf[b - FirstTableByte]);
    }
    return text;
}

QByteArray Iso885916Codec::encode(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < FirstTableByte) {
            bytes.append(char(c));
            continue;
        }
        char byte = '?';
        for (std::size_t k = 0; k < UpperHalf.size(); ++k) {
            if (UpperHalf[k] == c) {
                byte = char(FirstTableByte + k);
                break;
            }
        }
        // A character beyond the first plane is one "?", not one per surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes.append(byte);
    }
    return bytes;
}

} // namespace tavrix::codec
