#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace tavrix {

class SftpClient;
class SshRemoteForward;
class SshShell;
class SshStream;

namespace sshdetail {
class SessionWorker;
class SshLogin;
struct SessionLink;
template<typename T>
class PostBox;
} // namespace sshdetail

// One SSH-2 connection, used from the UI thread. Its libssh session, with every channel
// of it, runs on an I/O thread of its own, so no call here ever blocks: each returns a
// task, and shells, streams and SFTP clients report through queued signals. The host-key,
// prompt and password callbacks of the options are called on the UI thread and may take
// as long as the user needs; nothing is sent to the server until the host key has been
// accepted.
//
// Destroying the connection closes it at once; close() does it in order first (every
// channel closed, then the session). Channels and clients made from it may outlive it:
// they then report closed and their calls fail.
class SshConnection : public QObject, private sshdetail::ConnectionEvents {
    Q_OBJECT
public:
    explicit SshConnection(QObject *parent = nullptr);
    ~SshConnection() override;

    // TCP connect, key exchange, host-key check and log-in (keyboard-interactive, then
    // each key, then password, then "none"; after a partial success, the methods the
    // server names next). Completes when logged in or failed; a connection object opens
    // once.
    QCoro::Task<Result<void>> open(SshConnectOptions options);
    bool isConnected() const { return m_connected; }
    // Why the connection was lost, once it was; known before any of its channels reports
    // its end, so a shell that closes with it can tell its user why.
    QString lostReason() const { return m_lostReason; }

    // A shell on a pseudo-terminal. Waits for the log-in when open() is still running.
    QCoro::Task<Result<std::unique_ptr<SshShell>>> openShell(SshPtyOptions pty = {});
    // Runs one command and collects its output. Commands wait in a queue while the
    // server's limit of open sessions is reached. The command goes as UTF-8, with the
    // server's own bytes of a wire text in it (a listed name, codec::WireText) unchanged.
    QCoro::Task<Result<SshExecResult>> exec(QString command, SshStderr stderrMode = SshStderr::Drop);
    // The same; started is called on this thread once the command has its channel, so a
    // caller can tell a command still waiting in the queue from one that runs.
    QCoro::Task<Result<SshExecResult>> exec(QString command, SshStderr stderrMode, std::function<void()> started);
    // A command without a pseudo-terminal that runs as long as it is fed: what is written
    // to the channel is its standard input, output() and errorOutput() its two streams.
    // Completes once the command has its channel; waits in the same queue as exec().
    QCoro::Task<Result<std::unique_ptr<SshShell>>> openCommand(QString command);
    QCoro::Task<Result<std::unique_ptr<SftpClient>>> openSftp();
    // A direct-tcpip channel to host and port as the server reaches them.
    QCoro::Task<Result<std::unique_ptr<SshStream>>> openDirectTcpip(QString host, quint16 port);
    // Asks the server to listen on address and port. The port must be given: libssh 0.10
    // reads a server-picked port from whatever packet it handled last, which under
    // traffic is not the reply, so port 0 is refused as a usage error. A null
    // forward means the server refused.
    QCoro::Task<Result<std::unique_ptr<SshRemoteForward>>> listenForward(QString address,
                                                                         quint16 port);
    // Closes every channel, waits briefly for the server to confirm, then disconnects.
    QCoro::Task<Result<void>> close();

Q_SIGNALS:
    // The TCP connection is made; key exchange and log-in follow.
    void socketConnected();
    // The server's pre-log-in banner (legal notices and the like), as the server sent it:
    // text from outside, to be shown only as plain text. Comes at most once, during open().
    void bannerReceived(const QString &text);
    // The session ended after the log-in: closed here, by the server or by a failure.
    void disconnected(const QString &reason);

private:
    // What the I/O thread tells the connection.
    void onSocketConnected() override;
    void onHostKey(const SshHostKeyInfo &info) override;
    void onPrompts(const SshPromptRequest &request) override;
    void onPasswordWanted() override;
    void onBanner(const QString &text) override;
    void onDisconnected(const QString &reason) override;
    void onLost(const QString &reason) override { m_lostReason = reason; }

    std::shared_ptr<sshdetail::PostBox<sshdetail::ConnectionEvents>> m_box;
    std::shared_ptr<sshdetail::SessionLink> m_link;
    QThread *m_thread = nullptr;
    SshHostKeyVerifier m_verifyHostKey;
    SshPromptHandler m_promptHandler;
    SshPasswordProvider m_passwordProvider;
    bool m_openCalled = false;
    bool m_connected = false;
    QString m_lostReason;
};

} // namespace tavrix
