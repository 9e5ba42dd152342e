#include "core/common/util/SyncCipher.h"
#include "core/common/util/Toast.h"
#include "platform/crypto/Base64.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace tavrix;

namespace {

// Enough rounds to exercise the derivation, few enough for hundreds of calls.
constexpr int TestIterations = 1000;

const QString Password = QStringLiteral("同步密码");

// Made by an independent PBKDF2 and AES-GCM implementation: password "同步密码🔑", salt
// 00..0f, nonce 10..1b, 600,000 rounds. Pins the layout, the UTF-8 password and the count.
const QString FixedSnapshot = QStringLiteral(
    "TVX2AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaG6H2x5fw/R/j1/9UWcjGm0CNMklRRc82+pemKGDD0mpE/3AQ"
    "07vuxpSHWGqagr9ocvvprO2Pfw==");

// Runs the UI thread's event loop until the task ends; the task's value need not have a
// default.
template<typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    QEventLoop loop;
    auto waiter = [&]() -> QCoro::Task<> {
        value.emplace(co_await std::move(task));
        loop.quit();
    };
    waiter();
    if (!value)
        loop.exec();
    return std::move(*value);
}

QString encrypt(const QString &plain, const QString &password = Password)
{
    Result<QString> sealed = run(SyncCipher::encryption(password, plain, TestIterations));
    if (!sealed)
        qFatal("encryption failed: %s", qPrintable(sealed.error().message));
    return sealed.value();
}

QByteArray payloadOf(const QString &content)
{
    return crypto::decodeBase64Strict(QStringView(content).sliced(4)).value_or(QByteArray());
}

QString withPayload(const QByteArray &payload)
{
    return SyncCipher::SnapshotPrefix + QString::fromLatin1(payload.toBase64());
}

} // namespace

class TestSyncCipher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void twoEncryptionsDiffer();
    void decodesWhatAnotherImplementationMade();
    void failureGivesEmptyTextAndOneToast_data();
    void failureGivesEmptyTextAndOneToast();
    void anyChangedByteFails();
    void uiThreadKeepsTickingDuringDerivation();

private:
    // Decodes and checks the one warning toast a failure must give.
    void expectFailure(const QString &content, const QString &password, int iterations,
                       const QString &what);
};

void TestSyncCipher::initTestCase()
{
    // Hundreds of deliberate failures below; their console lines are noise here.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrix.sync.debug=false"));
}

void TestSyncCipher::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("password");

    QTest::newRow("chinese") << QStringLiteral("生产服务器，测试服务器，跳板机") << Password;
    QTest::newRow("snapshot json")
        << QStringLiteral(R"({"hosts":[{"id":"1","name":"数据库","ipAddress":"10.0.0.5"}],"notes":[]})")
        << Password;
    QTest::newRow("outside the BMP") << QStringLiteral("🔐 备份 𠀀") << QStringLiteral("密码🔑");
    QTest::newRow("exactly one AES block") << QStringLiteral("0123456789abcdef") << Password;
    QTest::newRow("one-character password") << QStringLiteral("主机") << QStringLiteral("x");
    QTest::newRow("large") << QString(200'000, u'数') << Password;
}

void TestSyncCipher::roundTrip()
{
    QFETCH(QString, plain);
    QFETCH(QString, password);
    QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);

    const QString content = encrypt(plain, password);
    QVERIFY(content.startsWith(SyncCipher::SnapshotPrefix));
    QCOMPARE(payloadOf(content).size(), 16 + 12 + plain.toUtf8().size() + 16);
    QVERIFY(!content.contains(plain));

    QCOMPARE(run(SyncCipher::decode(password, content, TestIterations)), plain);
    QCOMPARE(toasts.count(), 0);
}

void TestSyncCipher::twoEncryptionsDiffer()
{
    const QString plain = QStringLiteral("同一份快照");
    const QByteArray first = payloadOf(encrypt(plain));
    const QByteArray second = payloadOf(encrypt(plain));
    QVERIFY(first != second);
    QVERIFY2(first.first(16) != second.first(16), "salt repeated");
    QVERIFY2(first.sliced(16, 12) != second.sliced(16, 12), "nonce repeated");
}

void TestSyncCipher::decodesWhatAnotherImplementationMade()
{
    QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
    QCOMPARE(run(SyncCipher::decode(QStringLiteral("同步密码🔑"), FixedSnapshot)),
             QStringLiteral(R"({"hosts":[{"name":"生产服务器"}]})"));
    QCOMPARE(toasts.count(), 0);
}

void TestSyncCipher::failureGivesEmptyTextAndOneToast_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("password");

    const QString good = encrypt(QStringLiteral("快照内容"));
    const QByteArray payload = payloadOf(good);

    QTest::newRow("wrong password") << good << QStringLiteral("错误的密码");
    QTest::newRow("password differing in case")
        << encrypt(QStringLiteral("x"), QStringLiteral("Secret")) << QStringLiteral("secret");
    QTest::newRow("empty text") << QString() << Password;
    QTest::newRow("prefix only") << QString(SyncCipher::SnapshotPrefix) << Password;
    QTest::newRow("not Base64") << QStringLiteral("TVX2这不是Base64!!") << Password;
    QTest::newRow("no prefix") << good.sliced(4) << Password;
    QTest::newRow("lower-case prefix") << QStringLiteral("tvx2") + good.sliced(4) << Password;
    QTest::newRow("old unversioned Base64") << QString::fromLatin1(QByteArray(48, 'c').toBase64())
                                            << Password;
    QTest::newRow("line break inside") << good.left(20) + QLatin1Char('\n') + good.sliced(20)
                                       << Password;
    QTest::newRow("trailing newline") << good + QLatin1Char('\n') << Password;
    QTest::newRow("truncated text") << good.chopped(4) << Password;
    QTest::newRow("shorter than salt, nonce and tag") << withPayload(payload.first(43)) << Password;
    QTest::newRow("salt, nonce and tag only") << withPayload(payload.first(16 + 12) + payload.last(16))
                                              << Password;
    QTest::newRow("last byte dropped") << withPayload(payload.chopped(1)) << Password;
    QTest::newRow("byte appended") << withPayload(payload + '\0') << Password;
}

void TestSyncCipher::failureGivesEmptyTextAndOneToast()
{
    QFETCH(QString, content);
    QFETCH(QString, password);
    expectFailure(content, password, TestIterations, QString::fromLatin1(QTest::currentDataTag()));
}

// Every byte of salt, nonce, ciphertext and tag, and every character of the text
// (the prefix and the Base64 padding included).
void TestSyncCipher::anyChangedByteFails()
{
    const QString good = encrypt(QStringLiteral("主机：生产"));
    const QByteArray payload = payloadOf(good);

    for (qsizetype i = 0; i < payload.size(); ++i) {
        QByteArray altered = payload;
        altered[i] = char(altered[i] ^ 0x80);
        expectFailure(withPayload(altered), Password, TestIterations,
                      QStringLiteral("payload byte %1").arg(i));
        if (QTest::currentTestFailed())
            return;
    }
    for (qsizetype i = 0; i < good.size(); ++i) {
        QString altered = good;
        altered[i] = QChar(char16_t(altered[i].unicode() ^ 0x01));
        expectFailure(altered, Password, TestIterations, QStringLiteral("character %1").arg(i));
        if (QTest::currentTestFailed())
            return;
    }
}

// With the real round count the derivation takes a noticeable time; a 20 ms timer on the
// UI thread must keep firing all along. Done on the UI thread, it would not fire once
// before the call returned.
void TestSyncCipher::uiThreadKeepsTickingDuringDerivation()
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();

    const QString plain = QStringLiteral("{\"hosts\":[]}");
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<Result<QString>> sealing = SyncCipher::encryption(Password, plain);
    const int ticksBeforeAwait = ticks;
    const Result<QString> sealed = run(std::move(sealing));
    QVERIFY(sealed.ok());
    QCOMPARE(ticksBeforeAwait, 0);
    const int sealTicks = ticks;
    const qint64 sealMs = clock.restart();
    QVERIFY2(sealTicks >= 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(sealTicks).arg(sealMs)));

    ticks = 0;
    QCoro::Task<QString> opening = SyncCipher::decode(Password, sealed.value());
    QCOMPARE(ticks, 0);
    QCOMPARE(run(std::move(opening)), plain);
    const qint64 openMs = clock.elapsed();
    QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(openMs)));
    qInfo("derivation with 600,000 rounds: encrypt %lld ms, decode %lld ms", sealMs, openMs);
}

void TestSyncCipher::expectFailure(const QString &content, const QString &password,
                                   int iterations, const QString &what)
{
    QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
    const QString plain = run(SyncCipher::decode(password, content, iterations));
    QVERIFY2(plain.isEmpty(), qPrintable(what));
    QVERIFY2(toasts.count() == 1, qPrintable(QStringLiteral("%1: %2 toasts").arg(what).arg(toasts.count())));
    const QList<QVariant> toast = toasts.first();
    QCOMPARE(toast.at(0).toString(), QStringLiteral("同步失败"));
    QCOMPARE(toast.at(1).toString(), QStringLiteral("信息解密失败，请检查同步密码是否正确"));
    QCOMPARE(toast.at(2).value<ToastKind>(), ToastKind::Warning);
    QCOMPARE(toast.at(3).toInt(), DefaultToastMs);
}

QTEST_GUILESS_MAIN(TestSyncCipher)
#include "tst_synccipher.moc"
