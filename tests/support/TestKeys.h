#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tavrix::test {

// Private keys as a user pastes them, made by ssh-keygen in a folder of this object's own
// on first use. Without ssh-keygen the texts are empty and errorString() says why; a test
// then skips.
class TestKeys {
public:
    enum class Kind {
        Ed25519Plain,      // OpenSSH format, no pass phrase
        Ed25519Encrypted,  // OpenSSH format, encrypted with passPhrase()
        RsaPkcs1Plain,     // "RSA PRIVATE KEY"
        RsaPkcs1Encrypted, // "RSA PRIVATE KEY" with DEK-Info, encrypted with passPhrase()
        Pkcs8Plain,        // "PRIVATE KEY"
        Pkcs8Encrypted,    // "ENCRYPTED PRIVATE KEY"
    };

    static QString passPhrase() { return QStringLiteral("paste phrase 7"); }

    QString text(Kind kind);
    QString publicText(Kind kind);
    QString errorString() const { return m_error; }

private:
    QString path(Kind kind);

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace tavrix::test
