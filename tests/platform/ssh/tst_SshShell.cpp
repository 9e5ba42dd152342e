// The PTY shell against a real sshd: window size, ordered and coalesced output, the
// keep-alive and the end of the shell.

#include "SshTestUtil.h"

#include "platform/ssh/SshShell.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

class TestSshShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void windowChangeReachesServer();
    void outputArrivesInOrder();
    void floodArrivesInLargeChunks();
    void outputWaitsForAReceiver();
    void slowReceiverHoldsTheServerBack();
    void keepAliveWithinElevenSeconds();
    void exitEndsTheShell();
    void closeEndsTheShell();
    void cleanupTestCase();

private:
    std::unique_ptr<SshShell> openShell(SshPtyOptions pty = {});
    // Collects output into m_output.
    void collect(SshShell &shell);
    bool waitForOutput(const QString &pattern, int timeoutMs = 10000);

    std::unique_ptr<SshdPeer> m_peer;
    std::unique_ptr<SshConnection> m_connection;
    QByteArray m_output;
    int m_chunks = 0;
};

void TestSshShell::initTestCase()
{
    m_peer = std::make_unique<SshdPeer>();
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
}

void TestSshShell::init()
{
    m_output.clear();
    m_chunks = 0;
    m_connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(m_connection);
}

void TestSshShell::cleanup()
{
    m_connection.reset();
}

void TestSshShell::cleanupTestCase()
{
    m_peer.reset();
}

std::unique_ptr<SshShell> TestSshShell::openShell(SshPtyOptions pty)
{
    auto shell = await(m_connection->openShell(pty));
    if (!shell || !shell->ok())
        return nullptr;
    return std::move(*shell).value();
}

void TestSshShell::collect(SshShell &shell)
{
    connect(&shell, &SshShell::output, this, [this](const QByteArray &data) {
        m_output += data;
        ++m_chunks;
    });
}

bool TestSshShell::waitForOutput(const QString &pattern, int timeoutMs)
{
    const QRegularExpression re(pattern);
    return QTest::qWaitFor([&] { return re.match(QString::fromUtf8(m_output)).hasMatch(); }, timeoutMs);
}

// The markers are computed by the shell, so the terminal's echo of the typed line never
// matches them; bash's prompt and bracketed-paste switches may come before any line.
void TestSshShell::windowChangeReachesServer()
{
    SshPtyOptions pty;
    pty.columns = 91;
    pty.rows = 27;
    auto shell = openShell(pty);
    QVERIFY(shell);
    collect(*shell);
    shell->write("echo SIZE-$((1+1))=$(stty size) TERM-$((1+1))=$TERM\n");
    QVERIFY(waitForOutput(QStringLiteral("SIZE-2=27 91 TERM-2=xterm-256color\\r?\\n")));
    shell->resize(132, 43, 1000, 800);
    shell->write("echo SIZE-$((2+1))=$(stty size)\n");
    QVERIFY(waitForOutput(QStringLiteral("SIZE-3=43 132\\r?\\n")));
}

void TestSshShell::outputArrivesInOrder()
{
    auto shell = openShell();
    QVERIFY(shell);
    collect(*shell);
    shell->write("stty -echo; echo SEQ-$((1+1)); seq 1 100000; echo SEQ-$((2+1))\n");
    QVERIFY(waitForOutput(QStringLiteral("SEQ-3\\r?\\n"), 30000));
    const QString text = QString::fromUtf8(m_output);
    const QString startMarker = QStringLiteral("SEQ-2\r\n");
    const int start = text.indexOf(startMarker);
    QVERIFY(start >= 0);
    const QStringList lines = text.mid(start + startMarker.size()).split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() > 100000);
    for (int i = 0; i < 100000; ++i)
        QCOMPARE(lines[i], QString::number(i + 1));
    QCOMPARE(lines[100000], QStringLiteral("SEQ-3"));
}

void TestSshShell::floodArrivesInLargeChunks()
{
    auto shell = openShell();
    QVERIFY(shell);
    collect(*shell);
    QVERIFY(waitForOutput(QStringLiteral("\\$ ?$")));
    m_output.clear();
    m_chunks = 0;
    constexpr int Size = 16 << 20;
    shell->write(QByteArray("stty -echo; head -c ") + QByteArray::number(Size) + " /dev/zero | tr '\\0' x; echo\n");
    QVERIFY(QTest::qWaitFor([&] { return m_output.count('x') >= Size; }, 60000));
    // One chunk per read of the channel or less: never a chunk per byte or per line.
    QVERIFY2(m_chunks < Size / 8192, qPrintable(QStringLiteral("%1 chunks").arg(m_chunks)));
}

void TestSshShell::outputWaitsForAReceiver()
{
    auto shell = openShell();
    QVERIFY(shell);
    // The answer arrives while nothing listens: the file the shell makes after it says
    // the shell has written it.
    const QString done = m_peer->scratchDir() + QStringLiteral("/early-done");
    QFile::remove(done);
    shell->write(QStringLiteral("echo EARLY-$((6*7)); touch %1\n").arg(done).toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(done); }, 30000));
    QVERIFY(test::passLoopTurns());
    collect(*shell);
    QVERIFY(waitForOutput(QStringLiteral("EARLY-42")));
}

// A receiver slower than the server: what the server has written and the receiver not
// yet taken stays within a few windows, however long the flood runs.
void TestSshShell::slowReceiverHoldsTheServerBack()
{
    auto shell = openShell();
    QVERIFY(shell);
    collect(*shell);
    QVERIFY(waitForOutput(QStringLiteral("\\$ ?$")));
    qint64 taken = 0;
    connect(shell.get(), &SshShell::output, this, [&taken](const QByteArray &data) {
        taken += data.size();
        QThread::msleep(10); // about 3 MB/s at most
    });
    // The server counts the MiB it has written to the terminal.
    const QString progress = m_peer->scratchDir() + QStringLiteral("/written");
    QFile::remove(progress);
    shell->write(QStringLiteral("stty -echo; for i in $(seq 1 256); do head -c 1048576 /dev/zero; echo $i > %1; done\n")
                     .arg(progress)
                     .toUtf8());
    qint64 mostAhead = 0;
    QElapsedTimer flooding;
    flooding.start();
    while (taken < (8 << 20) && flooding.elapsed() < 60000) {
        // Samples the server's count while the flood runs.
        QTest::qWait(250);
        QFile file(progress);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 written = file.readAll().trimmed().toLongLong() << 20;
        mostAhead = std::max(mostAhead, written - taken);
    }
    qInfo("the server was at most %lld MiB ahead of the receiver, which took %lld MiB", mostAhead >> 20, taken >> 20);
    QVERIFY(taken >= (8 << 20));
    QVERIFY2(mostAhead < (24 << 20), qPrintable(QStringLiteral("%1 bytes ahead").arg(mostAhead)));
}

void TestSshShell::keepAliveWithinElevenSeconds()
{
    const qint64 logFrom = m_peer->logSize();
    auto connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(connection);
    QVERIFY(m_peer->waitForLog(QStringLiteral("rtype keepalive@openssh.com want_reply 1"), 11000, logFrom));
    // The keep-alive leaves the session usable.
    auto result = await(connection->exec(QStringLiteral("echo still-here")));
    QVERIFY(result && result->ok());
    QCOMPARE(result->value().output, QByteArray("still-here\n"));
}

void TestSshShell::exitEndsTheShell()
{
    auto shell = openShell();
    QVERIFY(shell);
    collect(*shell);
    QSignalSpy closed(shell.get(), &SshShell::closed);
    shell->write("echo BYE; exit\n");
    QVERIFY(closed.wait(10000));
    QVERIFY(waitForOutput(QStringLiteral("BYE")));
    QVERIFY(!shell->isOpen());
    // The connection goes on after its shell.
    auto result = await(m_connection->exec(QStringLiteral("echo ok")));
    QVERIFY(result && result->ok());
}

void TestSshShell::closeEndsTheShell()
{
    auto shell = openShell();
    QVERIFY(shell);
    collect(*shell);
    QSignalSpy closed(shell.get(), &SshShell::closed);
    shell->close();
    QVERIFY(closed.wait(10000));
    shell->write("echo after close\n"); // ignored, no crash
}

QTEST_GUILESS_MAIN(TestSshShell)
#include "tst_SshShell.moc"
