#include "core/logic/certificate/PrivateKeyCheck.h"
#include "platform/ssh/io/SshPrivateKey.h"
#include "support/TestKeys.h"

#include <QCoroTask>
#include <QTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

using KeyKind = TestKeys::Kind;

// The base64 lines of a PEM text, which no reason may quote.
QStringList keyBodyLines(const QString &key)
{
    QStringList lines;
    for (const QString &line : key.split(QLatin1Char('\n'))) {
        if (line.size() > 16 && !line.startsWith(QLatin1String("-----")) && !line.contains(QLatin1Char(':')))
            lines << line.trimmed();
    }
    return lines;
}

// The text with the second half of its base64 lines left out: still a key's shape, its
// first and last line in place, but no longer a key.
QString keyWithHalfItsBody(const QString &key)
{
    QStringList lines = key.trimmed().split(QLatin1Char('\n'));
    const qsizetype body = lines.size() - 2;
    lines.remove(1 + body / 2, body - body / 2);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

class TestPrivateKeyCheck : public QObject {
    Q_OBJECT

    TestKeys m_keys;

    QString key(KeyKind kind)
    {
        const QString text = m_keys.text(kind);
        if (text.isEmpty())
            qWarning("%s", qPrintable(m_keys.errorString()));
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (key(KeyKind::Ed25519Plain).isEmpty())
            QSKIP("no ssh-keygen to make the keys with");
    }

    void keysTheLogInReadsPass_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("phrase");
        QTest::newRow("OpenSSH, plain") << key(KeyKind::Ed25519Plain) << std::optional<QString>();
        QTest::newRow("OpenSSH, plain, an empty phrase") << key(KeyKind::Ed25519Plain) << std::optional<QString>(QString());
        QTest::newRow("OpenSSH, encrypted") << key(KeyKind::Ed25519Encrypted) << std::optional<QString>(TestKeys::passPhrase());
        QTest::newRow("OpenSSH, encrypted, phrase with spaces around")
            << key(KeyKind::Ed25519Encrypted) << std::optional<QString>(QStringLiteral("  ") + TestKeys::passPhrase() + QStringLiteral(" "));
        QTest::newRow("RSA, plain") << key(KeyKind::RsaPkcs1Plain) << std::optional<QString>();
        QTest::newRow("RSA, encrypted") << key(KeyKind::RsaPkcs1Encrypted) << std::optional<QString>(TestKeys::passPhrase());
        QTest::newRow("CR LF line ends") << QString(key(KeyKind::Ed25519Plain)).replace(QLatin1String("\n"), QLatin1String("\r\n"))
                                         << std::optional<QString>();
        QTest::newRow("blank lines around") << QStringLiteral("\n\n  ") + key(KeyKind::RsaPkcs1Plain) + QStringLiteral("\n\n")
                                            << std::optional<QString>();
        QTest::newRow("no line break at the end") << key(KeyKind::Ed25519Plain).trimmed() << std::optional<QString>();
    }

    void keysTheLogInReadsPass()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, phrase);
        QVERIFY(!PrivateKeyCheck::shapeProblem(text));
        const std::optional<QString> problem = QCoro::waitFor(PrivateKeyCheck::problemWith(text, phrase));
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    }

    void otherTextsAreRefusedWithTheReason_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("phrase");
        QTest::addColumn<QString>("reason");
        const QString lost = QStringLiteral("私钥的换行丢失了：请按密钥文件的原样粘贴，保留每一行的换行");
        QTest::newRow("empty") << QString() << std::optional<QString>() << QStringLiteral("请粘贴私钥内容");
        QTest::newRow("white space only") << QStringLiteral(" \n\t\n") << std::optional<QString>()
                                          << QStringLiteral("请粘贴私钥内容");
        QTest::newRow("OpenSSH on one line, spaces for breaks")
            << QString(key(KeyKind::Ed25519Plain)).replace(QLatin1Char('\n'), QLatin1Char(' ')) << std::optional<QString>() << lost;
        QTest::newRow("OpenSSH on one line, nothing for breaks")
            << QString(key(KeyKind::Ed25519Plain)).remove(QLatin1Char('\n')) << std::optional<QString>() << lost;
        QTest::newRow("RSA on one line")
            << QString(key(KeyKind::RsaPkcs1Encrypted)).replace(QLatin1Char('\n'), QLatin1Char(' '))
            << std::optional<QString>(TestKeys::passPhrase()) << lost;
        QTest::newRow("public key") << m_keys.publicText(KeyKind::Ed25519Plain) << std::optional<QString>()
                                    << QStringLiteral("这是公钥，请粘贴私钥：私钥文件以 -----BEGIN 开头，通常是不带 .pub 的那个文件");
        QTest::newRow("some other text") << QStringLiteral("hunter2") << std::optional<QString>()
                                         << QStringLiteral("私钥内容无法识别：应以 -----BEGIN OPENSSH PRIVATE KEY----- 或 "
                                                           "-----BEGIN RSA PRIVATE KEY----- 开头");
        QTest::newRow("PKCS#8, plain") << key(KeyKind::Pkcs8Plain) << std::optional<QString>()
                                       << QStringLiteral("不支持这种私钥（PRIVATE KEY），请使用 OpenSSH 格式或 RSA 格式的私钥；"
                                                         "可用 ssh-keygen -p -f 私钥文件 把它转成 OpenSSH 格式");
        QTest::newRow("PKCS#8, encrypted") << key(KeyKind::Pkcs8Encrypted) << std::optional<QString>(TestKeys::passPhrase())
                                           << QStringLiteral("不支持这种私钥（ENCRYPTED PRIVATE KEY），请使用 OpenSSH 格式或 RSA 格式的私钥；"
                                                             "可用 ssh-keygen -p -f 私钥文件 把它转成 OpenSSH 格式");
        const QString openSsh = key(KeyKind::Ed25519Plain);
        QTest::newRow("last line cut off") << openSsh.left(openSsh.indexOf(QLatin1String("-----END"))) << std::optional<QString>()
                                           << QStringLiteral("私钥内容不完整：缺少最后一行 -----END OPENSSH PRIVATE KEY-----");
        QTest::newRow("OpenSSH, corrupted") << keyWithHalfItsBody(openSsh) << std::optional<QString>()
                                            << QStringLiteral("私钥内容已损坏，无法读取");
        QTest::newRow("RSA, corrupted") << keyWithHalfItsBody(key(KeyKind::RsaPkcs1Plain)) << std::optional<QString>()
                                        << QStringLiteral("私钥内容已损坏，无法读取");
        QTest::newRow("OpenSSH, encrypted, no phrase") << key(KeyKind::Ed25519Encrypted) << std::optional<QString>()
                                                       << QStringLiteral("私钥已加密，请填写私钥密码");
        QTest::newRow("OpenSSH, encrypted, blank phrase") << key(KeyKind::Ed25519Encrypted) << std::optional<QString>(QStringLiteral("  "))
                                                          << QStringLiteral("私钥已加密，请填写私钥密码");
        QTest::newRow("OpenSSH, encrypted, wrong phrase") << key(KeyKind::Ed25519Encrypted) << std::optional<QString>(QStringLiteral("wrong"))
                                                          << QStringLiteral("私钥密码不正确");
        QTest::newRow("RSA, encrypted, no phrase") << key(KeyKind::RsaPkcs1Encrypted) << std::optional<QString>()
                                                   << QStringLiteral("私钥已加密，请填写私钥密码");
        QTest::newRow("RSA, encrypted, wrong phrase") << key(KeyKind::RsaPkcs1Encrypted) << std::optional<QString>(QStringLiteral("wrong"))
                                                      << QStringLiteral("私钥密码不正确");
    }

    void otherTextsAreRefusedWithTheReason()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, phrase);
        QFETCH(QString, reason);
        const std::optional<QString> problem = QCoro::waitFor(PrivateKeyCheck::problemWith(text, phrase));
        QVERIFY(problem);
        QCOMPARE(*problem, reason);
        for (const QString &line : keyBodyLines(text))
            QVERIFY2(!problem->contains(line.left(16)), "the reason quotes the key");
    }

    // What a connection says (and the terminal shows) of a key stored before this check
    // existed, such as one pasted onto one line, names the fault and never the key.
    void theLogInsErrorQuotesNoKey()
    {
        for (const KeyKind kind : {KeyKind::Ed25519Plain, KeyKind::RsaPkcs1Encrypted}) {
            const QString text = QString(key(kind)).replace(QLatin1Char('\n'), QLatin1Char(' '));
            const auto blocks = SshPrivateKey::splitPem(text);
            QVERIFY(!blocks);
            QCOMPARE(blocks.error().message, QStringLiteral("The key text is not a PEM private key"));
            for (const QString &line : keyBodyLines(key(kind)))
                QVERIFY(!blocks.error().message.contains(line.left(16)));
        }
    }
};

QTEST_GUILESS_MAIN(TestPrivateKeyCheck)
#include "tst_privatekeycheck.moc"
