#pragma once

#include "KeyStore.h"

namespace tavrix::secrets {

// The master key as a file only its owner may read or write (mode 0600, in a folder of
// mode 0700 when this creates it): the fallback where no keychain answers. The file holds
// the key's raw bytes. It is written under a temporary name and renamed into place, so a
// crash never leaves half a key behind.
class KeyFileStore final : public KeyStore {
public:
    explicit KeyFileStore(QString path);

    // "Tavrix/master.key" in the user's configuration folder.
    static QString defaultPath();

    const QString &path() const { return m_path; }

    QCoro::Task<Result<std::optional<QByteArray>>> load() override;
    QCoro::Task<Result<void>> save(QByteArray key) override;
    QString describe() const override;
    // A key file readable by group or others, or owned by another user, is refused.
    bool lastLoadRefused() const override { return m_refused; }

private:
    Result<std::optional<QByteArray>> readKey();
    Result<void> writeKey(const QByteArray &key) const;

    QString m_path;
    bool m_refused = false;
};

} // namespace tavrix::secrets
