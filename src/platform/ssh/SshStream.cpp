#include "platform/ssh/SshStream.h"

#include "platform/ssh/io/SshInbox.h"
#include "platform/ssh/io/SshSessionWorker.h"

#include <QMetaMethod>
#include <QPointer>

namespace tavrix {

using namespace sshdetail;

SshStream::SshStream(std::shared_ptr<SessionLink> link, quint64 id, std::shared_ptr<SshInbox> inbox,
                     std::shared_ptr<PostBox<StreamEvents>> box)
    : m_link(std::move(link))
    , m_id(id)
    , m_inbox(std::move(inbox))
    , m_box(std::move(box))
{
    m_box->bind(static_cast<StreamEvents *>(this), this);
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
    if (m_closed || m_channelClosed || data.isEmpty())
        return;
    m_pendingWrite += data.size();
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

void SshStream::onWritten(qint64 bytes)
{
    if (m_channelClosed)
        return;
    m_pendingWrite = std::max<qint64>(0, m_pendingWrite - bytes);
    Q_EMIT bytesWritten(bytes);
}

void SshStream::onChannelClosed()
{
    if (m_channelClosed)
        return;
    // Bytes may still be waiting to be taken; the end of the channel comes after them.
    drain();
    m_channelClosed = true;
    m_pendingWrite = 0;
    Q_EMIT channelClosed();
}

} // namespace tavrix
