#include "platform/ssh/io/SshGlobalRequests.h"

#include "platform/ssh/io/SshSessionStatus.h"

#include <libssh/server.h> // ssh_send_keepalive

namespace tavrix::sshdetail {

bool SshGlobalRequests::queueKeepAlive()
{
    for (const auto &request : m_queue) {
        if (request.kind == Request::Kind::KeepAlive)
            return false; // the last one is still unanswered
    }
    Request request;
    request.kind = Request::Kind::KeepAlive;
    m_queue.push_back(std::move(request));
    return true;
}

void SshGlobalRequests::queueListen(const QString &address, quint16 port,
                                    std::shared_ptr<PostBox<RemoteForwardEvents>> target,
                                    Completer<Result<std::optional<ForwardGrant>>> done)
{
    Request request;
    request.kind = Request::Kind::Listen;
    request.address = address;
    request.port = port;
    request.target = std::move(target);
    request.listenDone = std::move(done);
    m_queue.push_back(std::move(request));
}

void SshGlobalRequests::queueCancel(const QString &address, quint16 port,
                                    Completer<Result<void>> done)
{
    Request request;
    request.kind = Request::Kind::Cancel;
    request.address = address;
    request.port = port;
    request.cancelDone = std::move(done);
    m_queue.push_back(std::move(request));
}

// libssh 0.10 keeps one global request state per session and, in non-blocking mode,
// leaves a keep-alive's answer in it until the next global request call takes it out:
// a tcpip-forward sent straight after a keep-alive would be answered with the
// keep-alive's refusal and never reach the server. So the requests go one at a time, and
// after each keep-alive the answer is taken out with a call that, should the state be
// empty after all, only asks the server to cancel a forward that does not exist.
void SshGlobalRequests::step(ssh_session session, SshForwardListeners &listeners, bool &progress)
{
    while (!m_queue.empty()) {
        Request &request = m_queue.front();
        int rc = SSH_OK;
        switch (request.kind) {
        case Request::Kind::KeepAlive:
            if (!request.sent) {
                ssh_send_keepalive(session);
                request.sent = true;
            }
            rc = ssh_channel_cancel_forward(session, "127.0.0.1", 0);
            break;
        case Request::Kind::Listen: {
            const QByteArray address = request.address.toUtf8();
            rc = ssh_channel_listen_forward(session, address.constData(), request.port, nullptr);
            request.sent = true;
            if (rc == SSH_AGAIN)
                return;
            if (rc == SSH_OK) {
                listeners.add(request.port, request.address, request.target);
                request.listenDone(std::optional<ForwardGrant>(ForwardGrant{request.port}));
            } else if (SshSessionStatus::alive(session)) {
                request.listenDone(std::optional<ForwardGrant>()); // refused
            } else {
                request.listenDone(
                    SshSessionStatus::networkError(SshSessionStatus::lastError(session)));
            }
            break;
        }
        case Request::Kind::Cancel: {
            const QByteArray address = request.address.toUtf8();
            rc = ssh_channel_cancel_forward(session, address.constData(), request.port);
            request.sent = true;
            if (rc == SSH_AGAIN)
                return;
            if (rc == SSH_OK)
                request.cancelDone(Result<void>());
            else
                request.cancelDone(makeError(Error::Kind::Remote, SshSessionStatus::lastError(session)));
            break;
        }
        }
        if (rc == SSH_AGAIN)
            return;
        m_queue.pop_front();
        progress = true;
    }
}

void SshGlobalRequests::failAll(const Error &error)
{
    while (!m_queue.empty()) {
        Request &request = m_queue.front();
        if (request.listenDone)
            request.listenDone(error);
        if (request.cancelDone)
            request.cancelDone(error);
        m_queue.pop_front();
    }
}

} // namespace tavrix::sshdetail
