/*
 * Joins a socket and an SSH channel by their signals: fromSocket() and fromChannel() pass bytes
 * across, and the bytesWritten handlers resume reading that a backlog had paused. The end of each
 * direction is recorded in flags, which checkEnd() weighs after every change. finish() then closes
 * both sides and emits ended() once, while a direct close() stays silent.
 */
#include "PortForwardPipe.h"

#include "PortForwardSocket.h"
#include "TermLog.h"
#include "platform/ssh/SshStream.h"

#include <utility>

namespace tavrix {

PortForwardPipe::PortForwardPipe(std::unique_ptr<PortForwardSocket> socket, std::unique_ptr<SshStream> channel,
                                 QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_channel(std::move(channel))
{
    PortForwardSocket *s = m_socket.get();
    SshStream *c = m_channel.get();
    connect(s, &PortForwardSocket::received, this, &PortForwardPipe::fromSocket);
    connect(s, &PortForwardSocket::bytesWritten, this, &PortForwardPipe::socketWritten);
    connect(s, &PortForwardSocket::readFinished, this, [this] {
        m_socketReadEnded = true;
        if (!m_channelGone) {
            m_channel->closeWrite();
            m_channelEofSent = true;
        }
        checkEnd();
    });
    connect(s, &PortForwardSocket::writeFinished, this, [this] {
        m_socketShutDown = true;
        checkEnd();
    });
    connect(s, &PortForwardSocket::failed, this, [this](const QString &reason) {
        qCInfo(lcTerm).noquote() << "Forwarded connection ended:" << reason;
        finish();
    });
    connect(c, &SshStream::bytesWritten, this, &PortForwardPipe::channelWritten);
    connect(c, &SshStream::finished, this, [this] {
        m_channelReadEnded = true;
        // The socket sends what it still has queued first; its writeFinished then sets
        // m_socketShutDown.
        m_socket->shutdownWrite();
    });
    connect(c, &SshStream::channelClosed, this, [this] {
        m_channelGone = true;
        m_socket->setReading(false);
        checkEnd();
    });
    // Reading starts only after every handler is connected, so no data or end is missed.
    setChannelReading(true);
    m_socket->setReading(true);
}

PortForwardPipe::~PortForwardPipe()
{
    close();
}

void PortForwardPipe::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Disconnected before closing, so nothing the two sides emit while closing comes back into
    // this pipe.
    m_socket->disconnect(this);
    m_channel->disconnect(this);
    m_socket->close();
    m_channel->close();
}

void PortForwardPipe::fromSocket(const QByteArray &data)
{
    m_channel->write(data);
    if (m_channel->bytesToWrite() > HighWater)
        m_socket->setReading(false);
}

void PortForwardPipe::fromChannel(const QByteArray &data)
{
    m_socket->write(data);
    if (m_socket->bytesToWrite() > HighWater)
        setChannelReading(false);
}

void PortForwardPipe::setChannelReading(bool reading)
{
    // The stream keeps what arrives while nothing takes it, and the server waits once its
    // buffer is full.
    if (reading && !m_channelReading)
        m_channelReading = connect(m_channel.get(), &SshStream::received, this, &PortForwardPipe::fromChannel);
    else if (!reading && m_channelReading)
        disconnect(std::exchange(m_channelReading, {}));
}

void PortForwardPipe::socketWritten()
{
    if (m_socket->bytesToWrite() < LowWater)
        setChannelReading(true);
    m_socket->setReading(true);
}

void PortForwardPipe::channelWritten()
{
    // The gap between the marks avoids constant switching: reading pauses above 1048576 waiting
    // bytes and resumes here below 262144.
    if (m_channel->bytesToWrite() < LowWater && !m_socketReadEnded && !m_channelGone)
        m_socket->setReading(true);
    checkEnd();
}

void PortForwardPipe::checkEnd()
{
    if (m_closed)
        return;
    // EOF sent is not enough, since bytes queued before it may still wait in the channel.
    const bool upEnded = m_channelGone || (m_channelEofSent && m_channel->bytesToWrite() == 0);
    if (upEnded && m_socketShutDown)
        finish();
}

void PortForwardPipe::finish()
{
    if (m_closed)
        return;
    close();
    Q_EMIT ended();
}

} // namespace tavrix
