#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshEvents.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <memory>

namespace tavrix {

class SshStream;

namespace sshdetail {
struct SessionLink;
} // namespace sshdetail

// A port the server listens on for us (tcpip-forward), made by
// SshConnection::listenForward. Each connection the server accepts there arrives as a
// channel, taken one at a time with nextPendingChannel() after newChannel(), as with
// QTcpServer. Destroying the forward cancels it on the server.
class SshRemoteForward : public QObject, private sshdetail::RemoteForwardEvents {
    Q_OBJECT
public:
    ~SshRemoteForward() override;

    const QString &address() const { return m_address; }
    quint16 boundPort() const { return m_port; }
    bool isActive() const { return !m_ended; }

    bool hasPendingChannels() const { return !m_pending.empty(); }
    std::unique_ptr<SshStream> nextPendingChannel();

    // Asks the server to stop listening; no channel arrives afterwards.
    QCoro::Task<Result<void>> cancel();

Q_SIGNALS:
    void newChannel();
    // No more channels will come: cancelled, or the connection closed.
    void ended();

private:
    friend class SshConnection;
    SshRemoteForward(std::shared_ptr<sshdetail::SessionLink> link, QString address);
    std::shared_ptr<sshdetail::PostBox<sshdetail::RemoteForwardEvents>> box() const { return m_box; }
    void setBoundPort(quint16 port) { m_port = port; }
    // What the I/O thread tells the forward.
    void onIncoming(quint64 id, std::shared_ptr<sshdetail::SshInbox> inbox,
                    std::shared_ptr<sshdetail::PostBox<sshdetail::StreamEvents>> box, const QString &origin,
                    quint16 originPort) override;
    void onEnded() override;

    std::shared_ptr<sshdetail::SessionLink> m_link;
    std::shared_ptr<sshdetail::PostBox<sshdetail::RemoteForwardEvents>> m_box;
    QString m_address;
    quint16 m_port = 0;
    bool m_ended = false;
    std::deque<std::unique_ptr<SshStream>> m_pending;
};

} // namespace tavrix
