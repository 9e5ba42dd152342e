#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace tavrix::crypto {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), decoded strictly:
// anything but the canonical encoding of some bytes (stray characters, white space,
// missing or extra padding, non-zero pad bits) gives nothing. Encoding is
// QByteArray::toBase64(). Being strict means a changed character can never decode to
// the same bytes unnoticed.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);
std::optional<QByteArray> decodeBase64Strict(QStringView text);

} // namespace tavrix::crypto
