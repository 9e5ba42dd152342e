#include "Digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace tavrix::crypto {

namespace {

struct KdfDeleter {
    void operator()(EVP_KDF *kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX *ctx) const { EVP_KDF_CTX_free(ctx); }
};

// OpenSSL reads a null pointer as "no value" even when the length is zero.
void *bytesOf(QByteArrayView view)
{
    static char empty = 0;
    return view.isEmpty() ? &empty : const_cast<char *>(view.data());
}

} // namespace

QByteArray sha256(QByteArrayView data)
{
    QByteArray digest(Sha256Size, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(bytesOf(data), size_t(data.size()),
                   reinterpret_cast<unsigned char *>(digest.data()), &length, EVP_sha256(),
                   nullptr)
            != 1
        || length != Sha256Size) {
        // Only an allocation failure inside OpenSSL gets here.
        qFatal("tavrix.crypto: SHA-256 failed");
    }
    return digest;
}

Result<QByteArray> pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt,
                                    int iterations, int keyLength)
{
    if (iterations < 1 || keyLength < 1)
        return makeError(Error::Kind::Usage,
                         QStringLiteral("PBKDF2 needs at least one iteration and one byte"));

    const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr));
    const std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(kdf ? EVP_KDF_CTX_new(kdf.get())
                                                           : nullptr);
    if (!ctx)
        return makeError(Error::Kind::Usage, QStringLiteral("PBKDF2 is not available"));

    char digest[] = "SHA256";
    unsigned int rounds = unsigned(iterations);
    // Plain PKCS #5 behaviour: the SP 800-132 minimums would refuse the published
    // test vectors; our callers choose salt and count themselves.
    int pkcs5 = 1;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, bytesOf(password),
                                          size_t(password.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytesOf(salt),
                                          size_t(salt.size())),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &rounds),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };

    QByteArray key(keyLength, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char *>(key.data()),
                       size_t(keyLength), params)
        != 1)
        return makeError(Error::Kind::Usage, QStringLiteral("PBKDF2 derivation failed"));
    return key;
}

} // namespace tavrix::crypto
