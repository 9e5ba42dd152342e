/*
 * Generates key files with ssh-keygen on demand and hands back their text. Both public readers go
 * through path(), which returns the file of a kind if it already exists and otherwise runs the
 * tool once to make it. A failure there leaves a reason in m_error and travels on as an empty
 * path, then as an empty text.
 */
#include "support/TestKeys.h"

#include <QFile>
#include <QProcess>

namespace tavrix::test {

namespace {

// Each kind needs a name of its own, since path() takes an existing file of that name as the
// finished key.
QString fileName(TestKeys::Kind kind)
{
    switch (kind) {
    case TestKeys::Kind::Ed25519Plain: return QStringLiteral("ed25519_plain");
    case TestKeys::Kind::Ed25519Encrypted: return QStringLiteral("ed25519_encrypted");
    case TestKeys::Kind::RsaPkcs1Plain: return QStringLiteral("rsa_pkcs1_plain");
    case TestKeys::Kind::RsaPkcs1Encrypted: return QStringLiteral("rsa_pkcs1_encrypted");
    case TestKeys::Kind::Pkcs8Plain: return QStringLiteral("pkcs8_plain");
    case TestKeys::Kind::Pkcs8Encrypted: return QStringLiteral("pkcs8_encrypted");
    }
    return {};
}

QString readText(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString TestKeys::path(Kind kind)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the keys");
        return {};
    }
    const QString path = m_dir.filePath(fileName(kind));
    if (QFile::exists(path))
        return path;
    const QString keygen = QStringLiteral("/usr/bin/ssh-keygen");
    if (!QFile::exists(keygen)) {
        m_error = QStringLiteral("ssh-keygen is not installed");
        return {};
    }
    // These options, with -N and -f below, answer what ssh-keygen would otherwise ask on a
    // terminal, so it runs unattended.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-C"), QStringLiteral("tavrix-test")};
    const bool encrypted = kind == Kind::Ed25519Encrypted || kind == Kind::RsaPkcs1Encrypted
                        || kind == Kind::Pkcs8Encrypted;
    switch (kind) {
    case Kind::Ed25519Plain:
    case Kind::Ed25519Encrypted:
        arguments << QStringLiteral("-t") << QStringLiteral("ed25519");
        break;
    case Kind::RsaPkcs1Plain:
    case Kind::RsaPkcs1Encrypted:
        // Without -m, current ssh-keygen writes RSA keys in OpenSSH's own format too.
        arguments << QStringLiteral("-t") << QStringLiteral("rsa") << QStringLiteral("-b") << QStringLiteral("2048")
                  << QStringLiteral("-m") << QStringLiteral("PEM");
        break;
    case Kind::Pkcs8Plain:
    case Kind::Pkcs8Encrypted:
        arguments << QStringLiteral("-t") << QStringLiteral("rsa") << QStringLiteral("-b") << QStringLiteral("2048")
                  << QStringLiteral("-m") << QStringLiteral("PKCS8");
        break;
    }
    arguments << QStringLiteral("-N") << (encrypted ? passPhrase() : QString()) << QStringLiteral("-f") << path;
    QProcess process;
    process.start(keygen, arguments);
    // A start that fails also ends here, as does a run longer than 60 seconds.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return path;
}

QString TestKeys::text(Kind kind)
{
    return readText(path(kind));
}

QString TestKeys::publicText(Kind kind)
{
    const QString key = path(kind);
    // Without this check a failed key would turn into the relative path ".pub".
    return key.isEmpty() ? QString() : readText(key + QStringLiteral(".pub"));
}

} // namespace tavrix::test
