#pragma once

#include "KeyStore.h"
#include "platform/common/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSecrets)

namespace tavrix::secrets {

// The random 256-bit key under which every secret at rest is sealed. It lives in the
// system keychain; where no keychain answers, in an owner-only key file, with one console
// warning. The keychain answers asynchronously, so start-up awaits init() before any box
// is read; afterwards key() is there at once. One per process (instance()); init() may be
// run again with other key stores (tests stand in an unavailable keychain or another key).
class MasterKey {
public:
    static constexpr int KeySize = 32;

    enum class Source { None, Keychain, KeyFile };

    static MasterKey &instance();

    // Obtains the key from the system keychain, or from the key file in the user's
    // configuration folder; makes and keeps a new one when neither holds a key.
    QCoro::Task<Result<void>> init();
    // The same with the given stores; both must live until the task is done.
    //  1. The keychain holds a key: it is used.
    //  2. Otherwise a key file that holds one is used (it was made in a run without a
    //     keychain, and the secrets of that run are sealed under it).
    //  3. Otherwise a new key goes into the keychain, or, where the keychain does not
    //     answer or refuses it, into the key file.
    // A stored key of the wrong length, or a key file that cannot be read or written,
    // fails the task and leaves no key.
    QCoro::Task<Result<void>> init(KeyStore &keychain, KeyStore &keyFile);

    bool isReady() const { return !m_key.isEmpty(); }
    Source source() const { return m_source; }
    // The key's bytes; empty until init() has succeeded.
    QByteArrayView key() const { return m_key; }

    // Forgets the key (wiping its bytes); secrets cannot be sealed or opened until the
    // next init().
    void clear();

private:
    MasterKey() = default;
    Result<void> adopt(QByteArray key, Source source, const KeyStore &from);

    QByteArray m_key;
    Source m_source = Source::None;
};

} // namespace tavrix::secrets
