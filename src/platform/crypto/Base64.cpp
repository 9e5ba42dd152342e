#include "Base64.h"

#include <QString>

namespace tavrix::crypto {

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        text.toByteArray(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Qt's own check lets some non-canonical forms through; the round trip does not.
    if (decoded.decoded.toBase64() != text)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<QByteArray> decodeBase64Strict(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    return decodeBase64Strict(QByteArrayView(text.toLatin1()));
}

} // namespace tavrix::crypto
