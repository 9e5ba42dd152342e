#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tavrix {

// One TCP connection that a port forward carries, on the UI thread, over the socket
// descriptor itself. QTcpSocket closes the whole socket when the peer ends its side and
// cannot end its own side alone; a forward must do both, or a client that half-closes
// after sending never gets its answer. Reading can be paused: the kernel's buffers fill
// and the peer is held back. Every signal comes from the event loop, never from inside a
// call, so a handler may call anything here, close() and deleting the socket included.
class PortForwardSocket : public QObject {
    Q_OBJECT
public:
    // Takes over a connected descriptor, such as one a listener accepted. Nothing is read
    // before setReading(true), so no byte arrives before its reader is connected.
    explicit PortForwardSocket(qintptr descriptor, QObject *parent = nullptr);
    ~PortForwardSocket() override;

    // The addresses of an address text or a host name, IPv4 first; empty when the name
    // does not resolve.
    static QCoro::Task<QList<QHostAddress>> resolve(QString host);
    // Connects to host (address or name) and port, trying each address in turn.
    static QCoro::Task<Result<std::unique_ptr<PortForwardSocket>>> connectTo(QString host, quint16 port);

    void write(const QByteArray &data);
    qint64 bytesToWrite() const { return m_out.size() - m_outPos; }
    // Ends the sending side once everything written has gone; the peer reads to its end.
    void shutdownWrite();
    void setReading(bool reading);
    // Closes the socket at once; no signal follows.
    void close();
    bool isOpen() const { return m_fd >= 0; }

Q_SIGNALS:
    void received(const QByteArray &data);
    // The peer sends no more; after the last received().
    void readFinished();
    void bytesWritten(qint64 bytes);
    // The sending side is shut down after the last byte.
    void writeFinished();
    // The connection failed (reset, for instance); the socket is closed.
    void failed(const QString &reason);

private:
    void onReadable();
    void onWritable();
    void fail(const QString &reason);
    void updateWriteNotifier();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_out;
    qsizetype m_outPos = 0;
    bool m_reading = false;
    bool m_readEnded = false;
    bool m_shutdownWanted = false;
    bool m_shutDown = false;
};

} // namespace tavrix
