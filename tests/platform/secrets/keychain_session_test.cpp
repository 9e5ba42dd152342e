// Runs inside a private D-Bus session with an unlocked GNOME keyring (see with-keyring):
// the real QtKeychain path of the master key.
#include "platform/secrets/KeyFileStore.h"
#include "platform/secrets/KeychainKeyStore.h"
#include "platform/secrets/MasterKey.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::secrets;

namespace {

template<typename T>
QByteArray failure(const Result<T> &r)
{
    return r.ok() ? QByteArray() : r.error().message.toUtf8();
}

} // namespace

class TestKeychainSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (qEnvironmentVariableIsSet("TAVRIX_NO_KEYRING"))
            QSKIP("no D-Bus session with an unlocked keyring");
    }

    void entryRoundTrip()
    {
        KeychainKeyStore store(QStringLiteral("TavrixTest"), QStringLiteral("round-trip"));
        const auto before = QCoro::waitFor(store.load());
        QVERIFY2(before.ok(), failure(before).constData());
        QVERIFY(!before.value().has_value());

        const QByteArray key = QByteArray::fromHex("00ff10203040506070809000aabbccddeeff00112233445566778899aabbccdd");
        const auto saved = QCoro::waitFor(store.save(key));
        QVERIFY2(saved.ok(), failure(saved).constData());
        const auto after = QCoro::waitFor(store.load());
        QVERIFY(after.ok());
        QCOMPARE(after.value().value_or(QByteArray()), key);
    }

    void masterKeyLivesInTheKeychain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("master.key"));
        KeychainKeyStore keychain(QStringLiteral("TavrixTest"), QStringLiteral("master-key"));
        KeyFileStore file(path);
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(keychain, file)).ok());
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
        const QByteArray first = MasterKey::instance().key().toByteArray();
        QVERIFY(!QFile::exists(path));

        // A second start reads the same key back.
        MasterKey::instance().clear();
        KeychainKeyStore again(QStringLiteral("TavrixTest"), QStringLiteral("master-key"));
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(again, file)).ok());
        QCOMPARE(MasterKey::instance().key().toByteArray(), first);
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
    }
};

QTEST_GUILESS_MAIN(TestKeychainSession)
#include "keychain_session_test.moc"
