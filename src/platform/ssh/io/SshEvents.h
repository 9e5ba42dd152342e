#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshTypes.h"

#include <QString>

#include <memory>

// What the I/O thread of a connection may tell each object the UI thread holds: one small
// interface per object, called through a PostBox on the object's own thread. The I/O side
// knows these and nothing else of the UI side, so no code that runs there can reach a
// UI-thread object directly.
namespace tavrix::sshdetail {

class SshInbox;
template<typename T>
class PostBox;

class ConnectionEvents {
public:
    virtual void onSocketConnected() = 0;
    virtual void onHostKey(const SshHostKeyInfo &info) = 0;
    virtual void onPrompts(const SshPromptRequest &request) = 0;
    virtual void onPasswordWanted() = 0;
    virtual void onBanner(const QString &text) = 0;
    virtual void onDisconnected(const QString &reason) = 0;
    virtual void onLost(const QString &reason) = 0;

protected:
    ~ConnectionEvents() = default;
};

class SftpClientEvents {
public:
    virtual void onClosed() = 0;

protected:
    ~SftpClientEvents() = default;
};

class SftpTransferEvents {
public:
    virtual void onProgress() = 0;
    virtual void onFinished(const Result<qint64> &result) = 0;

protected:
    ~SftpTransferEvents() = default;
};

// A channel's output waits in an inbox; the UI side is only told to drain it.
class ShellEvents {
public:
    virtual void drain() = 0;

protected:
    ~ShellEvents() = default;
};

class StreamEvents {
public:
    virtual void drain() = 0;
    virtual void onWritten(qint64 bytes) = 0;
    virtual void onChannelClosed() = 0;

protected:
    ~StreamEvents() = default;
};

class RemoteForwardEvents {
public:
    // A connection the server accepted on the forwarded port, already a channel of its
    // own: the UI side makes its stream from the inbox and the stream's box.
    virtual void onIncoming(quint64 id, std::shared_ptr<SshInbox> inbox, std::shared_ptr<PostBox<StreamEvents>> box,
                            const QString &origin, quint16 originPort)
        = 0;
    virtual void onEnded() = 0;

protected:
    ~RemoteForwardEvents() = default;
};

} // namespace tavrix::sshdetail
