// Runs inside a private D-Bus session with an unlocked GNOME keyring (see with-keyring):
// the real QtKeychain path of the master key.
#include "FakeKeyStore.h"
#include "core/model/HostModel.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/storage/BoxFileScan.h"
#include "core/storage/RecordStore.h"
#include "platform/crypto/SecretText.h"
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
    void cleanup() { MasterKey::instance().clear(); }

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

    // Hosts stored while the keychain answered; one start where it does not, with no key
    // file; a tab opened (which stores the host's last connection); then the keychain back.
    // Every password reads as stored, and no key was made while sealed values existed.
    void secretsSurviveAStartWithoutKeychain()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Tavrix"));
        const QString keyPath = dir.filePath(QStringLiteral("config/master.key"));
        AdapterRegistry registry;
        QVERIFY(registerRecordAdapters(registry).ok());
        const QList<std::pair<QString, QString>> hosts{{QStringLiteral("h1"), QStringLiteral("first pässword")},
                                                       {QStringLiteral("h2"), QStringLiteral("二号密码")}};
        KeyFileStore file(keyPath);
        auto start = [&](KeyStore &keychain) {
            const QStringList sealed = BoxFileScan::textsStartingWith(folder, QByteArray(crypto::SecretPrefix.latin1()), 16);
            return QCoro::waitFor(MasterKey::instance().init(keychain, file, sealed));
        };

        {
            KeychainKeyStore keychain(QStringLiteral("TavrixTest"), QStringLiteral("road-key"));
            QVERIFY(start(keychain).ok());
            QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
            RecordStore store(folder, registry);
            auto box = QCoro::waitFor(store.openBox<HostModel>(QStringLiteral("hosts")));
            QVERIFY(box.ok());
            for (const auto &[id, password] : hosts) {
                auto host = std::make_shared<HostModel>();
                host->id = id;
                host->ipAddress = QStringLiteral("127.0.0.1");
                host->password = password;
                QVERIFY(QCoro::waitFor(box.value().put(id, host)).ok());
            }
        }

        {
            // No keychain answers (a cancelled unlock, no session).
            FakeKeyStore silent(FakeKeyStore::Mode::Unavailable);
            QVERIFY(start(silent).ok());
            QVERIFY(MasterKey::instance().unavailable());
            QCOMPARE(MasterKey::instance().trouble(), MasterKey::Trouble::NoKeychain);
            RecordStore store(folder, registry);
            auto box = QCoro::waitFor(store.openBox<HostModel>(QStringLiteral("hosts")));
            QVERIFY2(box.ok(), box.ok() ? "" : qPrintable(box.error().message));
            auto host = box.value().get(QStringLiteral("h1"));
            QVERIFY(host);
            QCOMPARE(host->password.value_or(QStringLiteral("?")), QString());
            host->lastConnection = QDateTime::currentDateTime();
            QVERIFY(QCoro::waitFor(host->save()).ok());
            // A copy written back, as an edit form does, keeps it too.
            auto copy = std::make_shared<HostModel>(*box.value().get(QStringLiteral("h2")));
            copy->name = QStringLiteral("renamed");
            QVERIFY(QCoro::waitFor(box.value().put(QStringLiteral("h2"), copy)).ok());
        }
        QVERIFY(!QFile::exists(keyPath));

        {
            KeychainKeyStore keychain(QStringLiteral("TavrixTest"), QStringLiteral("road-key"));
            QVERIFY(start(keychain).ok());
            QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
            RecordStore store(folder, registry);
            auto box = QCoro::waitFor(store.openBox<HostModel>(QStringLiteral("hosts")));
            QVERIFY(box.ok());
            for (const auto &[id, password] : hosts)
                QCOMPARE(box.value().get(id)->password.value_or(QString()), password);
            QVERIFY(box.value().get(QStringLiteral("h1"))->lastConnection.has_value());
            QCOMPARE(box.value().get(QStringLiteral("h2"))->name, QStringLiteral("renamed"));
        }
        QVERIFY(!QFile::exists(keyPath));
    }
};

QTEST_GUILESS_MAIN(TestKeychainSession)
#include "keychain_session_test.moc"
