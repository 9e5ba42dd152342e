#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>

namespace tavrix {

class PortForwardSocket;
class SshStream;

// One connection carried by a port forward: a TCP socket on this computer joined to an
// SSH channel, bytes copied both ways. Each way is held back while the other end has not
// taken what it was given: the socket is not read while the channel's writes wait, the
// channel is not read while the socket's writes wait. The end of one way passes on as the
// end of that way only (EOF on the channel, a write shutdown on the socket), so either
// side may half-close; the pipe ends when both ways have ended, when the channel is gone
// or when the socket fails. Owned by its forward.
class PortForwardPipe : public QObject {
    Q_OBJECT
public:
    // Beyond this many bytes waiting on one side the other side is no longer read.
    static constexpr qint64 HighWater = 1 << 20;
    static constexpr qint64 LowWater = 256 << 10;

    PortForwardPipe(std::unique_ptr<PortForwardSocket> socket, std::unique_ptr<SshStream> channel,
                    QObject *parent = nullptr);
    ~PortForwardPipe() override;

    // Ends both ways at once.
    void close();
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    // Both ways ended or one side failed; both sides are closed.
    void ended();

private:
    void fromSocket(const QByteArray &data);
    void fromChannel(const QByteArray &data);
    void setChannelReading(bool reading);
    void socketWritten();
    void channelWritten();
    void checkEnd();
    void finish();

    std::unique_ptr<PortForwardSocket> m_socket;
    std::unique_ptr<SshStream> m_channel;
    QMetaObject::Connection m_channelReading;
    bool m_socketReadEnded = false;  // the socket's peer sends no more
    bool m_channelEofSent = false;   // ... and that end was passed on
    bool m_channelReadEnded = false; // the channel's peer sends no more
    bool m_socketShutDown = false;   // ... and that end was passed on
    bool m_channelGone = false;
    bool m_closed = false;
};

} // namespace tavrix
