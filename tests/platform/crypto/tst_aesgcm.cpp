#include "platform/crypto/AesGcm.h"

#include <QTest>

using namespace tavrix;
using namespace tavrix::crypto;

namespace {

// Test cases 15 and 16 of McGrew and Viega, "The Galois/Counter Mode of Operation".
const QByteArray CaseKey = QByteArray::fromHex(
    "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const QByteArray CaseNonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
const QByteArray CasePlain = QByteArray::fromHex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
const QByteArray CaseCipher = QByteArray::fromHex(
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
const QByteArray CaseAad = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");

QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

} // namespace

class TestAesGcm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void specVectors_data();
    void specVectors();
    void anyChangedByteFailsAuthentication();
    void wrongSizesAreRefused_data();
    void wrongSizesAreRefused();
    void sealedMessagesOpenAndNeverRepeat();
    void openRefusesShortOrAlteredInput();
};

void TestAesGcm::specVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("tag");

    const QByteArray zeroKey(32, '\0');
    const QByteArray zeroNonce(12, '\0');
    QTest::newRow("case 13: nothing") << zeroKey << zeroNonce << QByteArray() << QByteArray()
                                      << QByteArray()
                                      << QByteArray::fromHex("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::newRow("case 14: one zero block")
        << zeroKey << zeroNonce << QByteArray(16, '\0') << QByteArray()
        << QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18")
        << QByteArray::fromHex("d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 15: four blocks")
        << CaseKey << CaseNonce << CasePlain << QByteArray() << CaseCipher
        << QByteArray::fromHex("b094dac5d93471bdec1a502270e3cc6c");
    QTest::newRow("case 16: partial block and aad")
        << CaseKey << CaseNonce << CasePlain.first(60) << CaseAad << CaseCipher.first(60)
        << QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b");
}

void TestAesGcm::specVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, tag);

    const Result<QByteArray> sealed = aesGcmEncrypt(key, nonce, plain, aad);
    QVERIFY(sealed.ok());
    const QByteArray cipherAndTag = cipher + tag;
    QCOMPARE(sealed->toHex(), cipherAndTag.toHex());

    const Result<QByteArray> opened = aesGcmDecrypt(key, nonce, cipherAndTag, aad);
    QVERIFY(opened.ok());
    QCOMPARE(opened->toHex(), plain.toHex());
}

void TestAesGcm::anyChangedByteFailsAuthentication()
{
    const QByteArray cipherAndTag = CaseCipher.first(60) + QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b");
    QVERIFY(aesGcmDecrypt(CaseKey, CaseNonce, cipherAndTag, CaseAad).ok());

    auto refused = [](const Result<QByteArray> &result) {
        return !result.ok() && result.error().kind == Error::Kind::Decode;
    };
    for (qsizetype i = 0; i < cipherAndTag.size(); ++i)
        QVERIFY2(refused(aesGcmDecrypt(CaseKey, CaseNonce, flipped(cipherAndTag, i), CaseAad)),
                 qPrintable(QStringLiteral("ciphertext byte %1").arg(i)));
    for (qsizetype i = 0; i < CaseAad.size(); ++i)
        QVERIFY2(refused(aesGcmDecrypt(CaseKey, CaseNonce, cipherAndTag, flipped(CaseAad, i))),
                 qPrintable(QStringLiteral("aad byte %1").arg(i)));
    for (qsizetype i = 0; i < CaseNonce.size(); ++i)
        QVERIFY2(refused(aesGcmDecrypt(CaseKey, flipped(CaseNonce, i), cipherAndTag, CaseAad)),
                 qPrintable(QStringLiteral("nonce byte %1").arg(i)));
    QVERIFY(refused(aesGcmDecrypt(flipped(CaseKey, 31), CaseNonce, cipherAndTag, CaseAad)));
    QVERIFY(refused(aesGcmDecrypt(CaseKey, CaseNonce, cipherAndTag, QByteArray())));
    QVERIFY(refused(aesGcmDecrypt(CaseKey, CaseNonce, cipherAndTag.chopped(1), CaseAad)));
    QVERIFY(refused(aesGcmDecrypt(CaseKey, CaseNonce, cipherAndTag.last(15), CaseAad)));
}

void TestAesGcm::wrongSizesAreRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");

    QTest::newRow("16-byte key") << QByteArray(16, 'k') << QByteArray(12, 'n');
    QTest::newRow("33-byte key") << QByteArray(33, 'k') << QByteArray(12, 'n');
    QTest::newRow("no key") << QByteArray() << QByteArray(12, 'n');
    QTest::newRow("16-byte nonce") << QByteArray(32, 'k') << QByteArray(16, 'n');
    QTest::newRow("8-byte nonce") << QByteArray(32, 'k') << QByteArray(8, 'n');
}

void TestAesGcm::wrongSizesAreRefused()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);

    const Result<QByteArray> sealed = aesGcmEncrypt(key, nonce, "text");
    QVERIFY(!sealed.ok());
    QCOMPARE(sealed.error().kind, Error::Kind::Usage);
    const Result<QByteArray> opened = aesGcmDecrypt(key, nonce, QByteArray(32, 'c'));
    QVERIFY(!opened.ok());
    QCOMPARE(opened.error().kind, Error::Kind::Usage);
}

void TestAesGcm::sealedMessagesOpenAndNeverRepeat()
{
    const QByteArray key(32, 'k');
    const QByteArray plain = QStringLiteral("主机列表").toUtf8();

    const Result<QByteArray> first = sealAesGcm(key, plain);
    const Result<QByteArray> second = sealAesGcm(key, plain);
    QVERIFY(first.ok() && second.ok());
    QCOMPARE(first->size(), AesGcm::NonceSize + plain.size() + AesGcm::TagSize);
    QVERIFY(first->first(AesGcm::NonceSize) != second->first(AesGcm::NonceSize));

    const Result<QByteArray> opened = openAesGcm(key, first.value());
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plain);

    const Result<QByteArray> empty = sealAesGcm(key, QByteArray());
    QVERIFY(empty.ok());
    const Result<QByteArray> openedEmpty = openAesGcm(key, empty.value());
    QVERIFY(openedEmpty.ok());
    QVERIFY(openedEmpty->isEmpty());
}

void TestAesGcm::openRefusesShortOrAlteredInput()
{
    const QByteArray key(32, 'k');
    const Result<QByteArray> sealed = sealAesGcm(key, "secret");
    QVERIFY(sealed.ok());

    for (qsizetype length = 0; length < AesGcm::NonceSize + AesGcm::TagSize; ++length) {
        const Result<QByteArray> opened = openAesGcm(key, QByteArray(length, 'x'));
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error().kind, Error::Kind::Decode);
    }
    for (qsizetype i = 0; i < sealed->size(); ++i)
        QVERIFY2(!openAesGcm(key, flipped(sealed.value(), i)).ok(),
                 qPrintable(QStringLiteral("byte %1").arg(i)));
}

QTEST_GUILESS_MAIN(TestAesGcm)
#include "tst_aesgcm.moc"
