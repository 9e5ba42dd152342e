#include "SecretText.h"

#include "AesGcm.h"
#include "Base64.h"

#include <openssl/crypto.h>

namespace tavrix::crypto {

namespace {

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

} // namespace

bool isEncryptedSecret(QStringView stored)
{
    return stored.startsWith(SecretPrefix);
}

Result<QString> encryptSecret(const QString &plain, QByteArrayView key)
{
    QByteArray utf8 = plain.toUtf8();
    Result<QByteArray> sealed = sealAesGcm(key, utf8);
    wipe(utf8);
    if (!sealed)
        return sealed.error();
    return QString(SecretPrefix + QString::fromLatin1(sealed->toBase64()));
}

Result<QString> decryptSecret(QStringView stored, QByteArrayView key)
{
    if (key.size() != AesGcm::KeySize)
        return makeError(Error::Kind::Usage, QStringLiteral("secret key must be 32 bytes"));
    if (!isEncryptedSecret(stored))
        return makeError(Error::Kind::Decode, QStringLiteral("not a sealed secret"));
    const std::optional<QByteArray> sealed = decodeBase64Strict(stored.sliced(SecretPrefix.size()));
    if (!sealed)
        return makeError(Error::Kind::Decode, QStringLiteral("sealed secret is not Base64"));
    Result<QByteArray> plain = openAesGcm(key, *sealed);
    if (!plain)
        return makeError(Error::Kind::Decode, QStringLiteral("sealed secret does not open"));
    const QString text = QString::fromUtf8(plain.value());
    wipe(plain.value());
    return text;
}

} // namespace tavrix::crypto
