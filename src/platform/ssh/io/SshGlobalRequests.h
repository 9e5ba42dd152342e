#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshForwardListeners.h"
#include "platform/ssh/io/SshPlumbing.h"

#include <libssh/libssh.h>

#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace tavrix::sshdetail {

class RemoteForwardEvents;

// The global requests of one session: keep-alives, and asking the server to listen for
// a remote forward or to stop. They go to the server one at a time, in the order asked.
// Owned by the session worker, which steps them on every pump of the ready session on
// the connection's I/O thread.
class SshGlobalRequests {
public:
    // Queues a keep-alive; false, and nothing queued, while the last one is unanswered.
    bool queueKeepAlive();
    void queueListen(const QString &address, quint16 port,
                     std::shared_ptr<PostBox<RemoteForwardEvents>> target,
                     Completer<Result<std::optional<ForwardGrant>>> done);
    void queueCancel(const QString &address, quint16 port, Completer<Result<void>> done);
    // Sends the requests and takes their answers as far as the server has replied; a
    // forward the server accepted joins listeners.
    void step(ssh_session session, SshForwardListeners &listeners, bool &progress);
    // Answers every queued request with error and forgets them.
    void failAll(const Error &error);
    void clear() { m_queue.clear(); }

private:
    struct Request {
        enum class Kind { KeepAlive,
                          Listen,
                          Cancel } kind;
        QString address;
        quint16 port = 0;
        std::shared_ptr<PostBox<RemoteForwardEvents>> target;
        Completer<Result<std::optional<ForwardGrant>>> listenDone;
        Completer<Result<void>> cancelDone;
        bool sent = false;
    };

    std::deque<Request> m_queue;
};

} // namespace tavrix::sshdetail
