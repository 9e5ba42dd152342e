/*
 * Drives the process-wide MasterKey through start-up with a FakeKeyStore in place of the keychain
 * and a real KeyFileStore, and checks which key it takes, from which place, and what is left
 * behind. Qt Test calls init() before and cleanup() after each test function and data row, so
 * every run starts with a new temporary folder, no recorded warnings and a cleared singleton. A
 * typical test prepares both stores, waits for the MasterKey coroutine, then compares source, key
 * bytes, file contents and save count. Later tests also pass values sealed under a known key,
 * which decide whether a key may be made and which of two is used.
 */
#include "FakeKeyStore.h"
#include "platform/crypto/SecretText.h"
#include "platform/secrets/KeyFileStore.h"
#include "platform/secrets/MasterKey.h"
#include "platform/secrets/SecretProtection.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tavrix;
using namespace tavrix::secrets;

namespace {

// Filled by recordWarnings and emptied before each test. It sits at file scope because a Qt
// message handler is a plain function and cannot carry state of its own.
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

// Records warnings of one category, then forwards every message, recorded or not, so the normal
// test log stays complete.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The null test comes first, so a message without a category is not compared. The view
    // compares the text of the category, not the pointers.
    if (type == QtWarningMsg && context.category && QByteArrayView(context.category) == "tavrix.secrets")
        g_warnings.append(message);
    g_previous(type, context, message);
}

// Gives 0 when stat fails, so a missing file shows up as a failed comparison with the expected
// mode.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600. Setuid,
    // setgid and sticky bits are kept, so an unexpected one also fails the comparison.
    return st.st_mode & 07777;
}

// A file that cannot be opened and an empty file both give an empty array, so tests that need a
// file to be absent ask QFile::exists instead.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestMasterKey : public QObject {
    Q_OBJECT

private:
    // Optional so that each test can have its own folder: emplace() makes a new one, and reset()
    // destroys the object, which removes the folder with its contents.
    std::optional<QTemporaryDir> m_dir;

    // Valid only between init() and cleanup(), while m_dir holds a folder. The two parent folders
    // do not exist at first; tests that write the file by hand must create them.
    QString keyPath() const { return m_dir->filePath(QStringLiteral("config/Tavrix/master.key")); }

    // Blocks until the coroutine has finished and returns its result. It passes no sealed values;
    // tests that need them call MasterKey directly. Being no slot, this overload is not taken by
    // Qt Test for the per-test init().
    static Result<void> init(KeyStore &keychain, KeyStore &file)
    {
        return QCoro::waitFor(MasterKey::instance().init(keychain, file));
    }

private Q_SLOTS:
    void initTestCase() { g_previous = qInstallMessageHandler(recordWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        g_warnings.clear();
        // The singleton outlives each test, so a key left from the one before would otherwise make
        // isReady() true here.
        MasterKey::instance().clear();
    }

    // Qt Test runs this after a failed test too, so neither a key nor a folder is carried into the
    // next one.
    void cleanup()
    {
        MasterKey::instance().clear();
        m_dir.reset();
    }

    void unavailableKeychainUsesAnOwnerOnlyKeyFileWithOneWarning()
    {
        FakeKeyStore keychain(FakeKeyStore::Mode::Unavailable);
        KeyFileStore file(keyPath());
        const Result<void> ready = init(keychain, file);
        QVERIFY2(ready.ok(), qPrintable(ready.error().message));

        const MasterKey &master = MasterKey::instance();
        QVERIFY(master.isReady());
        QCOMPARE(master.source(), MasterKey::Source::KeyFile);
        QCOMPARE(master.key().size(), MasterKey::KeySize);
        QCOMPARE(modeOf(keyPath()), mode_t(0600));
        // The folder is checked as well as the file: it must be closed to group and others.
        QCOMPARE(modeOf(QFileInfo(keyPath()).absolutePath()), mode_t(0700));
        QCOMPARE(readAll(keyPath()), master.key().toByteArray());
        QVERIFY(!QFile::exists(keyPath() + QStringLiteral(".new")));
        QCOMPARE(g_warnings.size(), 1);
        // The warning must tell the user where the key lies, but must not show the key itself,
        // here looked for in its hex form.
        QVERIFY(g_warnings.first().contains(keyPath()));
        const QByteArray hex = master.key().toByteArray().toHex();
        QVERIFY(!g_warnings.first().contains(QString::fromLatin1(hex)));

        // The next run finds the same key in the file.
        const QByteArray first = master.key().toByteArray();
        // Cleared so that the count below is for the second start alone: a start on the key file
        // warns each time, not just when the file is made.
        g_warnings.clear();
        QVERIFY(init(keychain, file).ok());
        QCOMPARE(master.key().toByteArray(), first);
        QCOMPARE(g_warnings.size(), 1);
    }

    void keychainKeyIsUsedAndNoFileIsMade()
    {
        const QByteArray key(MasterKey::KeySize, '\x5a');
        FakeKeyStore keychain(FakeKeyStore::Mode::Holds, key);
        KeyFileStore file(keyPath());
        QVERIFY(init(keychain, file).ok());
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
        QCOMPARE(MasterKey::instance().key().toByteArray(), key);
        QVERIFY(!QFile::exists(keyPath()));
        QVERIFY(g_warnings.isEmpty());
    }

    // The fake store made without arguments accepts a save. The new key must reach it exactly
    // once, and the bytes it holds must be the ones in use, or the next start could not open what
    // this one seals.
    void emptyKeychainGetsANewKey()
    {
        FakeKeyStore keychain;
        KeyFileStore file(keyPath());
        QVERIFY(init(keychain, file).ok());
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
        QCOMPARE(keychain.saves, 1);
        // With nothing held, value_or gives an empty array, so the comparison fails instead of
        // reading an empty optional.
        QCOMPARE(keychain.held().value_or(QByteArray()), MasterKey::instance().key().toByteArray());
        QVERIFY(!QFile::exists(keyPath()));
        QVERIFY(g_warnings.isEmpty());
    }

    // The first start has no keychain and writes the file; the second has a working but empty one.
    // The key must stay the filed one, since a new key could not open values sealed earlier. It is
    // not copied to the keychain either: saves stays 0.
    void keyFileOfAnEarlierRunWinsOverAnEmptyKeychain()
    {
        FakeKeyStore unavailable(FakeKeyStore::Mode::Unavailable);
        KeyFileStore file(keyPath());
        QVERIFY(init(unavailable, file).ok());
        const QByteArray filed = MasterKey::instance().key().toByteArray();

        FakeKeyStore keychain;
        QVERIFY(init(keychain, file).ok());
        QCOMPARE(MasterKey::instance().key().toByteArray(), filed);
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::KeyFile);
        QCOMPARE(keychain.saves, 0);
    }

    // The keychain answers but does not take the new key. The key must then be on disk, or it
    // would be lost at exit.
    void keychainThatRefusesTheKeyFallsBackToTheFile()
    {
        FakeKeyStore keychain(FakeKeyStore::Mode::RefusesSave);
        KeyFileStore file(keyPath());
        QVERIFY(init(keychain, file).ok());
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::KeyFile);
        QCOMPARE(readAll(keyPath()), MasterKey::instance().key().toByteArray());
        QCOMPARE(g_warnings.size(), 1);
    }

    void damagedKeyFailsAndLeavesNoKey_data()
    {
        QTest::addColumn<bool>("inKeychain");
        QTest::newRow("keychain") << true;
        QTest::newRow("key file") << false;
    }

    void damagedKeyFailsAndLeavesNoKey()
    {
        QFETCH(bool, inKeychain);
        // Both rows use a key of the wrong length: 7 bytes in the keychain, or the 5 bytes of
        // "short" in the file. In the keychain row no file exists, and the damaged key must still
        // be an error, not a reason to make a new one.
        FakeKeyStore keychain(inKeychain ? FakeKeyStore::Mode::Holds : FakeKeyStore::Mode::Unavailable,
                              inKeychain ? std::optional<QByteArray>(QByteArray(7, 'x')) : std::nullopt);
        QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
        // The block closes the file at its end, which flushes the bytes before the store reads
        // them.
        if (!inKeychain) {
            QFile f(keyPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("short");
            // Owner-only, so that the load fails on the contents and not on the permissions, which
            // keyFileOthersMayReadIsRefused covers.
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        KeyFileStore file(keyPath());
        const Result<void> ready = init(keychain, file);
        QVERIFY(!ready.ok());
        QCOMPARE(ready.error().kind, Error::Kind::Decode);
        QVERIFY(!MasterKey::instance().isReady());
        if (!inKeychain)
            QCOMPARE(readAll(keyPath()), QByteArray("short")); // never overwritten
    }

    void unwritableKeyFileFails()
    {
        FakeKeyStore keychain(FakeKeyStore::Mode::Unavailable);
        // A file where the folder should be.
        QFile blocker(m_dir->filePath(QStringLiteral("config")));
        // Opening creates the empty file. A plain file in the folder's place stops its creation
        // even for root, whom a read-only folder would not stop.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KeyFileStore file(keyPath());
        const Result<void> ready = init(keychain, file);
        QVERIFY(!ready.ok());
        QCOMPARE(ready.error().kind, Error::Kind::FileSystem);
        QVERIFY(!MasterKey::instance().isReady());
    }

    // The test runs without a session bus, so the real keychain cannot answer: the
    // default start-up path must end in the key file of the configuration folder.
    void defaultInitWithoutKeychainUsesTheConfigFolder()
    {
        const Result<void> ready = QCoro::waitFor(MasterKey::instance().init());
        QVERIFY2(ready.ok(), qPrintable(ready.error().message));
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::KeyFile);
        const QString path = KeyFileStore::defaultPath();
        QVERIFY(path.endsWith(QStringLiteral("/Tavrix/master.key")));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(g_warnings.size(), 1);
        // This path lies outside the temporary folder, so cleanup() does not reach it. A file left
        // here would be found by the next run instead of a new key being made.
        QFile::remove(path);
    }

    // A keychain that fails (or answers without a key) while sealed values are stored is
    // no reason for a new key: the run goes on with secrets unavailable, nothing written.
    void noKeyIsMadeWhileSealedValuesExist_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("trouble");
        QTest::newRow("keychain does not answer") << int(FakeKeyStore::Mode::Unavailable)
                                                  << int(MasterKey::Trouble::NoKeychain);
        // Holds without a key argument is a keychain that answers but has nothing, which must be
        // told apart from one that does not answer.
        QTest::newRow("keychain answers without a key") << int(FakeKeyStore::Mode::Holds)
                                                        << int(MasterKey::Trouble::KeyLost);
    }
    void noKeyIsMadeWhileSealedValuesExist()
    {
        QFETCH(int, mode);
        QFETCH(int, trouble);
        const QByteArray lost(MasterKey::KeySize, '\x42');
        const QStringList sealed{crypto::encryptSecret(QStringLiteral("pw-1"), lost).value(),
                                 crypto::encryptSecret(QStringLiteral("pw-2"), lost).value()};
        FakeKeyStore keychain{FakeKeyStore::Mode(mode)};
        KeyFileStore file(keyPath());
        const Result<void> ready = QCoro::waitFor(MasterKey::instance().init(keychain, file, sealed));
        // Success here does not mean there is a key: init() reports ok and leaves the reason in
        // trouble(). Callers must ask isReady() or unavailable() before relying on the key.
        QVERIFY2(ready.ok(), qPrintable(ready.error().message));
        const MasterKey &master = MasterKey::instance();
        QVERIFY(!master.isReady());
        QVERIFY(master.unavailable());
        QCOMPARE(int(master.trouble()), trouble);
        QCOMPARE(keychain.saves, 0);
        QVERIFY(!QFile::exists(keyPath()));
        QCOMPARE(g_warnings.size(), 1);
        // Nothing is sealed without the key, and sealed values are not guessed at.
        QCOMPARE(protectSecret(QStringLiteral("new")).error().kind, Error::Kind::Usage);
        // Usage stands for a missing key; a wrong key gives Decode, as protectionRoundTripAndForms
        // shows.
        QCOMPARE(unprotectSecret(sealed.first()).error().kind, Error::Kind::Usage);

        // The next start, with the keychain back and holding the key, opens them.
        FakeKeyStore back(FakeKeyStore::Mode::Holds, lost);
        // Called without clear() in between: a later init() must leave the unavailable state by
        // itself once the key is found.
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(back, file, sealed)).ok());
        QVERIFY(!master.unavailable());
        QCOMPARE(unprotectSecret(sealed.last()).value(), QStringLiteral("pw-2"));
    }

    // A key in the keychain and another in the key file: the one that opens the stored
    // values is used, whichever place holds it; the other is reported and left as it is.
    void ofTwoKeysTheOneThatOpensWins_data()
    {
        QTest::addColumn<bool>("sealedUnderFile");
        QTest::newRow("sealed under the keychain's") << false;
        QTest::newRow("sealed under the file's") << true;
    }
    // The keychain holds bytes of 0x01 and the file bytes of 0x02. With sealedUnderFile true, both
    // values are sealed under 0x02, so the file's key must win although the keychain answers.
    void ofTwoKeysTheOneThatOpensWins()
    {
        QFETCH(bool, sealedUnderFile);
        const QByteArray chained(MasterKey::KeySize, '\x01');
        const QByteArray filed(MasterKey::KeySize, '\x02');
        QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
        KeyFileStore file(keyPath());
        QVERIFY(QCoro::waitFor(file.save(filed)).ok());
        const QByteArray winner = sealedUnderFile ? filed : chained;
        const QStringList sealed{crypto::encryptSecret(QStringLiteral("a"), winner).value(),
                                 crypto::encryptSecret(QStringLiteral("b"), winner).value()};
        FakeKeyStore keychain(FakeKeyStore::Mode::Holds, chained);
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(keychain, file, sealed)).ok());
        QCOMPARE(MasterKey::instance().key().toByteArray(), winner);
        QCOMPARE(MasterKey::instance().source(), sealedUnderFile ? MasterKey::Source::KeyFile : MasterKey::Source::Keychain);
        // Neither place is brought in line with the other. The losing key may still be needed for
        // values sealed elsewhere, so both stores keep their bytes.
        QCOMPARE(keychain.held().value_or(QByteArray()), chained);
        QCOMPARE(keychain.saves, 0);
        QCOMPARE(readAll(keyPath()), filed);
        QCOMPARE(g_warnings.size(), 1);
        QVERIFY(g_warnings.first().contains(QStringLiteral("Two master keys")));
        QVERIFY(g_warnings.first().contains(keyPath()));
        QVERIFY(!g_warnings.first().contains(QString::fromLatin1(winner.toHex())));
    }

    // A key file left by a run without a keychain that opens none of the stored values is
    // not taken while the keychain fails: more secrets sealed under it would leave the
    // folder with secrets under two keys.
    void keyFileThatOpensNothingIsNotTakenWithoutKeychain()
    {
        QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
        KeyFileStore file(keyPath());
        const QByteArray filed(MasterKey::KeySize, '\x03');
        QVERIFY(QCoro::waitFor(file.save(filed)).ok());
        const QStringList sealed{crypto::encryptSecret(QStringLiteral("a"), QByteArray(MasterKey::KeySize, '\x04')).value()};
        FakeKeyStore keychain(FakeKeyStore::Mode::Unavailable);
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(keychain, file, sealed)).ok());
        QVERIFY(!MasterKey::instance().isReady());
        // The trouble named is the silent keychain, not the file: the filed key is intact, it just
        // does not open the value sealed under 0x04.
        QCOMPARE(MasterKey::instance().trouble(), MasterKey::Trouble::NoKeychain);
        QCOMPARE(readAll(keyPath()), filed);

        // Where it does open them it is the key of this folder.
        const QStringList own{crypto::encryptSecret(QStringLiteral("a"), filed).value()};
        // The keychain is still unavailable; only the sealed value has changed, now under the
        // filed key 0x03. That match alone makes the file acceptable.
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(keychain, file, own)).ok());
        QCOMPARE(MasterKey::instance().key().toByteArray(), filed);
    }

    // A key file others may read is refused, with a text that says how to fix it; it is
    // never replaced by a new key. With the keychain holding the key it only costs a line.
    void keyFileOthersMayReadIsRefused_data()
    {
        // Read access for group (0640) or others (0604) is enough for a refusal. 0400 passes
        // because loading needs no write permission.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refused");
        QTest::newRow("0644") << 0644 << true;
        QTest::newRow("0640") << 0640 << true;
        QTest::newRow("0604") << 0604 << true;
        QTest::newRow("0660") << 0660 << true;
        QTest::newRow("0600") << 0600 << false;
        QTest::newRow("0400") << 0400 << false;
    }
    void keyFileOthersMayReadIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, refused);
        const QByteArray filed(MasterKey::KeySize, '\x05');
        KeyFileStore file(keyPath());
        QVERIFY(QCoro::waitFor(file.save(filed)).ok());
        // Widened after the save, because a saved key file is owner-only.
        QCOMPARE(::chmod(QFile::encodeName(keyPath()).constData(), mode_t(mode)), 0);

        const auto loaded = QCoro::waitFor(file.load());
        QCOMPARE(!loaded.ok(), refused);
        QCOMPARE(file.lastLoadRefused(), refused);
        if (refused) {
            QVERIFY2(loaded.error().message.contains(QStringLiteral("chmod 600 '%1'").arg(keyPath())),
                     qPrintable(loaded.error().message));
        }

        FakeKeyStore keychain(FakeKeyStore::Mode::Unavailable);
        // A refused file leaves init() ok but without a key, unlike a damaged one, which makes it
        // fail.
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(keychain, file)).ok());
        QCOMPARE(MasterKey::instance().isReady(), !refused);
        QCOMPARE(MasterKey::instance().trouble(), refused ? MasterKey::Trouble::KeyFileRefused : MasterKey::Trouble::None);
        // Start-up must not tighten the mode on its own or rewrite the file; that is left to the
        // user, who gets the command in the message.
        QCOMPARE(modeOf(keyPath()), mode_t(mode));
        QCOMPARE(readAll(keyPath()), filed);

        const QByteArray chained(MasterKey::KeySize, '\x06');
        FakeKeyStore answering(FakeKeyStore::Mode::Holds, chained);
        // In the rows 0600 and 0400 the file holds a usable key too. With no sealed values to
        // choose by, the keychain's key is taken.
        QVERIFY(QCoro::waitFor(MasterKey::instance().init(answering, file)).ok());
        QCOMPARE(MasterKey::instance().source(), MasterKey::Source::Keychain);
        QCOMPARE(MasterKey::instance().key().toByteArray(), chained);
    }

    void protectionRoundTripAndForms()
    {
        FakeKeyStore keychain(FakeKeyStore::Mode::Holds, QByteArray(MasterKey::KeySize, '\x11'));
        KeyFileStore file(keyPath());
        QVERIFY(init(keychain, file).ok());

        // Accented and Chinese characters show that the text survives sealing and opening without
        // loss.
        const QString secret = QStringLiteral("pässwörd 密码");
        const Result<QString> sealed = protectSecret(secret);
        QVERIFY(sealed.ok());
        QVERIFY(crypto::isEncryptedSecret(sealed.value()));
        QVERIFY(!sealed.value().contains(secret));
        QCOMPARE(unprotectSecret(sealed.value()).value(), secret);
        // Sealing twice gives two texts (fresh nonces), both opening to the secret.
        QVERIFY(protectSecret(secret).value() != sealed.value());

        // An empty secret stays empty and is not turned into a sealed text.
        QCOMPARE(protectSecret(QString()).value(), QString());
        // An older clear value reads as it is.
        QCOMPARE(unprotectSecret(QStringLiteral("clear-old")).value(), QStringLiteral("clear-old"));

        // Under another key the sealed text does not open, and the error shows nothing.
        FakeKeyStore other(FakeKeyStore::Mode::Holds, QByteArray(MasterKey::KeySize, '\x22'));
        // The second init() replaces the key in the singleton, so the text sealed under 0x11 now
        // meets 0x22.
        QVERIFY(init(other, file).ok());
        const Result<QString> wrong = unprotectSecret(sealed.value());
        QVERIFY(!wrong.ok());
        QCOMPARE(wrong.error().kind, Error::Kind::Decode);
        QVERIFY(!wrong.error().message.contains(secret));
        QVERIFY(!wrong.error().message.contains(sealed.value()));

        // Without a key nothing is sealed, and sealed values are not guessed at.
        MasterKey::instance().clear();
        QCOMPARE(protectSecret(secret).error().kind, Error::Kind::Usage);
        QCOMPARE(unprotectSecret(sealed.value()).error().kind, Error::Kind::Usage);
        // A clear value passes through without a key, so old settings stay readable even when
        // secrets are unavailable.
        QCOMPARE(unprotectSecret(QStringLiteral("clear-old")).value(), QStringLiteral("clear-old"));
    }
};

// Runs the tests on a QCoreApplication, which gives waitFor its event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestMasterKey)
#include "tst_masterkey.moc"
