// The socket a port forward carries and its port rule: half-closes both ways, a paused
// reader that holds the sender back, and which port texts are ports.

#include "core/session/PortForwardEngine.h"
#include "core/session/PortForwardSocket.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include <functional>
#include <optional>

using namespace tavrix;

Q_DECLARE_METATYPE(std::optional<quint16>)

namespace {

class HandingServer : public QTcpServer {
public:
    std::function<void(qintptr)> incoming;

protected:
    void incomingConnection(qintptr descriptor) override { incoming(descriptor); }
};

template<typename T>
std::optional<T> awaitTask(QCoro::Task<T> &&task)
{
    auto out = std::make_shared<std::optional<T>>();
    auto store = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        o->emplace(co_await t);
    };
    store(std::move(task), out);
    if (!QTest::qWaitFor([&] { return out->has_value(); }, 20000))
        return std::nullopt;
    return std::move(**out);
}

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

class TestPortForwardSocket : public QObject {
    Q_OBJECT

    HandingServer server;
    std::unique_ptr<PortForwardSocket> accepted;
    std::unique_ptr<PortForwardSocket> client;

    bool connectPair()
    {
        accepted.reset();
        server.incoming = [this](qintptr descriptor) { accepted = std::make_unique<PortForwardSocket>(descriptor); };
        auto connected = awaitTask(PortForwardSocket::connectTo(QStringLiteral("127.0.0.1"), server.serverPort()));
        if (!connected || !connected->ok())
            return false;
        client = std::move(connected->value());
        if (!QTest::qWaitFor([&] { return accepted != nullptr; }, 5000))
            return false;
        client->setReading(true);
        accepted->setReading(true);
        return true;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(server.listen(QHostAddress::LocalHost)); }
    void cleanup()
    {
        client.reset();
        accepted.reset();
    }

    void ports_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<quint16>>("port");
        QTest::newRow("ordinary") << "3307" << std::optional<quint16>(3307);
        QTest::newRow("lowest") << "1" << std::optional<quint16>(1);
        QTest::newRow("highest") << "65535" << std::optional<quint16>(65535);
        QTest::newRow("leading zeros") << "0022" << std::optional<quint16>(22);
        QTest::newRow("zero: a random port") << "0" << std::optional<quint16>();
        QTest::newRow("above 16 bits") << "65536" << std::optional<quint16>();
        QTest::newRow("would wrap onto 4464") << "70000" << std::optional<quint16>();
        QTest::newRow("letters") << "abc" << std::optional<quint16>();
        QTest::newRow("sign") << "+80" << std::optional<quint16>();
        QTest::newRow("negative") << "-1" << std::optional<quint16>();
        QTest::newRow("space inside") << "80 80" << std::optional<quint16>();
        QTest::newRow("empty") << "" << std::optional<quint16>();
        QTest::newRow("huge") << "99999999999999999999" << std::optional<quint16>();
    }
    void ports()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<quint16>, port);
        QCOMPARE(PortForwardEngine::parsePort(text), port);
    }

    void halfClosesPassBothWays()
    {
        QVERIFY(connectPair());
        QByteArray sent(2 << 20, Qt::Uninitialized);
        QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(sent.data()), sent.size() / 4);

        // The client sends everything and ends its side; the server still answers after that.
        QByteArray atServer, atClient;
        bool serverSawEnd = false, clientSawEnd = false, serverShutDown = false;
        connect(accepted.get(), &PortForwardSocket::received, this, [&](const QByteArray &d) { atServer += d; });
        connect(accepted.get(), &PortForwardSocket::readFinished, this, [&] {
            serverSawEnd = true;
            accepted->write(atServer);
            accepted->shutdownWrite();
        });
        connect(accepted.get(), &PortForwardSocket::writeFinished, this, [&] { serverShutDown = true; });
        connect(client.get(), &PortForwardSocket::received, this, [&](const QByteArray &d) { atClient += d; });
        connect(client.get(), &PortForwardSocket::readFinished, this, [&] { clientSawEnd = true; });
        client->write(sent);
        client->shutdownWrite();
        QTRY_VERIFY_WITH_TIMEOUT(serverSawEnd, 20000);
        QCOMPARE(atServer.size(), sent.size());
        QTRY_VERIFY_WITH_TIMEOUT(clientSawEnd, 20000);
        QVERIFY(serverShutDown);
        QVERIFY(atClient == sent);
        QVERIFY(client->isOpen());
        QVERIFY(accepted->isOpen());
    }

    void nothingIsReadBeforeTheReaderIsThere()
    {
        accepted.reset();
        qintptr descriptor = -1;
        server.incoming = [&](qintptr d) { descriptor = d; };
        auto connected = awaitTask(PortForwardSocket::connectTo(QStringLiteral("127.0.0.1"), server.serverPort()));
        QVERIFY(connected && connected->ok());
        client = std::move(connected->value());
        QTRY_VERIFY(descriptor >= 0);
        // The client speaks first and ends, as a client with a greeting does, while the
        // accepted side still waits for its channel.
        QSignalSpy clientDone(client.get(), &PortForwardSocket::writeFinished);
        client->write(QByteArrayLiteral("hello"));
        client->shutdownWrite();
        accepted = std::make_unique<PortForwardSocket>(descriptor);
        // The greeting and the end are at the accepted side, and the loop has turned with
        // them there before anyone reads.
        QVERIFY(clientDone.count() > 0 || clientDone.wait(30000));
        QVERIFY(test::passLoopTurns());
        QByteArray got;
        bool ended = false;
        connect(accepted.get(), &PortForwardSocket::received, this, [&](const QByteArray &d) { got += d; });
        connect(accepted.get(), &PortForwardSocket::readFinished, this, [&] { ended = true; });
        accepted->setReading(true);
        QTRY_VERIFY(ended);
        QCOMPARE(got, QByteArrayLiteral("hello"));
    }

    void pausedReaderHoldsTheSenderBack()
    {
        QVERIFY(connectPair());
        QByteArray atServer;
        connect(accepted.get(), &PortForwardSocket::received, this, [&](const QByteArray &d) { atServer += d; });
        accepted->setReading(false);
        const QByteArray sent(64 << 20, 'x');
        client->write(sent);
        // The kernel's buffers take a few megabytes at most; the rest waits here. Once the
        // first bytes are on their way, a reader that did read would get them within
        // these turns of the loop.
        QTRY_VERIFY_WITH_TIMEOUT(client->bytesToWrite() < sent.size(), 30000);
        QVERIFY(test::passLoopTurns());
        QVERIFY(atServer.isEmpty());
        QVERIFY2(client->bytesToWrite() > (32 << 20), qPrintable(QString::number(client->bytesToWrite())));
        accepted->setReading(true);
        QTRY_COMPARE_WITH_TIMEOUT(atServer.size(), sent.size(), 30000);
        QCOMPARE(client->bytesToWrite(), 0);
    }

    void resetIsAFailure()
    {
        QVERIFY(connectPair());
        QString reason;
        connect(accepted.get(), &PortForwardSocket::failed, this, [&](const QString &r) { reason = r; });
        client.reset();
        accepted->write(QByteArray(1 << 20, 'y'));
        // Writing into a closed connection ends in a failure, never in a crash or a hang.
        QTRY_VERIFY_WITH_TIMEOUT(!reason.isEmpty() || !accepted->isOpen(), 10000);
    }

    void connectFailsOnAClosedPort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        auto connected = awaitTask(PortForwardSocket::connectTo(QStringLiteral("127.0.0.1"), port));
        QVERIFY(connected);
        QVERIFY(!connected->ok());
        QVERIFY(connected->error().message.contains(QString::number(port)));
    }
};

} // namespace

QTEST_MAIN(TestPortForwardSocket)
#include "tst_portforwardsocket.moc"
