#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshTypes.h"

#include <QByteArray>
#include <QList>

#include <memory>

struct ssh_key_struct;

namespace tavrix {

// Private keys for the "publickey" log-in. Only two PEM kinds are taken: OpenSSH's own
// format ("OPENSSH PRIVATE KEY") and PKCS#1 RSA ("RSA PRIVATE KEY", encrypted ones with a
// DEK-Info header). libssh would read more (PKCS#8, EC and DSA PEM), so the label is
// checked here first; a key of any other kind fails the opening before the connection is
// made. Error texts never carry key material or the pass phrase.
namespace SshPrivateKey {

struct KeyDeleter {
    void operator()(ssh_key_struct *key) const;
};
using KeyHandle = std::unique_ptr<ssh_key_struct, KeyDeleter>;

// The PEM blocks of one key text, each normalised to LF line ends. Fails on text with no
// private key block, on a block of any other label and on an encrypted PKCS#1 key
// without a DEK-Info header.
Result<QList<QByteArray>> splitPem(const QString &text);

// Whether a block from splitPem is encrypted (needs a pass phrase).
bool isEncrypted(const QByteArray &block);

// Reads one block with libssh. CPU-heavy for encrypted OpenSSH keys (bcrypt): call it on
// the I/O thread, never on the UI thread.
Result<KeyHandle> import(const QByteArray &block, const std::optional<QString> &passphrase);

// splitPem + import for every key of the list, in order.
Result<std::vector<KeyHandle>> importAll(const QList<SshKeySource> &keys);

} // namespace SshPrivateKey
} // namespace tavrix
