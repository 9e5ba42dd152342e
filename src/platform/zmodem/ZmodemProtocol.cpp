#include "platform/zmodem/ZmodemProtocol.h"

#include <zlib.h>

namespace tavrix::zmodem {

Q_LOGGING_CATEGORY(lcZmodem, "tavrix.zmodem")

namespace {

constexpr std::array<quint16, 256> makeCrc16Table()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto Crc16Table = makeCrc16Table();

} // namespace

quint16 crc16(QByteArrayView bytes, quint16 crc)
{
    for (const char c : bytes)
        crc = quint16((crc << 8) ^ Crc16Table[((crc >> 8) ^ quint8(c)) & 0xff]);
    return crc;
}

quint32 crc32(QByteArrayView bytes, quint32 crc)
{
    const auto *data = reinterpret_cast<const Bytef *>(bytes.data());
    qsizetype left = bytes.size();
    // zlib takes an unsigned int length; feed very large views in pieces.
    while (left > 0) {
        const auto piece = uInt(std::min<qsizetype>(left, 1 << 30));
        crc = quint32(::crc32(crc, data, piece));
        data += piece;
        left -= piece;
    }
    return crc;
}

QByteArray cancelSequence()
{
    return QByteArray(8, char(ZDLE)) + QByteArray(10, '\b');
}

} // namespace tavrix::zmodem
