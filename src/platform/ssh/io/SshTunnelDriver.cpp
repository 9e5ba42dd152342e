/*
 * Carries a forwarded TCP/IP stream between its SSH channel and the reader: received bytes wait in
 * the inbox, while drain, write progress and closing are posted as events through the box.
 */
#include "platform/ssh/io/SshTunnelDriver.h"

namespace tavrix::sshdetail {

TunnelDriver::TunnelDriver()
    : ChannelDriver(Kind::Tunnel)
{
}

TunnelDriver::TunnelDriver(QByteArray host, quint16 port, Completer<Result<void>> opened)
    : ChannelDriver(Kind::Tunnel)
    , m_host(std::move(host))
    , m_port(port)
    , m_opened(std::move(opened))
{
}

int TunnelDriver::openChannel(ssh_channel channel)
{
    // The last two arguments are the originator address and port reported to the server, not a
    // local socket to bind.
    return ssh_channel_open_forward(channel, m_host.constData(), m_port, "127.0.0.1", 0);
}

void TunnelDriver::received(const char *data, qsizetype size, bool stderrStream)
{
    if (!stderrStream && m_inbox->append(data, size))
        notify();
}

void TunnelDriver::remoteEof()
{
    if (m_inbox->finish())
        notify();
}

void TunnelDriver::written(qsizetype bytes)
{
    m_box->post([bytes](StreamEvents &stream) { stream.onWritten(bytes); });
}

void TunnelDriver::ended(const std::optional<Error> &error)
{
    if (error)
        m_opened(*error);
    // Finished first, then drain, then closed: the remaining data is announced before the closing.
    m_inbox->finish();
    notify();
    m_box->post([](StreamEvents &stream) { stream.onChannelClosed(); });
}

void TunnelDriver::notify()
{
    m_box->post([](StreamEvents &stream) { stream.drain(); });
}

} // namespace tavrix::sshdetail
