#include "platform/crypto/Random.h"
#include "platform/crypto/SecretText.h"

#include <QTest>

using namespace tavrix;
using namespace tavrix::crypto;

namespace {

const QByteArray FixedKey = [] {
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}();

// Sealed by an independent AES-GCM implementation under FixedKey with the nonce a0..ab:
// pins the layout (prefix, nonce first, tag last, UTF-8 text).
const QString FixedSealed = QStringLiteral("tvx-secret:1:oKGio6SlpqeoqaqrAqDHy9lx5xDkgidSJwqhrQNA5ehJRBh0hmGUZrCXyX8p");

} // namespace

class TestSecretText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void opensWhatAnotherImplementationSealed();
    void sealingTwiceGivesDifferentTexts();
    void prefixTellsSealedFromClear_data();
    void prefixTellsSealedFromClear();
    void refusesWhatDoesNotOpen_data();
    void refusesWhatDoesNotOpen();
    void anyChangedCharacterIsRefused();
    void keyMustBe32Bytes();
};

void TestSecretText::roundTrip_data()
{
    QTest::addColumn<QString>("plain");

    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("hunter2");
    QTest::newRow("chinese") << QStringLiteral("服务器的登录密码");
    QTest::newRow("outside the BMP") << QStringLiteral("密钥🔑𠀀");
    QTest::newRow("private key") << QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n")
                                        + QString(3000, u'A')
                                        + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
}

void TestSecretText::roundTrip()
{
    QFETCH(QString, plain);

    const QByteArray key = randomBytes(32);
    const Result<QString> sealed = encryptSecret(plain, key);
    QVERIFY(sealed.ok());
    QVERIFY(isEncryptedSecret(sealed.value()));
    if (!plain.isEmpty())
        QVERIFY(!sealed->contains(plain));

    const Result<QString> opened = decryptSecret(sealed.value(), key);
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plain);
}

void TestSecretText::opensWhatAnotherImplementationSealed()
{
    const Result<QString> opened = decryptSecret(FixedSealed, FixedKey);
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), QStringLiteral("主机密码 pass"));
}

void TestSecretText::sealingTwiceGivesDifferentTexts()
{
    const Result<QString> first = encryptSecret(QStringLiteral("same"), FixedKey);
    const Result<QString> second = encryptSecret(QStringLiteral("same"), FixedKey);
    QVERIFY(first.ok() && second.ok());
    QVERIFY(first.value() != second.value());
}

void TestSecretText::prefixTellsSealedFromClear_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("sealed");

    QTest::newRow("sealed") << FixedSealed << true;
    QTest::newRow("clear password") << QStringLiteral("hunter2") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("other version") << QStringLiteral("tvx-secret:2:AAAA") << false;
    QTest::newRow("upper case") << QStringLiteral("TVX-SECRET:1:AAAA") << false;
    QTest::newRow("prefix later in text") << QStringLiteral(" tvx-secret:1:AAAA") << false;
}

void TestSecretText::prefixTellsSealedFromClear()
{
    QFETCH(QString, stored);
    QFETCH(bool, sealed);
    QCOMPARE(isEncryptedSecret(stored), sealed);
}

void TestSecretText::refusesWhatDoesNotOpen_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("key");

    QByteArray otherKey = FixedKey;
    otherKey[0] = char(0x7f);
    QTest::newRow("wrong key") << FixedSealed << otherKey;
    QTest::newRow("clear value") << QStringLiteral("hunter2") << FixedKey;
    QTest::newRow("prefix only") << QString(SecretPrefix) << FixedKey;
    QTest::newRow("not Base64") << QStringLiteral("tvx-secret:1:这不是Base64") << FixedKey;
    QTest::newRow("line break") << FixedSealed + QLatin1Char('\n') << FixedKey;
    QTest::newRow("shorter than nonce and tag")
        << QString(SecretPrefix + QString::fromLatin1(QByteArray(27, 'x').toBase64()))
        << FixedKey;
    QTest::newRow("truncated") << FixedSealed.chopped(4) << FixedKey;
}

void TestSecretText::refusesWhatDoesNotOpen()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, key);

    const Result<QString> opened = decryptSecret(stored, key);
    QVERIFY(!opened.ok());
    QCOMPARE(opened.error().kind, Error::Kind::Decode);
    const QString secretPart = isEncryptedSecret(stored) ? stored.mid(SecretPrefix.size()) : stored;
    if (!secretPart.isEmpty())
        QVERIFY(!opened.error().message.contains(secretPart));
}

// Every character of the stored text, prefix included, is covered: a changed character
// either leaves the form or the Base64, or fails authentication.
void TestSecretText::anyChangedCharacterIsRefused()
{
    for (qsizetype i = 0; i < FixedSealed.size(); ++i) {
        for (const char16_t change : {u'\x01', u'\x20'}) {
            QString altered = FixedSealed;
            altered[i] = QChar(char16_t(altered[i].unicode() ^ change));
            QVERIFY2(!decryptSecret(altered, FixedKey).ok(),
                     qPrintable(QStringLiteral("character %1").arg(i)));
        }
    }
}

void TestSecretText::keyMustBe32Bytes()
{
    for (const int size : {0, 16, 31, 33}) {
        const QByteArray key(size, 'k');
        const Result<QString> sealed = encryptSecret(QStringLiteral("x"), key);
        QVERIFY(!sealed.ok());
        QCOMPARE(sealed.error().kind, Error::Kind::Usage);
        const Result<QString> opened = decryptSecret(FixedSealed, key);
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error().kind, Error::Kind::Usage);
    }
}

QTEST_GUILESS_MAIN(TestSecretText)
#include "tst_secrettext.moc"
