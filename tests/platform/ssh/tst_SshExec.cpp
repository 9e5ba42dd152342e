// Running single commands against a real sshd: output, standard error, exit status and
// the queue that keeps the open sessions within the server's MaxSessions.

#include "SshTestUtil.h"

#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshShell.h"

#include <QDir>

using namespace tavrix;
using namespace tavrix::test;

class TestSshExec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pwdIsTheLoginFolder();
    void output_data();
    void output();
    void binaryOutputIsKeptByteExact_data();
    void binaryOutputIsKeptByteExact();
    void manyCommandsQueueWithinMaxSessions();
    void execAfterCloseFails();
    void cleanupTestCase();

private:
    std::unique_ptr<SshdPeer> m_peer;
    std::unique_ptr<SshConnection> m_connection;
};

void TestSshExec::initTestCase()
{
    // Four sessions: the shell and SFTP below leave two for the commands.
    m_peer = std::make_unique<SshdPeer>(QStringList{QStringLiteral("MaxSessions 4")});
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
    m_connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(m_connection);
}

void TestSshExec::cleanupTestCase()
{
    m_connection.reset();
    m_peer.reset();
}

void TestSshExec::pwdIsTheLoginFolder()
{
    auto result = await(m_connection->exec(QStringLiteral("pwd")));
    QVERIFY(result && result->ok());
    QCOMPARE(QString::fromUtf8(result->value().output).trimmed(), QDir(SshdPeer::homeDir()).canonicalPath());
    QCOMPARE(result->value().exitStatus, std::optional<int>(0));
}

void TestSshExec::output_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<SshStderr>("mode");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("stderr dropped") << QStringLiteral("echo out; echo err >&2; exit 3") << SshStderr::Drop
                                    << QByteArray("out\n") << 3;
    QTest::newRow("stderr merged") << QStringLiteral("echo out; sleep 0.2; echo err >&2") << SshStderr::Merge
                                   << QByteArray("out\nerr\n") << 0;
    QTest::newRow("no output") << QStringLiteral("true") << SshStderr::Drop << QByteArray() << 0;
    QTest::newRow("unknown command") << QStringLiteral("tavrix-no-such-command") << SshStderr::Drop
                                     << QByteArray() << 127;
    QTest::newRow("utf-8 text") << QStringLiteral("printf '%s' 'grüße 你好'") << SshStderr::Drop
                                << QStringLiteral("grüße 你好").toUtf8() << 0;
}

void TestSshExec::output()
{
    QFETCH(QString, command);
    QFETCH(SshStderr, mode);
    QFETCH(QByteArray, expected);
    QFETCH(int, exitStatus);
    auto result = await(m_connection->exec(command, mode));
    QVERIFY(result && result->ok());
    QCOMPARE(result->value().output, expected);
    QCOMPARE(result->value().exitStatus, std::optional<int>(exitStatus));
}

void TestSshExec::binaryOutputIsKeptByteExact_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("standard output only") << QStringLiteral("cat '%1'");
    // Error output between the pieces: reading one stream must not lose the other's
    // last bytes when the end arrives with them.
    QTest::newRow("with error output between") << QStringLiteral(
        "for i in 0 1 2; do dd if='%1' bs=1M skip=$i count=1 status=none; echo e$i >&2; done");
}

void TestSshExec::binaryOutputIsKeptByteExact()
{
    QFETCH(QString, command);
    const QString path = m_peer->createScratchFile(QStringLiteral("exec.bin"), 3 << 20, 7);
    QVERIFY(!path.isEmpty());
    for (int round = 0; round < 5; ++round) {
        auto result = await(m_connection->exec(command.arg(path)));
        QVERIFY(result && result->ok());
        QCOMPARE(result->value().output.size(), qsizetype(3 << 20));
        QCOMPARE(QCryptographicHash::hash(result->value().output, QCryptographicHash::Sha256).toHex(),
                 sha256Of(path));
    }
}

void TestSshExec::manyCommandsQueueWithinMaxSessions()
{
    auto shell = await(m_connection->openShell());
    QVERIFY(shell && shell->ok());
    auto sftp = await(m_connection->openSftp());
    QVERIFY(sftp && sftp->ok());

    constexpr int Count = 12;
    std::vector<std::shared_ptr<std::optional<Result<SshExecResult>>>> results;
    for (int i = 0; i < Count; ++i) {
        auto slot = std::make_shared<std::optional<Result<SshExecResult>>>();
        results.push_back(slot);
        detail::storeResult(m_connection->exec(QStringLiteral("sleep 0.3; echo done-%1").arg(i)), slot);
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(results.begin(), results.end(), [](const auto &r) { return r->has_value(); }); },
        60000));
    for (int i = 0; i < Count; ++i) {
        const auto &result = **results[size_t(i)];
        if (!result.ok())
            QFAIL(qPrintable(result.error().message));
        QCOMPARE(result.value().output, QStringLiteral("done-%1\n").arg(i).toUtf8());
    }
    // The shell and SFTP channels stayed open throughout.
    QVERIFY(shell->value()->isOpen());
    auto home = await(sftp->value()->realpath(QStringLiteral(".")));
    QVERIFY(home && home->ok());
}

void TestSshExec::execAfterCloseFails()
{
    auto connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(connection);
    auto closed = await(connection->close());
    QVERIFY(closed && closed->ok());
    auto result = await(connection->exec(QStringLiteral("echo never")));
    QVERIFY(result);
    QVERIFY(!result->ok());
}

QTEST_GUILESS_MAIN(TestSshExec)
#include "tst_SshExec.moc"
