#include "SyncCipher.h"

#include "Toast.h"
#include "platform/common/CoroutineLog.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QStringView>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

namespace tavrix::SyncCipher {

namespace {

Q_LOGGING_CATEGORY(lcSync, "tavrix.sync")

constexpr int SaltSize = 16;
constexpr int HeaderSize = SaltSize + crypto::AesGcm::NonceSize;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

Error decodeError(const char *why)
{
    return makeError(Error::Kind::Decode, QString::fromLatin1(why));
}

// Both run on a pool thread and touch nothing but their arguments.

Result<QString> seal(const QString &password, const QString &plainText, int iterations)
{
    const QByteArray salt = crypto::randomBytes(SaltSize);
    QByteArray secret = password.toUtf8();
    Result<QByteArray> key = crypto::pbkdf2HmacSha256(secret, salt, iterations, crypto::AesGcm::KeySize);
    wipe(secret);
    if (!key)
        return key.error();
    Result<QByteArray> sealed = crypto::sealAesGcm(key.value(), plainText.toUtf8());
    wipe(key.value());
    if (!sealed)
        return sealed.error();
    return QString(SnapshotPrefix + QString::fromLatin1(QByteArray(salt + sealed.value()).toBase64()));
}

Result<QString> open(const QString &password, const QString &content, int iterations)
{
    if (!content.startsWith(SnapshotPrefix))
        return decodeError("no snapshot prefix");
    const std::optional<QByteArray> payload = crypto::decodeBase64Strict(QStringView(content).sliced(SnapshotPrefix.size()));
    if (!payload)
        return decodeError("not Base64");
    // Checked before the slow derivation so that junk is turned away at once.
    if (payload->size() < HeaderSize + crypto::AesGcm::TagSize)
        return decodeError("too short");

    const QByteArrayView bytes(*payload);
    QByteArray secret = password.toUtf8();
    Result<QByteArray> key = crypto::pbkdf2HmacSha256(secret, bytes.first(SaltSize), iterations,
                                                      crypto::AesGcm::KeySize);
    wipe(secret);
    if (!key)
        return key.error();
    Result<QByteArray> plain = crypto::openAesGcm(key.value(), bytes.sliced(SaltSize));
    wipe(key.value());
    if (!plain)
        return decodeError("wrong password or altered snapshot");
    return QString::fromUtf8(plain.value());
}

} // namespace

QCoro::Task<Result<QString>> encryption(QString syncPassword, QString plainText, int iterations)
{
    co_return co_await QtConcurrent::run(seal, std::move(syncPassword), std::move(plainText),
                                         iterations);
}

QCoro::Task<QString> decode(QString syncPassword, QString content, int iterations)
{
    Result<QString> plain = co_await QtConcurrent::run(open, std::move(syncPassword),
                                                       std::move(content), iterations);
    if (plain)
        co_return std::move(plain).value();
    coDebug(lcSync) << "Snapshot not decrypted:" << plain.error().message;
    showToastFlat(QStringLiteral("同步失败"), QStringLiteral("信息解密失败，请检查同步密码是否正确"),
                  ToastKind::Warning);
    co_return QString();
}

} // namespace tavrix::SyncCipher
