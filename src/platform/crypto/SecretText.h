#pragma once

#include "platform/common/Result.h"

#include <QByteArrayView>
#include <QLatin1String>
#include <QString>
#include <QStringView>

namespace tavrix::crypto {

// Secrets at rest (host passwords, private keys, pass phrases, account and sync
// passwords) are stored as SecretPrefix + Base64(nonce ‖ AES-256-GCM ciphertext ‖ tag)
// of their UTF-8 text, under a 256-bit master key. Keeping the master key is the
// caller's business; these functions only seal and open one value.
inline constexpr QLatin1String SecretPrefix("tvx-secret:1:");

// True when the stored text carries the sealed form's prefix. A value without it is an
// older clear value, to be read as is and sealed at its next write.
bool isEncryptedSecret(QStringView stored);

// Seals a secret text. Fails (Usage) only on a key that is not 32 bytes.
Result<QString> encryptSecret(const QString &plain, QByteArrayView key);

// Opens a sealed secret. Error::Kind::Decode when the text lacks the prefix, is not
// Base64, is too short or does not authenticate under the key; Usage on a key that is
// not 32 bytes. Error messages never contain the secret or the stored text.
Result<QString> decryptSecret(QStringView stored, QByteArrayView key);

} // namespace tavrix::crypto
