#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tavrix::crypto {

// AES-256 in Galois/Counter Mode with 96-bit nonces and full 128-bit tags. A nonce must
// never repeat under one key; sealAesGcm draws a fresh random one for every message.
namespace AesGcm {
inline constexpr int KeySize = 32;
inline constexpr int NonceSize = 12;
inline constexpr int TagSize = 16;
} // namespace AesGcm

// Encrypts and authenticates plaintext (and authenticates aad): ciphertext ‖ tag.
// Fails (Usage) on a key or nonce of the wrong length.
Result<QByteArray> aesGcmEncrypt(QByteArrayView key, QByteArrayView nonce,
                                 QByteArrayView plaintext, QByteArrayView aad = {});

// Inverse of aesGcmEncrypt. A tag that does not check (wrong key, altered bytes or aad)
// gives Error::Kind::Decode and no plaintext at all.
Result<QByteArray> aesGcmDecrypt(QByteArrayView key, QByteArrayView nonce,
                                 QByteArrayView ciphertextAndTag, QByteArrayView aad = {});

// aesGcmEncrypt under a fresh random nonce: nonce ‖ ciphertext ‖ tag.
Result<QByteArray> sealAesGcm(QByteArrayView key, QByteArrayView plaintext);

// Inverse of sealAesGcm; Error::Kind::Decode when the input is too short or does not
// authenticate.
Result<QByteArray> openAesGcm(QByteArrayView key, QByteArrayView sealed);

} // namespace tavrix::crypto
