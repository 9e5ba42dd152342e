#include "platform/ssh/SshStream.h"

#include "platform/ssh/SshInbox.h"
#include "platform/ssh/SshSessionWorker.h"

#include <QMetaMethod>
#include <QPointer>

namespace tavrix {

using namespace sshdetail;

SshStream::SshStream(std::shared_ptr<SessionLink> link, quint64 id, std::shared_ptr<SshInbox> inbox,
                     std::shared_ptr<PostBox<SshStream>> box)
    : m_link(std::move(link))
    , m_id(id)
    , m_inbox(std::move(inbox))
    , m_box(std::move(box))
{
    m_box->bind(this);
    // Bytes may have arrived before this object existed.
    QMetaObject::invokeMethod(this, &SshStream::drain, Qt::QueuedConnection);
}

SshStream::~SshStream()
{
    m_box->detach();
    close();
}

template<typename F>
void SshStream::postToChannel(F job)
{
    m_link->box.post([id = m_id, job](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(id)) {
            job(*channel);
            w.schedulePump();
        }
    });
}

void SshStream::write(const QByteArray &data)
{
    if (m_closed || data.isEmpty())
        return;
    postToChannel([data](ChannelDriver &channel) { channel.queueWrite(data); });
}

void SshStream::closeWrite()
{
    if (!m_closed)
        postToChannel([](ChannelDriver &channel) { channel.queueEof(); });
}

void SshStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    postToChannel([](ChannelDriver &channel) { channel.close(); });
}

void SshStream::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SshStream::received))
        QMetaObject::invokeMethod(this, &SshStream::drain, Qt::QueuedConnection);
}

void SshStream::drain()
{
    if (m_finished || !isSignalConnected(QMetaMethod::fromSignal(&SshStream::received)))
        return;
    SshInbox::Batch batch = m_inbox->take();
    if (batch.wakeReader)
        m_link->box.post([](SessionWorker &w) { w.schedulePump(); });
    QPointer<SshStream> self(this);
    if (!batch.data.isEmpty())
        Q_EMIT received(batch.data);
    if (self && batch.ended && !m_finished) {
        m_finished = true;
        Q_EMIT finished();
    }
}

} // namespace tavrix
