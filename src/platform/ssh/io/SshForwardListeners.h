#pragma once

#include "platform/ssh/io/SshPlumbing.h"

#include <libssh/libssh.h>

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tavrix::sshdetail {

class RemoteForwardEvents;

class SessionWorker;
class SshChannels;

// A remote forward the server accepted, and where its incoming channels go.
struct ForwardGrant {
    quint16 boundPort = 0;
};

// The ports the server listens on for one session (remote forwards), and the forward on
// the UI side that takes the channels the server opens on each. Owned by the session
// worker, used on the connection's I/O thread.
class SshForwardListeners {
public:
    bool empty() const { return m_listeners.empty(); }
    void add(quint16 port, const QString &address, std::shared_ptr<PostBox<RemoteForwardEvents>> target);
    // Forgets the listener on port; the address it listened on, if there was one.
    std::optional<QString> remove(quint16 port);
    // Takes the channels the server has opened on our ports into channels, each handed
    // to its forward; a channel on a port we do not listen on is closed.
    void acceptIncoming(ssh_session session, SessionWorker *worker, SshChannels &channels,
                        bool &progress);
    // Tells every forward that no more channels come, and forgets them.
    void endAll();
    void clear() { m_listeners.clear(); }

private:
    struct Listener {
        QString address;
        std::shared_ptr<PostBox<RemoteForwardEvents>> target;
    };

    std::map<quint16, Listener> m_listeners;
};

} // namespace tavrix::sshdetail
