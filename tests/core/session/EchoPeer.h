#pragma once

#include "core/session/PortForwardSocket.h"
#include "platform/ssh/SshTestUtil.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include <functional>
#include <memory>

namespace tavrix::test {

// An echo server on 127.0.0.1 that honours half-closes: it sends back everything it
// receives and ends its side only after the client has ended its own and the echo has
// gone. Remembers what each connection brought, in the order they were accepted.
class EchoPeer : public QObject {
public:
    bool start(quint16 port = 0)
    {
        m_server = std::make_unique<Listener>();
        m_server->incoming = [this](qintptr descriptor) { accept(descriptor); };
        if (!m_server->listen(QHostAddress::LocalHost, port))
            return false;
        m_port = m_server->serverPort();
        return true;
    }
    // Stops listening and ends every connection.
    void stop()
    {
        m_server.reset();
        for (PortForwardSocket *socket : findChildren<PortForwardSocket *>())
            delete socket;
    }
    // The port of the last start, also while stopped.
    quint16 port() const { return m_port; }
    int accepted() const { return int(m_received.size()); }
    // The bytes connection i sent, by order of acceptance.
    QByteArray receivedBy(int i) const { return i < m_received.size() ? *m_received.at(i) : QByteArray(); }

private:
    class Listener : public QTcpServer {
    public:
        std::function<void(qintptr)> incoming;

    protected:
        void incomingConnection(qintptr descriptor) override { incoming(descriptor); }
    };

    void accept(qintptr descriptor)
    {
        auto *socket = new PortForwardSocket(descriptor, this);
        auto received = std::make_shared<QByteArray>();
        m_received.append(received);
        connect(socket, &PortForwardSocket::received, socket, [socket, received](const QByteArray &data) {
            received->append(data);
            socket->write(data);
        });
        connect(socket, &PortForwardSocket::readFinished, socket, [socket] { socket->shutdownWrite(); });
        connect(socket, &PortForwardSocket::writeFinished, socket, &QObject::deleteLater);
        connect(socket, &PortForwardSocket::failed, socket, &QObject::deleteLater);
        socket->setReading(true);
    }

    std::unique_ptr<Listener> m_server;
    QList<std::shared_ptr<QByteArray>> m_received;
    quint16 m_port = 0;
};

// One client conversation: connects, sends, half-closes, and gathers the answer until
// the other side ends.
class EchoClient : public QObject {
public:
    bool connectTo(quint16 port)
    {
        auto connected = await(PortForwardSocket::connectTo(QStringLiteral("127.0.0.1"), port), 20000);
        if (!connected || !connected->ok()) {
            qWarning() << "client connect failed:" << (connected ? connected->error().message : QStringLiteral("timeout"));
            return false;
        }
        m_socket = std::move(connected->value());
        connect(m_socket.get(), &PortForwardSocket::received, this, [this](const QByteArray &data) { answer += data; });
        connect(m_socket.get(), &PortForwardSocket::readFinished, this, [this] { ended = true; });
        connect(m_socket.get(), &PortForwardSocket::failed, this, [this] { ended = failed = true; });
        m_socket->setReading(true);
        return true;
    }
    void send(const QByteArray &data, bool halfClose)
    {
        m_socket->write(data);
        if (halfClose)
            m_socket->shutdownWrite();
    }

    QByteArray answer;
    bool ended = false;
    bool failed = false;

private:
    std::unique_ptr<PortForwardSocket> m_socket;
};

inline QByteArray randomPayload(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// A port on 127.0.0.1 that nothing listens on at the moment.
// A port nothing listens on now, taken below the kernel's range of ephemeral ports: a
// port the kernel handed out (a connection or a port-0 listener of a test running beside
// this one) could be taken again before the forward binds it.
inline quint16 unusedPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

} // namespace tavrix::test
