#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace tavrix::crypto;

class TestCryptoEncoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strictBase64_data();
    void strictBase64();
    void randomBytesAreFreshEachTime();
    void uuidV4HasVersionAndVariant();
};

void TestCryptoEncoding::strictBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << true << QByteArray();
    QTest::newRow("no padding") << QStringLiteral("QUJD") << true << QByteArray("ABC");
    QTest::newRow("one pad") << QStringLiteral("QUI=") << true << QByteArray("AB");
    QTest::newRow("two pads") << QStringLiteral("QQ==") << true << QByteArray("A");
    QTest::newRow("all alphabet") << QStringLiteral("+/+/") << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("missing padding") << QStringLiteral("QQ") << false << QByteArray();
    QTest::newRow("extra padding") << QStringLiteral("QQ===") << false << QByteArray();
    QTest::newRow("pad in the middle") << QStringLiteral("QQ==QUJD") << false << QByteArray();
    QTest::newRow("non-zero pad bits") << QStringLiteral("QR==") << false << QByteArray();
    QTest::newRow("non-zero pad bits, one pad") << QStringLiteral("QUJ=") << false << QByteArray();
    QTest::newRow("url alphabet") << QStringLiteral("-_-_") << false << QByteArray();
    QTest::newRow("line break") << QStringLiteral("QUJD\nQUJD") << false << QByteArray();
    QTest::newRow("trailing newline") << QStringLiteral("QUJD\n") << false << QByteArray();
    QTest::newRow("space") << QStringLiteral("QU JD") << false << QByteArray();
    QTest::newRow("stray character") << QStringLiteral("QU*D") << false << QByteArray();
    QTest::newRow("non-ASCII") << QStringLiteral("QUJ中") << false << QByteArray();
    QTest::newRow("Latin-1 letter") << QStringLiteral("QUJé") << false << QByteArray();
}

void TestCryptoEncoding::strictBase64()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);

    const std::optional<QByteArray> decoded = decodeBase64Strict(QStringView(text));
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(decoded.value(), bytes);
}

void TestCryptoEncoding::randomBytesAreFreshEachTime()
{
    QCOMPARE(randomBytes(0).size(), 0);
    QSet<QByteArray> seen;
    for (int i = 0; i < 100; ++i) {
        const QByteArray bytes = randomBytes(16);
        QCOMPARE(bytes.size(), 16);
        seen.insert(bytes);
    }
    QCOMPARE(seen.size(), 100);
}

void TestCryptoEncoding::uuidV4HasVersionAndVariant()
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = uuidV4();
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 200);
}

QTEST_GUILESS_MAIN(TestCryptoEncoding)
#include "tst_cryptoencoding.moc"
