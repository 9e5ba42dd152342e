#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tavrix::crypto {

inline constexpr int Sha256Size = 32;

// SHA-256 digest (32 bytes) of the data.
QByteArray sha256(QByteArrayView data);

// PBKDF2 with HMAC-SHA-256 (RFC 8018). Takes as long as the iteration count asks:
// run it off the UI thread for password-strength counts. Fails only on arguments
// out of range (iterations or length below 1).
Result<QByteArray> pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt,
                                    int iterations, int keyLength);

} // namespace tavrix::crypto
