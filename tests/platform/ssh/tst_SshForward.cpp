// Port forwarding through a real sshd: a direct-tcpip channel (local forward) and a
// server-side listener (remote forward), each carrying random bytes to an echo server
// on 127.0.0.1 and back.

#include "SshTestUtil.h"
#include "support/TestSupport.h"

#include "platform/ssh/SshRemoteForward.h"
#include "platform/ssh/SshStream.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Sends back whatever it receives; closes its side when the client has closed its.
class EchoServer : public QObject {
public:
    EchoServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_accepted;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readChannelFinished, socket, [socket] {
                    socket->write(socket->readAll());
                    socket->disconnectFromHost();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    int accepted() const { return m_accepted; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
};

// A port nothing listens on at the moment (the sshd peer runs on this machine).
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestSshForward : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void localForwardRoundTrip();
    void localForwardToAClosedPortFails();
    void remoteForwardRoundTrip();
    void cancelledRemoteForwardStopsListening();
    void remoteForwardRefusedWhenPortIsTaken();
    void cleanupTestCase();

private:
    std::unique_ptr<SshdPeer> m_peer;
    std::unique_ptr<SshConnection> m_connection;
};

void TestSshForward::initTestCase()
{
    m_peer = std::make_unique<SshdPeer>();
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
    // Keep-alives often, so that they meet the forward requests: both are global
    // requests, and their answers must not be taken for each other's.
    SshConnectOptions options = passwordOptions(*m_peer);
    options.keepAliveInterval = std::chrono::milliseconds(20);
    m_connection = connectTo(options);
    QVERIFY(m_connection);
}

void TestSshForward::cleanupTestCase()
{
    m_connection.reset();
    m_peer.reset();
}

void TestSshForward::localForwardRoundTrip()
{
    EchoServer echo;
    auto opened = await(m_connection->openDirectTcpip(QStringLiteral("127.0.0.1"), echo.port()));
    QVERIFY(opened);
    if (!opened->ok())
        QFAIL(qPrintable(opened->error().message));
    SshStream &stream = *opened->value();
    QByteArray back;
    connect(&stream, &SshStream::received, this, [&](const QByteArray &data) { back += data; });
    QSignalSpy finished(&stream, &SshStream::finished);

    const QByteArray sent = randomBytes(1 << 20, 1);
    // In pieces, as a forwarded socket would deliver them.
    for (qsizetype at = 0; at < sent.size(); at += 100000)
        stream.write(sent.mid(at, 100000));
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), sent.size(), 30000);
    QVERIFY(back == sent);

    // Our EOF reaches the echo server, whose close comes back as the end of the stream.
    stream.closeWrite();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(!stream.isOpen());
}

void TestSshForward::localForwardToAClosedPortFails()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    auto opened = await(m_connection->openDirectTcpip(QStringLiteral("127.0.0.1"), closedPort));
    QVERIFY(opened);
    QVERIFY(!opened->ok());
    // The session goes on.
    auto result = await(m_connection->exec(QStringLiteral("echo ok")));
    QVERIFY(result && result->ok());
}

void TestSshForward::remoteForwardRoundTrip()
{
    EchoServer echo;
    const quint16 port = freePort();
    auto listened = await(m_connection->listenForward(QStringLiteral("127.0.0.1"), port));
    QVERIFY(listened && listened->ok());
    QVERIFY(listened->value());
    SshRemoteForward &forward = *listened->value();
    QCOMPARE(forward.boundPort(), port);

    // Each channel the server opens is joined to a new connection to the echo server.
    std::vector<std::unique_ptr<SshStream>> streams;
    connect(&forward, &SshRemoteForward::newChannel, this, [&] {
        while (auto stream = forward.nextPendingChannel()) {
            auto *socket = new QTcpSocket(this);
            SshStream *raw = stream.get();
            connect(raw, &SshStream::received, socket, [socket](const QByteArray &data) { socket->write(data); });
            connect(raw, &SshStream::finished, socket, [socket] { socket->disconnectFromHost(); });
            connect(socket, &QTcpSocket::readyRead, raw, [socket, raw] { raw->write(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, raw, [raw] { raw->closeWrite(); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->connectToHost(QHostAddress::LocalHost, echo.port());
            streams.push_back(std::move(stream));
        }
    });

    // A client on the server side of the forward (here the same machine).
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, forward.boundPort());
    QVERIFY(client.waitForConnected(10000));
    const QByteArray sent = randomBytes(1 << 20, 2);
    client.write(sent);
    QByteArray back;
    connect(&client, &QTcpSocket::readyRead, this, [&] { back += client.readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), sent.size(), 30000);
    QVERIFY(back == sent);
    QCOMPARE(streams.size(), size_t(1));
    QCOMPARE(echo.accepted(), 1);

    // The client's close travels all the way and the server side closes too.
    client.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!streams.front()->isOpen(), 10000);
}

void TestSshForward::cancelledRemoteForwardStopsListening()
{
    const quint16 port = freePort();
    auto listened = await(m_connection->listenForward(QStringLiteral("127.0.0.1"), port));
    QVERIFY(listened && listened->ok() && listened->value());
    SshRemoteForward &forward = *listened->value();
    QSignalSpy ended(&forward, &SshRemoteForward::ended);
    auto cancelled = await(forward.cancel());
    QVERIFY(cancelled && cancelled->ok());
    QCOMPARE(ended.count(), 1);
    QVERIFY(!forward.isActive());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!client.waitForConnected(3000));
    // Requests after the cancel still work, the same port included.
    auto again = await(m_connection->listenForward(QStringLiteral("127.0.0.1"), port));
    QVERIFY(again && again->ok() && again->value());
    auto zero = await(m_connection->listenForward(QStringLiteral("127.0.0.1"), 0));
    QVERIFY(zero && !zero->ok());
    QCOMPARE(zero->error().kind, Error::Kind::Usage);
}

void TestSshForward::remoteForwardRefusedWhenPortIsTaken()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    auto listened = await(m_connection->listenForward(QStringLiteral("127.0.0.1"), taken.serverPort()));
    QVERIFY(listened && listened->ok());
    QVERIFY(!listened->value()); // refused, the session stays
    auto result = await(m_connection->exec(QStringLiteral("echo ok")));
    QVERIFY(result && result->ok());
}

QTEST_GUILESS_MAIN(TestSshForward)
#include "tst_SshForward.moc"
