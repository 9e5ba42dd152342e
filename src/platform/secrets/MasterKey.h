#pragma once

#include "KeyStore.h"
#include "platform/common/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QLoggingCategory>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcSecrets)

namespace tavrix::secrets {

// The random 256-bit key under which every secret at rest is sealed. It lives in the
// system keychain; where no keychain answers, in an owner-only key file, with one console
// warning. The keychain answers asynchronously (and may first ask the user to unlock it),
// so start-up awaits init() before any box is read; afterwards key() is there at once.
// One per process (instance()); init() may be run again with other key stores (tests
// stand in an unavailable keychain or another key).
//
// A keychain that does not answer is not a keychain without a key: while stored values
// are sealed, a new key is never made in their place. Start-up then goes on with secrets
// unavailable (isReady() false, unavailable() true): sealed values are kept as they are
// and the keychain is asked again at the next start.
class MasterKey {
public:
    static constexpr int KeySize = 32;

    enum class Source { None,
                        Keychain,
                        KeyFile };
    // Why secrets cannot be opened in this run.
    enum class Trouble {
        None,
        NoKeychain,     // the keychain failed (locked, cancelled, no service) and no key file fits
        KeyFileRefused, // the key file may be read by others or belongs to somebody else
        KeyLost,        // the keychain answered without a key, yet sealed values are stored
    };

    static MasterKey &instance();

    // Obtains the key from the system keychain, or from the key file in the user's
    // configuration folder; makes and keeps a new one only when neither holds a key and
    // no sealed value is stored. `sealed` holds a few of the stored sealed values (none
    // when nothing is sealed); they decide between two keys and keep a key from being made
    // over them.
    QCoro::Task<Result<void>> init(QStringList sealed = {});
    // The same with the given stores; both must live until the task is done.
    //  1. The keychain holds a key: it is used; when the key file holds another one too,
    //     the key that opens more of the sealed values is used and the other is reported.
    //  2. Otherwise a key file that holds one is used (it was made in a run without a
    //     keychain, and the secrets of that run are sealed under it), unless sealed values
    //     exist and it opens none of them.
    //  3. Otherwise, with nothing sealed, a new key goes into the keychain, or, where the
    //     keychain does not answer or refuses it, into the key file.
    //  4. Otherwise the task succeeds with no key and trouble() says why.
    // A stored key of the wrong length, or a key file that cannot be read or written,
    // fails the task and leaves no key.
    QCoro::Task<Result<void>> init(KeyStore &keychain, KeyStore &keyFile, QStringList sealed = {});

    bool isReady() const { return !m_key.isEmpty(); }
    // Secrets stay sealed in this run (see Trouble); the boxes still open.
    bool unavailable() const { return m_trouble != Trouble::None; }
    Trouble trouble() const { return m_trouble; }
    Source source() const { return m_source; }
    // The key's bytes; empty until init() has succeeded.
    QByteArrayView key() const { return m_key; }

    // Forgets the key (wiping its bytes); secrets cannot be sealed or opened until the
    // next init().
    void clear();

private:
    MasterKey() = default;
    Result<void> adopt(QByteArray key, Source source, const KeyStore &from);
    void giveUp(Trouble trouble, const QString &why);
    // Takes one of the loaded keys, or says why there is none; true when a new key is to
    // be made.
    Result<bool> choose(Result<std::optional<QByteArray>> held, Result<std::optional<QByteArray>> filed,
                        const KeyStore &keychain, const KeyStore &keyFile, const QStringList &sealed);
    static Result<bool> noNewKey(const Result<void> &adopted);
    Result<void> adoptFresh(QByteArray key, const QString &keychainTrouble, const KeyStore &keyFile);
    static void wipeKey(QByteArray &key);
    // How many of the sealed values open under the key.
    static int keyOpensCount(const QByteArray &key, const QStringList &sealed);

    Trouble m_trouble = Trouble::None;

    QByteArray m_key;
    Source m_source = Source::None;
};

} // namespace tavrix::secrets
