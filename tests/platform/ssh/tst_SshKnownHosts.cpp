// The file of accepted host keys: one key per address and port, replaced when it
// changes, other lines kept, and no entry lost when connections record at once.

#include "platform/ssh/io/SshKnownHosts.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace tavrix;

// Drives SshKnownHosts against real files in a temporary folder, checking both what lookup returns
// and what record leaves on disk. Each test function, and each data row, starts with a fresh
// folder from init, so no entry carries over. Tests that need given content put it there with
// writeFile and then go through record or lookup on the same path. The objects share nothing but
// that path, so a key recorded through one must be found through another by way of the file.
class TestSshKnownHosts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lookup_data();
    void lookup();
    void recordReplacesOnlyItsOwnLine();
    void recordMakesTheFolder();
    void emptyPathKeepsNothing();
    void concurrentRecordsAreAllKept();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("data/known_hosts")); }
    void writeFile(const QByteArray &content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Assigning a new QTemporaryDir destroys the previous one, which removes its folder and files.
void TestSshKnownHosts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

// The seed record is there for its side effect: it creates the "data" folder, which QFile::open
// would not do. Truncate then drops the seed entry, so the file holds exactly the given content.
void TestSshKnownHosts::writeFile(const QByteArray &content)
{
    (void)SshKnownHosts(path()).record(QStringLiteral("seed"), 1, {QStringLiteral("ssh-ed25519"), "AAAA"});
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TestSshKnownHosts::lookup_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("keyType"); // empty: nothing found

    const QByteArray two = "[10.0.0.1]:22 ssh-ed25519 AAAAone\n[10.0.0.1]:2222 ssh-rsa AAAAtwo\n";
    QTest::newRow("first port") << two << QStringLiteral("10.0.0.1") << 22 << QStringLiteral("ssh-ed25519");
    QTest::newRow("same address, other port") << two << QStringLiteral("10.0.0.1") << 2222 << QStringLiteral("ssh-rsa");
    QTest::newRow("port not recorded") << two << QStringLiteral("10.0.0.1") << 23 << QString();
    QTest::newRow("name in another case") << QByteArray("[host.example]:22 ssh-ed25519 AAAA\n")
                                          << QStringLiteral("Host.Example") << 22 << QStringLiteral("ssh-ed25519");
    // The key line must be found after four lines that hold no entry, and the words behind its key
    // must not disturb the parsing.
    QTest::newRow("comments, blanks and broken lines")
        << QByteArray("# note\n\n   \nbroken\n[h]:22 ssh-ed25519 AAAA comment text\n") << QStringLiteral("h") << 22
        << QStringLiteral("ssh-ed25519");
    // Empty content makes lookup() skip writeFile, so not even the "data" folder exists.
    QTest::newRow("no file") << QByteArray() << QStringLiteral("h") << 22 << QString();
}

void TestSshKnownHosts::lookup()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, keyType);
    if (!content.isEmpty())
        writeFile(content);
    auto found = SshKnownHosts(path()).lookup(address, quint16(port));
    // A missing entry or file is a success without a value, not an error.
    QVERIFY(found.ok());
    QCOMPARE(found.value().has_value(), !keyType.isEmpty());
    if (found.value())
        QCOMPARE(found.value()->keyType, keyType);
}

void TestSshKnownHosts::recordReplacesOnlyItsOwnLine()
{
    writeFile("# kept\n[a]:22 ssh-ed25519 AAAAold\n[a]:23 ssh-rsa AAAAother\n");
    const SshKnownHosts hosts(path());
    // The new key has another type than the old one, so the entry must be matched by address and
    // port alone.
    QVERIFY(hosts.record(QStringLiteral("a"), 22, {QStringLiteral("ecdsa-sha2-nistp256"), "AAAAnew"}).ok());
    auto changed = hosts.lookup(QStringLiteral("a"), 22);
    QVERIFY(changed.ok() && changed.value());
    QCOMPARE(changed.value()->keyType, QStringLiteral("ecdsa-sha2-nistp256"));
    QCOMPARE(changed.value()->keyBase64, QByteArray("AAAAnew"));
    auto other = hosts.lookup(QStringLiteral("a"), 23);
    QVERIFY(other.ok() && other.value());
    QCOMPARE(other.value()->keyBase64, QByteArray("AAAAother"));
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("# kept\n"));
    QCOMPARE(text.count("[a]:22"), 1);
    QVERIFY(!text.contains("AAAAold"));
}

void TestSshKnownHosts::recordMakesTheFolder()
{
    const QString deep = m_dir->filePath(QStringLiteral("x/y/known_hosts"));
    // Owner-only under the usual umask: the file tells which servers this user logs in to.
    const mode_t previous = ::umask(022);
    const bool recorded = SshKnownHosts(deep).record(QStringLiteral("h"), 22, {QStringLiteral("ssh-ed25519"), "AAAA"}).ok();
    // The second record meets an existing file, so the permissions checked below are those after
    // an update too.
    const bool again = SshKnownHosts(deep).record(QStringLiteral("i"), 22, {QStringLiteral("ssh-ed25519"), "BBBB"}).ok();
    ::umask(previous);
    // Checked only after the umask is restored, because a failing QVERIFY returns at once and
    // would leave it changed for the whole process.
    QVERIFY(recorded && again);
    QVERIFY(QFile::exists(deep));
    // Qt reports the current user's rights beside the owner's, so the User bits are masked out;
    // what remains must be exactly 0600.
    QCOMPARE(QFile::permissions(deep) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(QFile::permissions(m_dir->filePath(QStringLiteral("x/y"))) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void TestSshKnownHosts::emptyPathKeepsNothing()
{
    // Braces are needed: with parentheses this would declare a function.
    const SshKnownHosts hosts{QString()};
    QVERIFY(hosts.record(QStringLiteral("h"), 22, {QStringLiteral("ssh-ed25519"), "AAAA"}).ok());
    auto found = hosts.lookup(QStringLiteral("h"), 22);
    QVERIFY(found.ok());
    QVERIFY(!found.value());
}

void TestSshKnownHosts::concurrentRecordsAreAllKept()
{
    constexpr int Count = 40;
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < Count; ++i) {
        // Every thread has its own object and port, 1000 to 1039, so no record may replace
        // another, and an update lost between reading and writing shows up as a missing port.
        // Failures are counted and checked on the main thread, since QVERIFY in the lambda would
        // only leave the lambda.
        writers.emplace_back([&failed, p = path(), i] {
            if (!SshKnownHosts(p).record(QStringLiteral("h"), quint16(1000 + i),
                                         {QStringLiteral("ssh-ed25519"), "AAAA" + QByteArray::number(i)})
                     .ok())
                ++failed;
        });
    }
    for (auto &writer : writers)
        writer.join();
    QCOMPARE(failed.load(), 0);
    for (int i = 0; i < Count; ++i) {
        auto found = SshKnownHosts(path()).lookup(QStringLiteral("h"), quint16(1000 + i));
        QVERIFY(found.ok() && found.value());
        QCOMPARE(found.value()->keyBase64, "AAAA" + QByteArray::number(i));
    }
}

QTEST_GUILESS_MAIN(TestSshKnownHosts)
#include "tst_SshKnownHosts.moc"
