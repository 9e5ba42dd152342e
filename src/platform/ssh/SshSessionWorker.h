#pragma once

#include "platform/ssh/SshChannelDriver.h"
#include "platform/ssh/SshKnownHosts.h"
#include "platform/ssh/SshPlumbing.h"
#include "platform/ssh/SshPrivateKey.h"
#include "platform/ssh/SshTypes.h"

#include <libssh/libssh.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace tavrix {
class SshConnection;
class SshRemoteForward;
}

namespace tavrix::sshdetail {

class SessionWorker;

// The UI side's way to the I/O thread of one connection.
struct SessionLink {
    explicit SessionLink(SessionWorker *worker, QThread *thread) : box(worker), ioThread(thread) {}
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
    QString knownHostsPath;
    std::chrono::milliseconds keepAliveInterval{10000};
};

// A remote forward the server accepted, and where its incoming channels go.
struct ForwardGrant {
    quint16 boundPort = 0;
};

// Owns the libssh session of one connection and every channel of it, on the
// connection's own I/O thread; never touched from any other thread. Its work is driven
// by the socket's readiness (QSocketNotifier), by jobs posted from the UI side and by the
// keep-alive timer: each of them ends in a pump that moves whatever can move without
// blocking. It reports to the SshConnection on the UI thread through queued calls.
class SessionWorker : public QObject {
    Q_OBJECT
public:
    explicit SessionWorker(std::shared_ptr<PostBox<SshConnection>> ui);
    ~SessionWorker() override;

    // Jobs; all run on the I/O thread.
    void open(OpenRequest request, Completer<Result<void>> done);
    void answerHostKey(bool accept);
    void answerPrompts(const QStringList &answers);
    void answerPassword(const std::optional<QString> &password);
    void addChannel(std::unique_ptr<ChannelDriver> driver);
    ChannelDriver *channel(quint64 id) const;
    void listenForward(const QString &address, quint16 port,
                       std::shared_ptr<PostBox<SshRemoteForward>> target,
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

private:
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
    enum class AuthMethod { KeyboardInteractive, PublicKey, Password, None };
    struct AuthAttempt {
        AuthMethod method;
        size_t keyIndex = 0;
    };
    struct GlobalRequest {
        enum class Kind { KeepAlive, Listen, Cancel } kind;
        QString address;
        quint16 port = 0;
        std::shared_ptr<PostBox<SshRemoteForward>> target;
        Completer<Result<std::optional<ForwardGrant>>> listenDone;
        Completer<Result<void>> cancelDone;
        bool sent = false;
    };
    struct Listener {
        QString address;
        std::shared_ptr<PostBox<SshRemoteForward>> target;
    };

    void pump();
    void pumpOnce(bool &progress);
    void startTcp();
    void tryNextAddress();
    void tcpWritable();
    void startHandshake();
    void stepHandshake();
    void checkHostKey();
    void startAuth();
    void stepAuth();
    int stepKeyboardInteractive();
    void becomeReady();
    void stepReady(bool &progress);
    void stepGlobals(bool &progress);
    void acceptForwardedChannels(bool &progress);
    void stepChannels(bool &progress);
    void sendKeepAlive();
    void failOpen(const Error &error);
    void failGlobals(const Error &error);
    void lose(const QString &reason);
    void finishClosing();
    void releaseSession();
    bool sessionAlive() const;
    void updateNotifiers();
    void setSocket(int fd);
    QString libsshError() const;

    std::shared_ptr<PostBox<SshConnection>> m_ui;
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
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;

    ssh_session m_session = nullptr;
    ssh_event m_event = nullptr;
    std::optional<SshKnownHosts::Entry> m_offeredKey;

    std::vector<SshPrivateKey::KeyHandle> m_keys;
    std::vector<AuthAttempt> m_auth;
    size_t m_authIndex = 0;
    bool m_passwordAsked = false;
    std::optional<QByteArray> m_password;

    std::vector<std::unique_ptr<ChannelDriver>> m_channels;
    static constexpr int DefaultSessionLimit = 10; // OpenSSH's default MaxSessions
    int m_sessionLimit = DefaultSessionLimit;      // until the server shows less

    std::deque<GlobalRequest> m_globals;
    bool m_keepAliveUnread = false;
    std::map<quint16, Listener> m_listeners;

    QTimer *m_keepAlive = nullptr;
    QTimer *m_closeDeadline = nullptr;
    QTimer *m_sessionRetry = nullptr;
    bool m_inPump = false;
    bool m_pumpAgain = false;
    bool m_pumpPosted = false;
};

} // namespace tavrix::sshdetail
