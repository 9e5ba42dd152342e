#pragma once

#include "platform/ssh/io/SocketReadAhead.h"
#include "platform/ssh/io/SshChannelDriver.h"
#include "platform/ssh/io/SshChannels.h"
#include "platform/ssh/io/SshForwardListeners.h"
#include "platform/ssh/io/SshGlobalRequests.h"
#include "platform/ssh/io/SshKnownHosts.h"
#include "platform/ssh/io/SshLogin.h"
#include "platform/ssh/io/SshPlumbing.h"
#include "platform/ssh/io/SshPrivateKey.h"
#include "platform/ssh/io/SshTypes.h"

#include <libssh/libssh.h>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tavrix::sshdetail {

class ConnectionEvents;
class RemoteForwardEvents;
class SessionWorker;

// The UI side's way to the I/O thread of one connection.
struct SessionLink {
    explicit SessionLink(SessionWorker *worker, QThread *thread)
        : box(worker)
        , ioThread(thread)
    {
    }
    PostBox<SessionWorker> box;
    QThread *const ioThread;
};
using LinkPtr = std::shared_ptr<SessionLink>;

// What the worker needs of a log-in; the callbacks themselves stay on the UI thread.
struct OpenRequest {
    QString host;
    quint16 port = 22;
    QString user;
    QList<SshKeySource> keys;
    bool keyboardInteractive = false;
    bool password = false;
    // For the steps after a partial success only.
    QList<SshKeySource> laterKeys;
    bool laterKeyboardInteractive = false;
    QString knownHostsPath;
    std::chrono::milliseconds keepAliveInterval{10000};
};

// Owns the libssh session of one connection and every channel of it, on the
// connection's own I/O thread; never touched from any other thread. Its work is driven
// by the socket's readiness (QSocketNotifier), by jobs posted from the UI side and by the
// keep-alive timer: each of them ends in a pump that moves whatever can move without
// blocking. It reports to the SshConnection on the UI thread through queued calls.
// It opens and closes the session itself and leaves the log-in, the channels, the global
// requests and the remote forwards' listeners to parts it owns.
class SessionWorker : public QObject {
    Q_OBJECT
public:
    explicit SessionWorker(std::shared_ptr<PostBox<ConnectionEvents>> ui);
    ~SessionWorker() override;

    // Jobs; all run on the I/O thread.
    void open(OpenRequest request, Completer<Result<void>> done);
    void answerHostKey(bool accept);
    void answerPrompts(const QStringList &answers);
    void answerPassword(const std::optional<QString> &password);
    void addChannel(std::unique_ptr<ChannelDriver> driver);
    ChannelDriver *channel(quint64 id) const;
    void listenForward(const QString &address, quint16 port,
                       std::shared_ptr<PostBox<RemoteForwardEvents>> target,
                       Completer<Result<std::optional<ForwardGrant>>> done);
    void cancelForward(quint16 boundPort, Completer<Result<void>> done);
    void closeOrderly(Completer<Result<void>> done);
    // The UI side is gone: drop everything at once and end the thread.
    void shutdown();

    ssh_session session() const { return m_session; }
    bool isReady() const { return m_phase == Phase::Ready; }
    // Whether the socket still has encrypted bytes queued; engines hold back new
    // requests meanwhile so that the queue stays short.
    bool sendBacklog() const;
    void schedulePump();
    // A channel is about to write: holds the socket's packets back until the pump's pass
    // ends, so that they leave together.
    void corkForWrites();

private:
    // Rounds of one pump before the worker yields to its event queue, so that a flood on
    // the socket cannot starve the jobs posted from the UI.
    static constexpr int PumpRounds = 8;
    static constexpr std::chrono::seconds CloseGrace{2};
    // A keep-alive unanswered this long ends the connection: with the usual interval of
    // 10 s a server that stops answering is noticed within two intervals.
    static constexpr qint64 KeepAliveAnswerLimitMs = 8000;

    enum class Phase {
        Idle,
        TcpConnecting,
        Handshake,
        WaitingHostKey,
        Authenticating,
        WaitingUser,
        Ready,
        Closing,
        Closed,
    };

    void pump();
    void pumpOnce(bool &progress);
    void uncork();
    void startTcp();
    void tryNextAddress();
    void tcpWritable();
    void startHandshake();
    void stepHandshake();
    void checkHostKey();
    // "SHA256:" and the unpadded Base64 of the SHA-256 of the key blob.
    static QString fingerprintOf(const QByteArray &keyBase64);
    void startAuth();
    void stepAuth();
    void becomeReady();
    void stepReady(bool &progress);
    void sendKeepAlive();
    void failOpen(const Error &error);
    void lose(const QString &reason);
    void finishClosing();
    void releaseSession();
    void updateNotifiers();
    void setSocket(int fd);
    // Whether m_fd still names the socket set: libssh may have closed it, and the number
    // be another file's by now.
    bool stillOurSocket() const;

    std::shared_ptr<PostBox<ConnectionEvents>> m_ui;
    Phase m_phase = Phase::Idle;
    OpenRequest m_request;
    Completer<Result<void>> m_openDone;
    Completer<Result<void>> m_closeDone;

    struct AddrInfoDeleter {
        void operator()(struct addrinfo *info) const;
    };
    std::unique_ptr<struct addrinfo, AddrInfoDeleter> m_addresses;
    struct addrinfo *m_nextAddress = nullptr;
    QString m_lastTcpError;
    int m_fd = -1;
    // Device and inode of the socket, which tell it from a later file of the same number.
    std::pair<dev_t, ino_t> m_socketIdentity{};
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<SocketReadAhead> m_readAhead;

    ssh_session m_session = nullptr;
    ssh_event m_event = nullptr;
    std::optional<SshKnownHosts::Entry> m_offeredKey;

    SshLogin m_login;
    SshChannels m_channels;
    SshGlobalRequests m_globals;
    SshForwardListeners m_listeners;

    QTimer *m_keepAlive = nullptr;
    // Since the keep-alive now waiting for its answer was queued.
    QElapsedTimer m_keepAliveWaiting;
    QTimer *m_closeDeadline = nullptr;
    bool m_inPump = false;
    int m_corkedFd = -1; // the socket corked in this pass
    bool m_pumpAgain = false;
    bool m_pumpPosted = false;
};

} // namespace tavrix::sshdetail
