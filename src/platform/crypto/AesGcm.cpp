#include "AesGcm.h"

#include "Random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <optional>

namespace tavrix::crypto {

namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

Error usage(const char *what)
{
    return makeError(Error::Kind::Usage, QString::fromLatin1(what));
}

Error internalFailure()
{
    return makeError(Error::Kind::Usage, QStringLiteral("AES-GCM failed inside OpenSSL"));
}

std::optional<Error> checkArguments(QByteArrayView key, QByteArrayView nonce,
                                    QByteArrayView data, QByteArrayView aad)
{
    if (key.size() != AesGcm::KeySize)
        return usage("AES-256-GCM needs a 32-byte key");
    if (nonce.size() != AesGcm::NonceSize)
        return usage("AES-256-GCM needs a 12-byte nonce");
    // OpenSSL counts in int; refuse what it cannot take in one piece.
    if (data.size() > INT_MAX - AesGcm::TagSize || aad.size() > INT_MAX)
        return usage("AES-256-GCM input too large");
    return std::nullopt;
}

} // namespace

Result<QByteArray> aesGcmEncrypt(QByteArrayView key, QByteArrayView nonce,
                                 QByteArrayView plaintext, QByteArrayView aad)
{
    if (auto error = checkArguments(key, nonce, plaintext, aad))
        return *error;

    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), bytes(key), bytes(nonce), nullptr) != 1)
        return internalFailure();

    int length = 0;
    if (!aad.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return internalFailure();

    QByteArray out(plaintext.size() + AesGcm::TagSize, Qt::Uninitialized);
    int written = 0;
    if (!plaintext.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), bytes(out), &length, bytes(plaintext),
                              int(plaintext.size()))
            != 1)
            return internalFailure();
        written = length;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + written, &length) != 1)
        return internalFailure();
    written += length;
    if (written != plaintext.size()
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, AesGcm::TagSize,
                               bytes(out) + written)
               != 1)
        return internalFailure();
    return out;
}

Result<QByteArray> aesGcmDecrypt(QByteArrayView key, QByteArrayView nonce,
                                 QByteArrayView ciphertextAndTag, QByteArrayView aad)
{
    if (auto error = checkArguments(key, nonce, ciphertextAndTag, aad))
        return *error;
    if (ciphertextAndTag.size() < AesGcm::TagSize)
        return makeError(Error::Kind::Decode, QStringLiteral("AES-GCM input shorter than its tag"));

    const QByteArrayView ciphertext = ciphertextAndTag.first(ciphertextAndTag.size()
                                                             - AesGcm::TagSize);
    // OpenSSL takes the expected tag through a non-const pointer; give it a copy.
    QByteArray tag = ciphertextAndTag.last(AesGcm::TagSize).toByteArray();

    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), bytes(key), bytes(nonce), nullptr) != 1)
        return internalFailure();

    int length = 0;
    if (!aad.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return internalFailure();

    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    if (!ciphertext.isEmpty()) {
        if (EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &length, bytes(ciphertext),
                              int(ciphertext.size()))
            != 1)
            return internalFailure();
        written = length;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, AesGcm::TagSize, tag.data()) != 1)
        return internalFailure();
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + written, &length) != 1) {
        // Unauthenticated bytes must not linger in freed memory either.
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        return makeError(Error::Kind::Decode, QStringLiteral("AES-GCM authentication failed"));
    }
    return plaintext;
}

Result<QByteArray> sealAesGcm(QByteArrayView key, QByteArrayView plaintext)
{
    const QByteArray nonce = randomBytes(AesGcm::NonceSize);
    Result<QByteArray> sealed = aesGcmEncrypt(key, nonce, plaintext);
    if (!sealed)
        return sealed.error();
    return QByteArray(nonce + sealed.value());
}

Result<QByteArray> openAesGcm(QByteArrayView key, QByteArrayView sealed)
{
    if (sealed.size() < AesGcm::NonceSize + AesGcm::TagSize)
        return makeError(Error::Kind::Decode, QStringLiteral("AES-GCM message too short"));
    return aesGcmDecrypt(key, sealed.first(AesGcm::NonceSize), sealed.sliced(AesGcm::NonceSize));
}

} // namespace tavrix::crypto
