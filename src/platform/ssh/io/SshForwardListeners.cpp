/*
 * Keeps a table from bound port to the UI-side forward that wants its connections, and turns
 * channels the server opens into tunnel drivers. acceptIncoming() polls libssh, looks the port up
 * in the table, hands the driver to the session's channels and posts its id, inbox and box to the
 * forward. A port must be in the table before its first channel is accepted, or that channel is
 * closed.
 */
#include "platform/ssh/io/SshForwardListeners.h"

#include "platform/ssh/io/SshChannels.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshTunnelDriver.h"

namespace tavrix::sshdetail {

void SshForwardListeners::add(quint16 port, const QString &address,
                              std::shared_ptr<PostBox<RemoteForwardEvents>> target)
{
    // A second add for the same port replaces the address and target.
    m_listeners[port] = Listener{address, std::move(target)};
}

std::optional<QString> SshForwardListeners::remove(quint16 port)
{
    const auto found = m_listeners.find(port);
    if (found == m_listeners.end())
        return std::nullopt;
    // Copied out first, because erase destroys the entry that holds it.
    QString address = found->second.address;
    m_listeners.erase(found);
    return address;
}

void SshForwardListeners::acceptIncoming(ssh_session session, SessionWorker *worker,
                                         SshChannels &channels, bool &progress)
{
    if (m_listeners.empty())
        return;
    for (;;) {
        int port = 0;
        char *originator = nullptr;
        int originatorPort = 0;
        // Timeout 0 keeps the I/O thread from waiting; the loop takes channels until none is
        // pending.
        ssh_channel accepted = ssh_channel_open_forward_port(session, 0, &port, &originator,
                                                             &originatorPort);
        if (!accepted)
            return;
        progress = true;
        const QString origin = QString::fromUtf8(originator ? originator : "");
        ssh_string_free_char(originator);
        const auto listener = m_listeners.find(quint16(port));
        if (listener == m_listeners.end()) {
            ssh_channel_close(accepted);
            ssh_channel_free(accepted);
            continue;
        }
        // The id and shared handles are taken before the move gives the driver away.
        auto tunnel = std::make_unique<TunnelDriver>();
        auto inbox = tunnel->inbox();
        auto box = tunnel->uiBox();
        const quint64 id = tunnel->id();
        tunnel->attach(worker);
        tunnel->adopt(accepted);
        channels.add(std::move(tunnel));
        listener->second.target->post(
            [id, inbox, box, origin, originatorPort](RemoteForwardEvents &forward) {
                forward.onIncoming(id, inbox, box, origin, quint16(originatorPort));
            });
    }
}

void SshForwardListeners::endAll()
{
    for (auto &[port, listener] : m_listeners)
        listener.target->post([](RemoteForwardEvents &forward) { forward.onEnded(); });
    m_listeners.clear();
}

} // namespace tavrix::sshdetail
