// What the client settles on with servers that allow different algorithms: one hardened
// to AEAD ciphers and encrypt-then-MAC, a stock one, and an old one that knows only
// aes128-cbc with hmac-sha1. The sshd log says what was chosen.

#include "SshTestUtil.h"

#include "platform/ssh/SshConnection.h"

using namespace tavrix;
using namespace tavrix::test;

class TestSshAlgorithms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void negotiatesWithServer_data();
    void negotiatesWithServer();
};

void TestSshAlgorithms::negotiatesWithServer_data()
{
    QTest::addColumn<QStringList>("config");
    QTest::addColumn<QStringList>("chosen"); // lines of the sshd log, both directions

    QTest::newRow("AEAD only, encrypt-then-MAC")
        << QStringList{QStringLiteral("Ciphers chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
                                      "aes128-gcm@openssh.com"),
                       QStringLiteral("MACs hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com"),
                       QStringLiteral("KexAlgorithms curve25519-sha256")}
        << QStringList{QStringLiteral("kex: algorithm: curve25519-sha256 "),
                       QStringLiteral("kex: client->server cipher: chacha20-poly1305@openssh.com MAC: <implicit>"),
                       QStringLiteral("kex: server->client cipher: chacha20-poly1305@openssh.com MAC: <implicit>")};
    QTest::newRow("GCM only")
        << QStringList{QStringLiteral("Ciphers aes256-gcm@openssh.com,aes128-gcm@openssh.com")}
        << QStringList{QStringLiteral("kex: client->server cipher: aes256-gcm@openssh.com MAC: <implicit>"),
                       QStringLiteral("kex: server->client cipher: aes256-gcm@openssh.com MAC: <implicit>")};
    QTest::newRow("stock")
        << QStringList{}
        << QStringList{QStringLiteral("kex: algorithm: curve25519-sha256 "),
                       QStringLiteral("kex: client->server cipher: chacha20-poly1305@openssh.com MAC: <implicit>"),
                       QStringLiteral("kex: server->client cipher: chacha20-poly1305@openssh.com MAC: <implicit>")};
    QTest::newRow("CTR with MACs of SHA-2 and SHA-1")
        << QStringList{QStringLiteral("Ciphers aes128-ctr"), QStringLiteral("MACs hmac-sha1,hmac-sha2-256")}
        << QStringList{QStringLiteral("kex: client->server cipher: aes128-ctr MAC: hmac-sha2-256 "),
                       QStringLiteral("kex: server->client cipher: aes128-ctr MAC: hmac-sha2-256 ")};
    QTest::newRow("old: aes128-cbc and hmac-sha1 only")
        << QStringList{QStringLiteral("Ciphers aes128-cbc"), QStringLiteral("MACs hmac-sha1")}
        << QStringList{QStringLiteral("kex: client->server cipher: aes128-cbc MAC: hmac-sha1 "),
                       QStringLiteral("kex: server->client cipher: aes128-cbc MAC: hmac-sha1 ")};
}

void TestSshAlgorithms::negotiatesWithServer()
{
    QFETCH(QStringList, config);
    QFETCH(QStringList, chosen);
    SshdPeer peer(config);
    if (!peer.start())
        QFAIL(qPrintable(peer.errorString()));
    auto connection = connectTo(passwordOptions(peer));
    QVERIFY(connection);
    QVERIFY(connection->isConnected());
    QVERIFY(peer.waitForLog(QStringLiteral("Accepted password for"), 5000));
    const QString log = peer.logText();
    for (const QString &line : chosen)
        QVERIFY2(log.contains(line), qPrintable(line + QStringLiteral("\nnot in:\n") + log.left(6000)));
}

QTEST_GUILESS_MAIN(TestSshAlgorithms)
#include "tst_SshAlgorithms.moc"
