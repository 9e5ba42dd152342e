/*
 * Turns key text into libssh key handles. The text is cut into PEM blocks, checked for a supported
 * label, and each block is then imported with the pass phrase of its source. Whether a block is
 * encrypted is looked at only after an import has failed, to choose the error message. The first
 * error ends the whole import.
 */
#include "platform/ssh/io/SshPrivateKey.h"

#include <libssh/libssh.h>

#include <QtEndian>

#include <cstring>

namespace tavrix::SshPrivateKey {

namespace {

const QByteArray OpenSshLabel = QByteArrayLiteral("OPENSSH PRIVATE KEY");
const QByteArray RsaLabel = QByteArrayLiteral("RSA PRIVATE KEY");

Error keyError(const QString &text)
{
    return makeError(Error::Kind::Decode, text);
}

// The label between "-----BEGIN " and "-----", or empty when the line is no such line.
QByteArray beginLabel(const QByteArray &line)
{
    static const QByteArray prefix = QByteArrayLiteral("-----BEGIN ");
    static const QByteArray suffix = QByteArrayLiteral("-----");
    // The size test rejects an empty label: "-----BEGIN -----" has 16 characters, exactly the 11
    // of the prefix plus the 5 of the suffix.
    if (!line.startsWith(prefix) || !line.endsWith(suffix) || line.size() <= prefix.size() + suffix.size())
        return {};
    const QByteArray label = line.mid(prefix.size(), line.size() - prefix.size() - suffix.size());
    // A label is a few capitals; anything else is no such line, such as a whole key pasted
    // onto one line, which would otherwise be quoted as its "label" in the error text.
    if (label.size() > 40)
        return {};
    for (const char c : label) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return {};
    }
    return label;
}

// Decides by the cipher name, the first field after the magic: a four-byte big-endian length, then
// the name, which is "none" for a key without a pass phrase. A damaged block gives false, so that
// the user is told the key is unreadable instead of being asked for a pass phrase.
bool openSshKeyEncrypted(const QByteArray &block)
{
    QByteArray body;
    for (const QByteArray &line : block.split('\n')) {
        if (!line.startsWith("-----"))
            body += line.trimmed();
    }
    const QByteArray raw = QByteArray::fromBase64(body);
    // The explicit length of 15 keeps the terminating zero byte, which is part of the magic.
    static const QByteArray magic("openssh-key-v1\0", 15);
    if (!raw.startsWith(magic) || raw.size() < magic.size() + 4)
        return false;
    const quint32 nameLength = qFromBigEndian<quint32>(raw.constData() + magic.size());
    // The check above guarantees that this subtraction does not go below zero.
    if (nameLength > quint32(raw.size() - magic.size() - 4))
        return false;
    return raw.mid(magic.size() + 4, nameLength) != "none";
}

// libssh asks here when a key needs a pass phrase that was not handed to it directly;
// answering with an error keeps OpenSSL from prompting on the console.
int passphraseCallback(const char *, char *buffer, size_t length, int, int, void *userdata)
{
    const auto *passphrase = static_cast<const QByteArray *>(userdata);
    // The pass phrase must leave room for the closing zero: a buffer of 16 bytes takes at most 15.
    if (!passphrase || passphrase->isEmpty() || size_t(passphrase->size()) >= length)
        return -1;
    std::memcpy(buffer, passphrase->constData(), size_t(passphrase->size()));
    buffer[passphrase->size()] = '\0';
    return 0;
}

} // namespace

void KeyDeleter::operator()(ssh_key_struct *key) const
{
    ssh_key_free(key);
}

// An empty label means that the loop is between blocks, where only blank lines and a BEGIN line
// are accepted. Inside a block, lines are gathered until the END line.
Result<QList<QByteArray>> splitPem(const QString &text)
{
    QByteArray normalised = text.toUtf8();
    // Pairs go first; replacing single carriage returns before them would turn each line end into
    // two.
    normalised.replace("\r\n", "\n");
    normalised.replace('\r', '\n');

    QList<QByteArray> blocks;
    QByteArray current;
    QByteArray label;
    for (const QByteArray &rawLine : normalised.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (label.isEmpty()) {
            if (line.isEmpty())
                continue;
            label = beginLabel(line);
            if (label.isEmpty())
                return keyError(QStringLiteral("The key text is not a PEM private key"));
            if (label != OpenSshLabel && label != RsaLabel) {
                return keyError(QStringLiteral("Unsupported private key format (%1); use an "
                                               "OpenSSH or PKCS#1 RSA key")
                                    .arg(QString::fromLatin1(label)));
            }
            current = line + '\n';
            continue;
        }
        current += line + '\n';
        if (line.startsWith("-----END ")) {
            // The END label must match the opening one, so an RSA block closed by an OPENSSH line
            // is refused.
            if (line != QByteArray("-----END " + label + "-----"))
                return keyError(QStringLiteral("The private key's PEM block is not closed"));
            // DEK-Info names the cipher and its initial vector, without which the block cannot be
            // decrypted.
            if (label == RsaLabel && current.contains("Proc-Type: 4,ENCRYPTED")
                && !current.contains("DEK-Info:")) {
                return keyError(QStringLiteral("The encrypted RSA key has no DEK-Info header"));
            }
            blocks.append(current);
            current.clear();
            label.clear();
        }
    }
    // A label that is still set means the text ended inside a block.
    if (!label.isEmpty())
        return keyError(QStringLiteral("The private key's PEM block is not closed"));
    if (blocks.isEmpty())
        return keyError(QStringLiteral("The key text holds no private key"));
    return blocks;
}

bool isEncrypted(const QByteArray &block)
{
    if (block.startsWith(QByteArray("-----BEGIN " + RsaLabel)))
        return block.contains("Proc-Type: 4,ENCRYPTED");
    return openSshKeyEncrypted(block);
}

Result<KeyHandle> import(const QByteArray &block, const std::optional<QString> &passphrase)
{
    QByteArray secret = passphrase ? passphrase->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    // Without a pass phrase libssh gets null and turns to the callback if the key needs one; the
    // callback finds the secret empty and refuses.
    const int rc = ssh_pki_import_privkey_base64(block.constData(),
                                                 passphrase ? secret.constData() : nullptr,
                                                 passphraseCallback, &secret, &key);
    // Wiped before the result is looked at, so that success and failure both leave no copy in this
    // buffer.
    secret.fill('\0');
    if (rc != SSH_OK || !key) {
        if (isEncrypted(block)) {
            return keyError(passphrase ? QStringLiteral("Wrong pass phrase for the private key")
                                       : QStringLiteral("The private key needs a pass phrase"));
        }
        return keyError(QStringLiteral("The private key cannot be read"));
    }
    return KeyHandle(key);
}

Result<std::vector<KeyHandle>> importAll(const QList<SshKeySource> &keys)
{
    // All or nothing: when one block fails, the handles gathered so far are dropped with the
    // vector. Blocks from one source share its pass phrase.
    std::vector<KeyHandle> handles;
    for (const SshKeySource &source : keys) {
        auto blocks = splitPem(source.pem);
        if (!blocks)
            return blocks.error();
        for (const QByteArray &block : blocks.value()) {
            auto key = import(block, source.passphrase);
            if (!key)
                return key.error();
            handles.push_back(std::move(key).value());
        }
    }
    return handles;
}

} // namespace tavrix::SshPrivateKey
