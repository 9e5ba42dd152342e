#pragma once

#include <QByteArray>
#include <QString>

namespace tavrix::crypto {

// Bytes from the operating system's cryptographic random source (through OpenSSL).
// Keys, salts and nonces depend on it, so a source that cannot deliver stops the
// program instead of handing out predictable bytes.
QByteArray randomBytes(qsizetype count);

// A version-4 UUID in lower-case hyphenated form without braces
// ("1b4e28ba-2fa1-41d2-883f-0016d3cca427"), drawn from randomBytes.
QString uuidV4();

} // namespace tavrix::crypto
