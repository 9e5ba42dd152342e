#include "MasterKey.h"

#include "KeyFileStore.h"
#include "KeychainKeyStore.h"
#include "platform/crypto/Random.h"
#include "platform/crypto/SecretText.h"

#include <openssl/crypto.h>

Q_LOGGING_CATEGORY(lcSecrets, "tavrix.secrets")

namespace tavrix::secrets {

void MasterKey::wipeKey(QByteArray &key)
{
    if (!key.isEmpty())
        OPENSSL_cleanse(key.data(), size_t(key.size()));
    key.clear();
}

// How many of the sealed values open under the key.
int MasterKey::keyOpensCount(const QByteArray &key, const QStringList &sealed)
{
    if (key.size() != MasterKey::KeySize)
        return 0;
    int opened = 0;
    for (const QString &value : sealed) {
        if (crypto::decryptSecret(value, key))
            ++opened;
    }
    return opened;
}

MasterKey &MasterKey::instance()
{
    static MasterKey key;
    return key;
}

void MasterKey::clear()
{
    wipeKey(m_key);
    m_source = Source::None;
    m_trouble = Trouble::None;
}

Result<void> MasterKey::adopt(QByteArray key, Source source, const KeyStore &from)
{
    if (key.size() != KeySize) {
        wipeKey(key);
        return makeError(Error::Kind::Decode, QStringLiteral("The master key in %1 is damaged.").arg(from.describe()));
    }
    m_key = std::move(key);
    m_source = source;
    return {};
}

void MasterKey::giveUp(Trouble trouble, const QString &why)
{
    m_trouble = trouble;
    qCWarning(lcSecrets).noquote() << why
                                   << QStringLiteral("Stored secrets stay sealed in this run; the keychain is asked "
                                                     "again at the next start.");
}

QCoro::Task<Result<void>> MasterKey::init(QStringList sealed)
{
    KeychainKeyStore keychain;
    KeyFileStore keyFile(KeyFileStore::defaultPath());
    co_return co_await init(keychain, keyFile, std::move(sealed));
}

QCoro::Task<Result<void>> MasterKey::init(KeyStore &keychain, KeyStore &keyFile, QStringList sealed)
{
    clear();
    Result<std::optional<QByteArray>> held = co_await keychain.load();
    Result<std::optional<QByteArray>> filed = co_await keyFile.load();
    QString keychainTrouble = held ? QString() : held.error().message;
    Result<bool> chosen = choose(std::move(held), std::move(filed), keychain, keyFile, sealed);
    if (!chosen)
        co_return chosen.error();
    if (!chosen.value())
        co_return Result<void>();

    QByteArray fresh = crypto::randomBytes(KeySize);
    if (keychainTrouble.isEmpty()) {
        Result<void> saved = co_await keychain.save(fresh);
        if (saved)
            co_return adopt(std::move(fresh), Source::Keychain, keychain);
        keychainTrouble = saved.error().message;
    }
    Result<void> saved = co_await keyFile.save(fresh);
    if (!saved) {
        wipeKey(fresh);
        co_return saved.error();
    }
    co_return adoptFresh(std::move(fresh), keychainTrouble, keyFile);
}

Result<bool> MasterKey::noNewKey(const Result<void> &adopted)
{
    if (!adopted)
        return adopted.error();
    return false;
}

Result<void> MasterKey::adoptFresh(QByteArray key, const QString &keychainTrouble, const KeyStore &keyFile)
{
    qCWarning(lcSecrets).noquote() << QStringLiteral("No system keychain answered (%1); the master key is kept in %2.")
                                          .arg(keychainTrouble, keyFile.describe());
    return adopt(std::move(key), Source::KeyFile, keyFile);
}

Result<bool> MasterKey::choose(Result<std::optional<QByteArray>> held, Result<std::optional<QByteArray>> filed,
                               const KeyStore &keychain, const KeyStore &keyFile, const QStringList &sealed)
{
    const QString keychainTrouble = held ? QString() : held.error().message;
    std::optional<QByteArray> chained;
    if (held)
        chained = std::move(held.value());

    if (!filed && chained) {
        // The keychain has the key; a key file that cannot be used is only worth a line.
        qCWarning(lcSecrets).noquote() << filed.error().message;
        return noNewKey(adopt(std::move(*chained), Source::Keychain, keychain));
    }
    if (!filed && keyFile.lastLoadRefused()) {
        // Never a new key over a refused file: it may hold the key of the sealed values.
        giveUp(Trouble::KeyFileRefused, filed.error().message);
        return false;
    }
    if (!filed)
        return filed.error();
    std::optional<QByteArray> fileKey = std::move(filed.value());

    if (chained && fileKey && *chained != *fileKey) {
        // Two keys: an earlier run without a keychain made the file's. The one that opens
        // the stored values wins; the other is left where it is, never overwritten.
        const int byKeychain = keyOpensCount(*chained, sealed);
        const int byFile = keyOpensCount(*fileKey, sealed);
        const bool fileWins = byFile > byKeychain;
        qCWarning(lcSecrets).noquote()
            << QStringLiteral("Two master keys were found; the one in %1 opens %2 of %3 sampled secrets and is used, "
                              "the one in %4 (%5) is left untouched.")
                   .arg(fileWins ? keyFile.describe() : keychain.describe())
                   .arg(fileWins ? byFile : byKeychain)
                   .arg(sealed.size())
                   .arg(fileWins ? keychain.describe() : keyFile.describe())
                   .arg(fileWins ? byKeychain : byFile);
        Result<void> adopted = fileWins ? adopt(std::move(*fileKey), Source::KeyFile, keyFile)
                                        : adopt(std::move(*chained), Source::Keychain, keychain);
        wipeKey(*fileKey);
        wipeKey(*chained);
        return noNewKey(adopted);
    }
    if (chained) {
        if (fileKey)
            wipeKey(*fileKey);
        return noNewKey(adopt(std::move(*chained), Source::Keychain, keychain));
    }

    if (fileKey) {
        if (!keychainTrouble.isEmpty() && !sealed.isEmpty() && fileKey->size() == KeySize
            && keyOpensCount(*fileKey, sealed) == 0) {
            // The sealed values belong to the key the keychain keeps: sealing more under
            // the file's would leave the folder with secrets under two keys.
            wipeKey(*fileKey);
            giveUp(Trouble::NoKeychain,
                   QStringLiteral("No system keychain answered (%1), and the key in %2 opens none of the stored "
                                  "secrets.")
                       .arg(keychainTrouble, keyFile.describe()));
            return false;
        }
        Result<void> adopted = adopt(std::move(*fileKey), Source::KeyFile, keyFile);
        if (adopted)
            qCWarning(lcSecrets).noquote() << QStringLiteral("The master key is kept in %1, not in the system keychain.")
                                                  .arg(keyFile.describe());
        return noNewKey(adopted);
    }

    if (!sealed.isEmpty()) {
        if (keychainTrouble.isEmpty())
            giveUp(Trouble::KeyLost, QStringLiteral("%1 holds no master key, yet secrets are stored sealed.")
                                         .arg(keychain.describe()));
        else
            giveUp(Trouble::NoKeychain, QStringLiteral("No system keychain answered (%1).").arg(keychainTrouble));
        return false;
    }
    return true; // nothing sealed, no key anywhere: a new one
}

} // namespace tavrix::secrets
