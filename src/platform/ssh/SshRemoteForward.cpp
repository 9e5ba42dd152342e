#include "platform/ssh/SshRemoteForward.h"

#include "platform/ssh/io/SshSessionWorker.h"
#include "platform/ssh/SshStream.h"

#include <QPointer>

namespace tavrix {

using namespace sshdetail;

SshRemoteForward::SshRemoteForward(std::shared_ptr<SessionLink> link, QString address)
    : m_link(std::move(link))
    , m_box(std::make_shared<PostBox<RemoteForwardEvents>>(static_cast<RemoteForwardEvents *>(this), this))
    , m_address(std::move(address))
{
}

SshRemoteForward::~SshRemoteForward()
{
    m_box->detach();
    if (!m_ended && m_port != 0) {
        m_link->box.post([port = m_port](SessionWorker &w) { w.cancelForward(port, {}); });
    }
}

std::unique_ptr<SshStream> SshRemoteForward::nextPendingChannel()
{
    if (m_pending.empty())
        return nullptr;
    auto stream = std::move(m_pending.front());
    m_pending.pop_front();
    return stream;
}

QCoro::Task<Result<void>> SshRemoteForward::cancel()
{
    if (m_ended)
        co_return Result<void>();
    m_ended = true;
    Reply<Result<void>> reply;
    m_link->box.post([port = m_port, done = reply.completer()](SessionWorker &w) {
        w.cancelForward(port, done);
    });
    QPointer<SshRemoteForward> self(this);
    auto result = co_await reply;
    if (self)
        Q_EMIT self->ended();
    co_return result;
}

void SshRemoteForward::onIncoming(quint64 id, std::shared_ptr<SshInbox> inbox,
                                  std::shared_ptr<PostBox<StreamEvents>> box, const QString &, quint16)
{
    std::unique_ptr<SshStream> stream(new SshStream(m_link, id, std::move(inbox), std::move(box)));
    if (m_ended)
        return; // cancelled meanwhile: the stream's destructor closes the channel
    m_pending.push_back(std::move(stream));
    Q_EMIT newChannel();
}

void SshRemoteForward::onEnded()
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace tavrix
