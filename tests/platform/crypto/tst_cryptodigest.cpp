#include "platform/crypto/Digest.h"

#include <QTest>

using namespace tavrix;
using namespace tavrix::crypto;

class TestCryptoDigest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sha256Vectors_data();
    void sha256Vectors();
    void pbkdf2Vectors_data();
    void pbkdf2Vectors();
    void pbkdf2RefusesEmptyWork_data();
    void pbkdf2RefusesEmptyWork();
};

// FIPS 180-2 examples plus the digest of nothing.
void TestCryptoDigest::sha256Vectors_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");

    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("448 bits")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("million a") << QByteArray(1'000'000, 'a')
                               << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void TestCryptoDigest::sha256Vectors()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QCOMPARE(sha256(message).toHex(), digest);
}

// RFC 7914 section 11, and the PBKDF2-HMAC-SHA256 set in the style of RFC 6070 that
// most libraries test against (long inputs, embedded zero bytes, a key longer than one
// block).
void TestCryptoDigest::pbkdf2Vectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("rfc7914 passwd c=1")
        << QByteArray("passwd") << QByteArray("salt") << 1
        << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    QTest::newRow("rfc7914 Password c=80000")
        << QByteArray("Password") << QByteArray("NaCl") << 80000
        << QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                      "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << 1
                         << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("c=2") << QByteArray("password") << QByteArray("salt") << 2
                         << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("c=4096") << QByteArray("password") << QByteArray("salt") << 4096
                            << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    QTest::newRow("long inputs, 40 bytes")
        << QByteArray("passwordPASSWORDpassword")
        << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
        << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    QTest::newRow("zero bytes, 16 bytes")
        << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096
        << QByteArray("89b69d0516f829893c696226650a8687");
}

void TestCryptoDigest::pbkdf2Vectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, key);

    const Result<QByteArray> derived = pbkdf2HmacSha256(password, salt, iterations, int(key.size() / 2));
    QVERIFY2(derived.ok(), qPrintable(derived.ok() ? QString() : derived.error().message));
    QCOMPARE(derived->toHex(), key);
}

void TestCryptoDigest::pbkdf2RefusesEmptyWork_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("length");

    QTest::newRow("no iterations") << 0 << 32;
    QTest::newRow("negative iterations") << -5 << 32;
    QTest::newRow("no key bytes") << 1 << 0;
}

void TestCryptoDigest::pbkdf2RefusesEmptyWork()
{
    QFETCH(int, iterations);
    QFETCH(int, length);

    const Result<QByteArray> derived = pbkdf2HmacSha256("pw", "salt", iterations, length);
    QVERIFY(!derived.ok());
    QCOMPARE(derived.error().kind, Error::Kind::Usage);
}

QTEST_GUILESS_MAIN(TestCryptoDigest)
#include "tst_cryptodigest.moc"
