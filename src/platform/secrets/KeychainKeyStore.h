#pragma once

#include "KeyStore.h"

namespace tavrix::secrets {

// The master key as one binary entry of the operating system's keychain (QtKeychain).
// QtKeychain answers through signals; the tasks here wait for them on the event loop.
// Its insecure plain-file fallback stays off: where no keychain answers, the caller
// decides where the key goes.
class KeychainKeyStore final : public KeyStore {
public:
    explicit KeychainKeyStore(QString service = QStringLiteral("Tavrix"),
                              QString entry = QStringLiteral("master-key"));

    QCoro::Task<Result<std::optional<QByteArray>>> load() override;
    QCoro::Task<Result<void>> save(QByteArray key) override;
    QString describe() const override;

private:
    QString m_service;
    QString m_entry;
};

} // namespace tavrix::secrets
