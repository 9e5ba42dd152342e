// Opening a connection against a real OpenSSH sshd: every log-in method, key formats,
// host-key checks and that the UI thread is never held up.

#include "SshTestUtil.h"

#include "platform/ssh/SshConnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

class TestSshConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void passwordLogIn();
    void algorithmsOfferedInOrder_data();
    void algorithmsOfferedInOrder();
    void wrongPasswordFails();
    void keyLogIn_data();
    void keyLogIn();
    void wrongPassPhraseFailsBeforeConnecting();
    void refusedKeyKindsFailBeforeConnecting_data();
    void refusedKeyKindsFailBeforeConnecting();
    void keyboardInteractiveThroughPam();
    void bannerIsPassedOn();
    void hostKeyAskedOnceThenRecorded();
    void changedHostKeyAskedAsChanged();
    void refusedHostKeySendsNoCredentials();
    void uiStaysResponsiveWhileServerIsSilent();
    void serverGoingAwayIsNoticed();
    void highSocketNumberIsClosedOnce();
    void orderlyClose();
    void cleanupTestCase();

private:
    std::unique_ptr<SshdPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_data;
    QString knownHosts() const { return m_data->filePath(QStringLiteral("known_hosts")); }
};

void TestSshConnection::initTestCase()
{
    m_peer = std::make_unique<SshdPeer>();
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
}

void TestSshConnection::init()
{
    m_data = std::make_unique<QTemporaryDir>();
}

void TestSshConnection::cleanupTestCase()
{
    m_peer.reset();
}

void TestSshConnection::passwordLogIn()
{
    auto connection = connectTo(passwordOptions(*m_peer, knownHosts()));
    QVERIFY(connection);
    QVERIFY(connection->isConnected());
}

void TestSshConnection::algorithmsOfferedInOrder_data()
{
    // The server's log of the client's key-exchange proposal. libssh has no hmac-md5 and
    // adds its own markers after the key exchanges.
    QTest::addColumn<QString>("line");
    QTest::newRow("key exchange")
        << QStringLiteral("KEX algorithms: curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp521,"
                          "ecdh-sha2-nistp384,ecdh-sha2-nistp256,diffie-hellman-group-exchange-sha256,"
                          "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,"
                          "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1");
    QTest::newRow("host keys") << QStringLiteral("host key algorithms: ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa,"
                                                 "ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256 ");
    QTest::newRow("ciphers out") << QStringLiteral("ciphers ctos: chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
                                                   "aes128-gcm@openssh.com,aes128-ctr,aes128-cbc,aes256-ctr,aes256-cbc ");
    QTest::newRow("ciphers in") << QStringLiteral("ciphers stoc: chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
                                                  "aes128-gcm@openssh.com,aes128-ctr,aes128-cbc,aes256-ctr,aes256-cbc ");
    QTest::newRow("MACs out") << QStringLiteral("MACs ctos: hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,"
                                                "hmac-sha2-256,hmac-sha2-512,hmac-sha1 ");
    QTest::newRow("MACs in") << QStringLiteral("MACs stoc: hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,"
                                               "hmac-sha2-256,hmac-sha2-512,hmac-sha1 ");
    QTest::newRow("compression") << QStringLiteral("compression ctos: none ");
}

void TestSshConnection::algorithmsOfferedInOrder()
{
    QFETCH(QString, line);
    const qint64 logFrom = m_peer->logSize();
    auto connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(connection);
    QVERIFY(m_peer->waitForLog(QStringLiteral("peer client KEXINIT proposal"), 5000, logFrom));
    const QString log = m_peer->logText().mid(int(logFrom));
    const QString proposal = log.mid(log.indexOf(QStringLiteral("peer client KEXINIT proposal")));
    QVERIFY2(proposal.contains(line), qPrintable(proposal.left(1200)));
}

void TestSshConnection::wrongPasswordFails()
{
    SshConnectOptions options = passwordOptions(*m_peer);
    int asked = 0;
    options.password = [&asked]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return QStringLiteral("not the password");
    };
    SshConnection connection;
    auto opened = await(connection.open(options));
    QVERIFY(opened);
    QVERIFY(!opened->ok());
    QCOMPARE(opened->error().message, QStringLiteral("All authentication methods failed"));
    QVERIFY(!opened->error().message.contains(QStringLiteral("not the password")));
    QCOMPARE(asked, 1);
    QVERIFY(!connection.isConnected());
}

void TestSshConnection::keyLogIn_data()
{
    QTest::addColumn<SshdPeer::Key>("key");
    QTest::addColumn<bool>("passphrase");
    QTest::newRow("encrypted ed25519, OpenSSH format") << SshdPeer::Key::Ed25519 << true;
    QTest::newRow("encrypted PKCS#1 RSA with DEK-Info") << SshdPeer::Key::RsaPkcs1 << true;
    QTest::newRow("plain ed25519 with an empty pass phrase") << SshdPeer::Key::Ed25519Plain << false;
}

void TestSshConnection::keyLogIn()
{
    QFETCH(SshdPeer::Key, key);
    QFETCH(bool, passphrase);
    SshConnectOptions options = passwordOptions(*m_peer);
    options.password = {}; // only the key can log in
    options.keys = {{m_peer->clientKeyText(key), passphrase ? std::optional(SshdPeer::keyPassphrase())
                                                            : std::optional(QString())}};
    const qint64 logFrom = m_peer->logSize();
    auto connection = connectTo(options);
    QVERIFY(connection);
    QVERIFY(m_peer->waitForLog(QStringLiteral("Accepted publickey for tavrix-test"), 5000, logFrom));
}

void TestSshConnection::wrongPassPhraseFailsBeforeConnecting()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    SshConnectOptions options = passwordOptions(*m_peer);
    options.port = listener.serverPort();
    const QString wrong = QStringLiteral("wrong phrase 123");
    options.keys = {{m_peer->clientKeyText(SshdPeer::Key::Ed25519), wrong}};
    SshConnection connection;
    auto opened = await(connection.open(options));
    QVERIFY(opened && !opened->ok());
    QCOMPARE(opened->error().message, QStringLiteral("Wrong pass phrase for the private key"));
    QVERIFY(!opened->error().message.contains(wrong));
    QVERIFY(!listener.hasPendingConnections());
    QVERIFY(!listener.waitForNewConnection(100));
}

void TestSshConnection::refusedKeyKindsFailBeforeConnecting_data()
{
    QTest::addColumn<QString>("pem");
    QTest::newRow("PKCS#8, encrypted") << m_peer->clientKeyText(SshdPeer::Key::Pkcs8);
    QTest::newRow("PKCS#8, plain") << QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
    QTest::newRow("EC PEM") << QStringLiteral("-----BEGIN EC PRIVATE KEY-----\nMHcC\n-----END EC PRIVATE KEY-----\n");
    QTest::newRow("not PEM") << QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 user@host");
}

void TestSshConnection::refusedKeyKindsFailBeforeConnecting()
{
    QFETCH(QString, pem);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    SshConnectOptions options = passwordOptions(*m_peer);
    options.port = listener.serverPort();
    options.keys = {{pem, SshdPeer::keyPassphrase()}};
    SshConnection connection;
    auto opened = await(connection.open(options));
    QVERIFY(opened && !opened->ok());
    QCOMPARE(opened->error().kind, Error::Kind::Decode);
    QVERIFY(!opened->error().message.contains(SshdPeer::keyPassphrase()));
    QVERIFY(!listener.waitForNewConnection(200));
}

void TestSshConnection::keyboardInteractiveThroughPam()
{
    SshConnectOptions options = passwordOptions(*m_peer);
    options.password = {};
    QList<SshPromptRequest> requests;
    options.keyboardInteractive = [&requests](SshPromptRequest request) -> QCoro::Task<QStringList> {
        requests.append(request);
        co_return QStringList(request.prompts.size(), SshdPeer::password());
    };
    const qint64 logFrom = m_peer->logSize();
    auto connection = connectTo(options);
    QVERIFY(connection);
    // PAM asks once; its closing round without prompts is answered without the handler.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].prompts.size(), 1);
    QVERIFY(requests[0].prompts[0].text.contains(QStringLiteral("Password")));
    QCOMPARE(requests[0].prompts[0].echo, false);
    QVERIFY(m_peer->waitForLog(QStringLiteral("Accepted keyboard-interactive/pam for tavrix-test"), 5000,
                               logFrom));
}

void TestSshConnection::bannerIsPassedOn()
{
    // As the server's file holds it: the client makes nothing of the bytes.
    const QByteArray text = QByteArrayLiteral("仅限授权使用 / authorised use only\r\n\x1b[2J\tend\n");
    SshdPeer peer;
    peer.setBanner(text);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto connection = std::make_unique<SshConnection>();
    QSignalSpy banners(connection.get(), &SshConnection::bannerReceived);
    auto opened = await(connection->open(passwordOptions(peer)));
    QVERIFY(opened && opened->ok());
    QTRY_COMPARE(banners.count(), 1);
    QCOMPARE(banners.at(0).at(0).toString(), QString::fromUtf8(text));

    // None configured, none passed on.
    auto plain = std::make_unique<SshConnection>();
    QSignalSpy none(plain.get(), &SshConnection::bannerReceived);
    opened = await(plain->open(passwordOptions(*m_peer)));
    QVERIFY(opened && opened->ok());
    QTest::qWait(50);
    QCOMPARE(none.count(), 0);
}

void TestSshConnection::hostKeyAskedOnceThenRecorded()
{
    QList<SshHostKeyInfo> asked;
    SshConnectOptions options = passwordOptions(*m_peer, knownHosts());
    options.verifyHostKey = [&asked](SshHostKeyInfo info) -> QCoro::Task<bool> {
        asked.append(info);
        co_return true;
    };
    QVERIFY(connectTo(options));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].status, SshHostKeyInfo::Status::New);
    QCOMPARE(asked[0].keyType, QStringLiteral("ssh-ed25519"));
    QCOMPARE(asked[0].address, m_peer->host());
    QCOMPARE(asked[0].port, m_peer->port());

    // The fingerprint is the one OpenSSH shows for the server's key.
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  m_peer->hostKeyPath() + QStringLiteral(".pub")});
    QVERIFY(keygen.waitForFinished(10000));
    QVERIFY(QString::fromLatin1(keygen.readAllStandardOutput()).contains(asked[0].fingerprint));

    QFile file(knownHosts());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(m_peer->port()).toUtf8()));

    QVERIFY(connectTo(options));
    QCOMPARE(asked.size(), 1); // known now: not asked again
}

void TestSshConnection::changedHostKeyAskedAsChanged()
{
    SshdPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    QList<SshHostKeyInfo> asked;
    SshConnectOptions options = passwordOptions(peer, knownHosts());
    options.verifyHostKey = [&asked](SshHostKeyInfo info) -> QCoro::Task<bool> {
        asked.append(info);
        co_return true;
    };
    QVERIFY(connectTo(options));
    QVERIFY(peer.restart(true));
    options.port = peer.port();
    QVERIFY(connectTo(options));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].status, SshHostKeyInfo::Status::Changed);
    QVERIFY(asked[0].fingerprint != asked[1].fingerprint);
    QVERIFY(connectTo(options)); // the new key is the recorded one now
    QCOMPARE(asked.size(), 2);
}

void TestSshConnection::refusedHostKeySendsNoCredentials()
{
    SshConnectOptions options = passwordOptions(*m_peer, knownHosts());
    int passwordAsked = 0;
    options.password = [&passwordAsked]() -> QCoro::Task<std::optional<QString>> {
        ++passwordAsked;
        co_return SshdPeer::password();
    };
    options.verifyHostKey = [](SshHostKeyInfo) -> QCoro::Task<bool> { co_return false; };
    const qint64 logFrom = m_peer->logSize();
    SshConnection connection;
    auto opened = await(connection.open(options));
    QVERIFY(opened && !opened->ok());
    QCOMPARE(opened->error().message, QStringLiteral("The host key was not accepted"));
    QCOMPARE(passwordAsked, 0);
    // The server saw the key exchange end and the client go, and no log-in request.
    QVERIFY(m_peer->waitForLog(QStringLiteral("Connection closed by 127.0.0.1"), 5000, logFrom)
            || m_peer->waitForLog(QStringLiteral("Disconnected from 127.0.0.1"), 1000, logFrom));
    const QString log = m_peer->logText().mid(int(logFrom));
    QVERIFY(log.contains(QStringLiteral("kex")));
    QVERIFY(!log.contains(QStringLiteral("userauth-request")));
    QVERIFY(!QFile::exists(knownHosts()));
}

void TestSshConnection::uiStaysResponsiveWhileServerIsSilent()
{
    // A listener that takes the connection and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    int accepted = 0;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        ++accepted;
        silent.nextPendingConnection()->setParent(&silent);
    });

    const qint64 gap = bestGapOf([&]() -> qint64 {
        TickWatch watch;
        SshConnectOptions options = passwordOptions(*m_peer);
        options.port = silent.serverPort();
        auto connection = std::make_unique<SshConnection>();
        QSignalSpy tcpUp(connection.get(), &SshConnection::socketConnected);
        auto result = std::make_shared<std::optional<Result<void>>>();
        detail::storeResult(connection->open(options), result);
        if (!tcpUp.wait(5000)) {
            qWarning() << "no TCP connection";
            return -1;
        }
        // The UI's ticks are measured while the server stays silent: real time passes.
        QTest::qWait(1500);
        if (result->has_value()) {
            qWarning() << "the opening ended without the server's first word";
            return -1;
        }
        // Dropping a connection that still waits must not wait for it either.
        QElapsedTimer teardown;
        teardown.start();
        connection.reset();
        const qint64 teardownMs = teardown.elapsed();
        // And for a moment after the teardown.
        QTest::qWait(200);
        return std::max(watch.worstGap(), teardownMs);
    });
    QVERIFY(accepted >= 1);
    QVERIFY(gap >= 0);
    QVERIFY2(gap <= BlockedUiGapMs, qPrintable(QStringLiteral("timer gap %1 ms").arg(gap)));
}

void TestSshConnection::serverGoingAwayIsNoticed()
{
    SshdPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    auto connection = connectTo(passwordOptions(peer));
    QVERIFY(connection);
    QSignalSpy gone(connection.get(), &SshConnection::disconnected);
    peer.dropConnections();
    QVERIFY(gone.wait(10000));
    QVERIFY(!connection->isConnected());
    auto result = await(connection->exec(QStringLiteral("true")));
    QVERIFY(result && !result->ok());
}

namespace {

// The descriptor of this process connected to 127.0.0.1 at port, above from.
int socketTo(quint16 port, int from)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (int fd = from; fd < int(limit.rlim_cur); ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sin_family == AF_INET
            && ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

} // namespace

// A connection whose socket number is beyond what the read-ahead tracks (a program with
// many files open): when the server ends it, libssh closes the socket, and the number is
// free for the next file at once. Another thread that takes it meanwhile must keep it.
void TestSshConnection::highSocketNumberIsClosedOnce()
{
    constexpr int High = 4100;
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < rlim_t(High + 200)) {
        if (limit.rlim_max < rlim_t(High + 200))
            QSKIP("the process may not open enough files");
        limit.rlim_cur = High + 200;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    SshdPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    // Every lower number taken, so the connection's socket gets a high one.
    std::vector<int> fillers;
    const auto closeFillers = qScopeGuard([&fillers] {
        for (const int fd : fillers)
            ::close(fd);
    });
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(devNull >= 0);
    fillers.push_back(devNull);
    while (fillers.back() < High) {
        const int fd = ::fcntl(devNull, F_DUPFD_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        fillers.push_back(fd);
    }

    auto connection = connectTo(passwordOptions(peer));
    QVERIFY(connection);
    const int number = socketTo(peer.port(), High);
    QVERIFY2(number > 4096, qPrintable(QString::number(number)));

    // A thread that takes the socket's number for a pipe the moment it is free, as
    // another part of a program opens files while a connection ends.
    std::atomic<bool> stop{false};
    std::atomic<int> kept{-1};
    std::thread taker([&] {
        while (!stop.load()) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                continue;
            if (ends[0] == number || ends[1] == number) {
                ::close(ends[0] == number ? ends[1] : ends[0]);
                kept.store(number);
                return;
            }
            ::close(ends[0]);
            ::close(ends[1]);
        }
    });
    const auto stopTaker = qScopeGuard([&] {
        stop.store(true);
        taker.join();
    });

    QSignalSpy gone(connection.get(), &SshConnection::disconnected);
    peer.dropConnections();
    QVERIFY(gone.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(kept.load(), number, 10000);
    // Once the connection is gone for good, the pipe still holds the number.
    connection.reset();
    QTest::qWait(200);
    struct stat seen {};
    QVERIFY2(::fstat(number, &seen) == 0 && S_ISFIFO(seen.st_mode), "the pipe's descriptor was closed");
    ::close(number);
}

void TestSshConnection::orderlyClose()
{
    auto connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(connection);
    QSignalSpy gone(connection.get(), &SshConnection::disconnected);
    const qint64 logFrom = m_peer->logSize();
    auto closed = await(connection->close());
    QVERIFY(closed && closed->ok());
    QCOMPARE(gone.count(), 1);
    QVERIFY(!connection->isConnected());
    QVERIFY(m_peer->waitForLog(QStringLiteral("Received disconnect from 127.0.0.1"), 5000, logFrom));
}

QTEST_GUILESS_MAIN(TestSshConnection)
#include "tst_SshConnection.moc"
