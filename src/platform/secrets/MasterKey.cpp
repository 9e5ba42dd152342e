#include "MasterKey.h"

#include "KeyFileStore.h"
#include "KeychainKeyStore.h"
#include "platform/crypto/Random.h"

#include <openssl/crypto.h>

Q_LOGGING_CATEGORY(lcSecrets, "tavrix.secrets")

namespace tavrix::secrets {

MasterKey &MasterKey::instance()
{
    static MasterKey key;
    return key;
}

void MasterKey::clear()
{
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
    m_key.clear();
    m_source = Source::None;
}

Result<void> MasterKey::adopt(QByteArray key, Source source, const KeyStore &from)
{
    if (key.size() != KeySize) {
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        return makeError(Error::Kind::Decode, QStringLiteral("The master key in %1 is damaged.").arg(from.describe()));
    }
    m_key = std::move(key);
    m_source = source;
    return {};
}

QCoro::Task<Result<void>> MasterKey::init()
{
    KeychainKeyStore keychain;
    KeyFileStore keyFile(KeyFileStore::defaultPath());
    co_return co_await init(keychain, keyFile);
}

QCoro::Task<Result<void>> MasterKey::init(KeyStore &keychain, KeyStore &keyFile)
{
    clear();

    QString keychainTrouble;
    Result<std::optional<QByteArray>> held = co_await keychain.load();
    if (held && held.value().has_value())
        co_return adopt(std::move(*held.value()), Source::Keychain, keychain);
    if (!held)
        keychainTrouble = held.error().message;

    Result<std::optional<QByteArray>> filed = co_await keyFile.load();
    if (!filed)
        co_return filed.error();
    if (filed.value().has_value()) {
        Result<void> adopted = adopt(std::move(*filed.value()), Source::KeyFile, keyFile);
        if (adopted)
            qCWarning(lcSecrets).noquote() << QStringLiteral("The master key is kept in %1, not in the system keychain.")
                                                  .arg(keyFile.describe());
        co_return adopted;
    }

    QByteArray fresh = crypto::randomBytes(KeySize);
    if (keychainTrouble.isEmpty()) {
        Result<void> saved = co_await keychain.save(fresh);
        if (saved)
            co_return adopt(std::move(fresh), Source::Keychain, keychain);
        keychainTrouble = saved.error().message;
    }
    if (Result<void> saved = co_await keyFile.save(fresh); !saved) {
        OPENSSL_cleanse(fresh.data(), size_t(fresh.size()));
        co_return saved.error();
    }
    qCWarning(lcSecrets).noquote() << QStringLiteral("No system keychain answered (%1); the master key is kept in %2.")
                                          .arg(keychainTrouble, keyFile.describe());
    co_return adopt(std::move(fresh), Source::KeyFile, keyFile);
}

} // namespace tavrix::secrets
