#pragma once

#include "platform/ssh/io/SshEvents.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace tavrix {

namespace sshdetail {
struct SessionLink;
} // namespace sshdetail

// One TCP/IP channel (a local forward's direct-tcpip channel or an incoming channel of a
// remote forward) as a byte stream both ways, on the UI thread. Received bytes wait until
// something is connected to received(), and the server is held back while they are not
// taken.
class SshStream : public QObject, private sshdetail::StreamEvents {
    Q_OBJECT
public:
    ~SshStream() override;

    void write(const QByteArray &data);
    // Sends EOF once what was written has gone: the peer reads to its end.
    void closeWrite();
    // Closes both directions at once.
    void close();
    bool isOpen() const { return !m_finished; }
    // Bytes given to write() that have not yet gone into the server's window, so a
    // producer can wait instead of queueing without bound.
    qint64 bytesToWrite() const { return m_pendingWrite; }
    // The channel is closed both ways; what was still to be written is dropped.
    bool isChannelClosed() const { return m_channelClosed; }

Q_SIGNALS:
    void received(const QByteArray &data);
    // The peer sends no more (EOF, close or a lost connection); after the last received().
    void finished();
    // Some of the bytes written have gone out.
    void bytesWritten(qint64 bytes);
    // The channel is closed both ways (by either side or with the connection): nothing
    // written any more reaches the peer. Bytes received before it still wait to be taken,
    // so finished() may come later.
    void channelClosed();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    friend class SshConnection;
    friend class SshRemoteForward;
    SshStream(std::shared_ptr<sshdetail::SessionLink> link, quint64 id,
              std::shared_ptr<sshdetail::SshInbox> inbox,
              std::shared_ptr<sshdetail::PostBox<sshdetail::StreamEvents>> box);
    // What the I/O thread tells the stream.
    void drain() override;
    void onWritten(qint64 bytes) override;
    void onChannelClosed() override;
    template<typename F>
    void postToChannel(F job);

    std::shared_ptr<sshdetail::SessionLink> m_link;
    quint64 m_id;
    std::shared_ptr<sshdetail::SshInbox> m_inbox;
    std::shared_ptr<sshdetail::PostBox<sshdetail::StreamEvents>> m_box;
    bool m_finished = false;
    bool m_closed = false;
    bool m_channelClosed = false;
    qint64 m_pendingWrite = 0;
};

} // namespace tavrix
