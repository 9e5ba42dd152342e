#pragma once

#include "platform/ssh/io/SshChannelDriver.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshInbox.h"
#include "platform/ssh/io/SshPlumbing.h"

#include <memory>

namespace tavrix::sshdetail {

// A TCP/IP channel carried as a byte stream both ways: direct-tcpip opened here, or
// forwarded-tcpip opened by the server for a remote forward (then adopted already open).
class TunnelDriver final : public ChannelDriver {
public:
    // An incoming channel of a remote forward.
    TunnelDriver();
    // A direct-tcpip channel to host and port.
    TunnelDriver(QByteArray host, quint16 port, Completer<Result<void>> opened);

    std::shared_ptr<SshInbox> inbox() const { return m_inbox; }
    std::shared_ptr<PostBox<StreamEvents>> uiBox() const { return m_box; }

protected:
    int openChannel(ssh_channel channel) override;
    void opened() override { m_opened(Result<void>()); }
    // A TCP/IP channel has no standard error; anything there is read and dropped, so that
    // the end of the channel is seen once its data is read.
    qsizetype readRoom(bool stderrStream, qsizetype held) override
    {
        return stderrStream ? 1 << 16 : m_inbox->room(held);
    }
    void received(const char *data, qsizetype size, bool stderrStream) override;
    void remoteEof() override;
    void written(qsizetype bytes) override;
    void ended(const std::optional<Error> &error) override;

private:
    void notify();

    QByteArray m_host;
    quint16 m_port = 0;
    Completer<Result<void>> m_opened;
    std::shared_ptr<SshInbox> m_inbox = std::make_shared<SshInbox>(1 << 20);
    std::shared_ptr<PostBox<StreamEvents>> m_box = std::make_shared<PostBox<StreamEvents>>();
};

} // namespace tavrix::sshdetail
