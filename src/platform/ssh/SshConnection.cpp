#include "platform/ssh/SshConnection.h"

#include "platform/codec/WireText.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/io/SftpDriver.h"
#include "platform/ssh/io/SshLog.h"
#include "platform/ssh/SshRemoteForward.h"
#include "platform/ssh/io/SshSessionWorker.h"
#include "platform/ssh/SshShell.h"
#include "platform/ssh/SshStream.h"
#include "platform/ssh/io/SshTunnelDriver.h"

#include <QPointer>
#include <QSet>
#include <QThread>

#include <mutex>

namespace tavrix {

using namespace sshdetail;

namespace {

// I/O threads still running. A connection does not wait for its thread when it is
// destroyed (that would block the UI thread); the threads left are joined when the
// application object goes away, before static destruction could pull libssh from
// under them.
struct IoThreads {
    QMutex mutex;
    QSet<QThread *> running;
};

IoThreads &ioThreads()
{
    static IoThreads threads;
    return threads;
}

void joinIoThreads()
{
    QList<QThread *> running;
    {
        QMutexLocker lock(&ioThreads().mutex);
        running = ioThreads().running.values();
    }
    for (QThread *thread : running)
        thread->wait(std::chrono::seconds(5));
}

// Runs one command and gathers its output on the I/O thread.
class ExecDriver final : public ChannelDriver {
public:
    ExecDriver(QByteArray command, SshStderr stderrMode, Completer<Result<SshExecResult>> done,
               std::function<void()> started)
        : ChannelDriver(Kind::Session)
        , m_command(std::move(command))
        , m_stderr(stderrMode)
        , m_done(std::move(done))
        , m_started(std::move(started))
    {
    }

protected:
    int openChannel(ssh_channel channel) override { return ssh_channel_open_session(channel); }
    int sendRequests(ssh_channel channel) override
    {
        return ssh_channel_request_exec(channel, m_command.constData());
    }
    void opened() override
    {
        queueEof(); // nothing will be typed into a command
        if (m_started)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::exchange(m_started, {}), Qt::QueuedConnection);
    }
    // Output is gathered whole, so it always has room for the full window.
    qsizetype readRoom(bool, qsizetype) override { return ReceiveWindow; }
    void received(const char *data, qsizetype size, bool stderrStream) override
    {
        if (!stderrStream || m_stderr == SshStderr::Merge)
            m_output.append(data, size);
    }
    void ended(const std::optional<Error> &error) override
    {
        if (error) {
            m_done(*error);
            return;
        }
        m_done(SshExecResult{std::move(m_output), exitStatus()});
    }

private:
    QByteArray m_command;
    SshStderr m_stderr;
    Completer<Result<SshExecResult>> m_done;
    std::function<void()> m_started;
    QByteArray m_output;
};

QCoro::Task<> askHostKey(SshHostKeyVerifier verify, SshHostKeyInfo info, LinkPtr link)
{
    bool accept = false;
    if (verify) {
        try {
            accept = co_await verify(info);
        } catch (const std::exception &e) {
            qCWarning(lcSsh) << "host key check failed:" << e.what();
        }
    }
    link->box.post([accept](SessionWorker &w) { w.answerHostKey(accept); });
}

QCoro::Task<> askPrompts(SshPromptHandler handler, SshPromptRequest request, LinkPtr link)
{
    QStringList answers;
    if (handler) {
        try {
            answers = co_await handler(request);
        } catch (const std::exception &e) {
            qCWarning(lcSsh) << "keyboard-interactive handler failed:" << e.what();
        }
    }
    link->box.post([answers](SessionWorker &w) { w.answerPrompts(answers); });
}

QCoro::Task<> askPassword(SshPasswordProvider provider, LinkPtr link)
{
    std::optional<QString> password;
    if (provider) {
        try {
            password = co_await provider();
        } catch (const std::exception &e) {
            qCWarning(lcSsh) << "password callback failed:" << e.what();
        }
    }
    link->box.post([password](SessionWorker &w) { w.answerPassword(password); });
}

} // namespace

SshConnection::SshConnection(QObject *parent)
    : QObject(parent)
    , m_box(std::make_shared<PostBox<ConnectionEvents>>(static_cast<ConnectionEvents *>(this), this))
    , m_thread(new QThread)
{
    static std::once_flag joinAtExit;
    std::call_once(joinAtExit, [] { qAddPostRoutine(joinIoThreads); });

    m_thread->setObjectName(QStringLiteral("ssh-io"));
    auto *worker = new SessionWorker(m_box);
    worker->moveToThread(m_thread);
    m_link = std::make_shared<SessionLink>(worker, m_thread);
    QThread *thread = m_thread;
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(
        thread, &QThread::finished, thread, [thread] {
            QMutexLocker lock(&ioThreads().mutex);
            ioThreads().running.remove(thread);
        },
        Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    {
        QMutexLocker lock(&ioThreads().mutex);
        ioThreads().running.insert(thread);
    }
    thread->start();
}

SshConnection::~SshConnection()
{
    m_box->detach();
    m_link->box.post([](SessionWorker &w) {
        w.shutdown();
        w.thread()->quit();
    });
    m_link->box.detach();
}

QCoro::Task<Result<void>> SshConnection::open(SshConnectOptions options)
{
    if (m_openCalled)
        co_return makeError(Error::Kind::Usage, QStringLiteral("The connection was opened already"));
    m_openCalled = true;
    // The label check is cheap and refuses a wrong kind of key before any traffic; the
    // keys themselves are read on the I/O thread (bcrypt takes a while).
    for (const SshKeySource &key : options.keys) {
        auto blocks = SshPrivateKey::splitPem(key.pem);
        if (!blocks)
            co_return blocks.error();
    }
    m_verifyHostKey = std::move(options.verifyHostKey);
    const bool keyboardInteractive = bool(options.keyboardInteractive);
    const bool laterKeyboardInteractive = !keyboardInteractive && options.laterKeyboardInteractive;
    // One handler answers every round: the first step's, else the one for later steps.
    m_promptHandler = keyboardInteractive ? std::move(options.keyboardInteractive)
                                          : std::move(options.laterKeyboardInteractive);
    m_passwordProvider = std::move(options.password);

    OpenRequest request;
    request.host = options.host;
    request.port = options.port;
    request.user = options.user;
    request.keys = std::move(options.keys);
    request.keyboardInteractive = keyboardInteractive;
    request.laterKeyboardInteractive = laterKeyboardInteractive;
    request.password = bool(m_passwordProvider);
    request.laterKeys = std::move(options.laterKeys);
    request.knownHostsPath = options.knownHostsPath;
    request.keepAliveInterval = options.keepAliveInterval;

    Reply<Result<void>> reply;
    m_link->box.post([request = std::move(request), done = reply.completer()](SessionWorker &w) mutable {
        w.open(std::move(request), std::move(done));
    });
    QPointer<SshConnection> self(this);
    Result<void> result = co_await reply;
    if (self && result)
        self->m_connected = true;
    co_return result;
}

QCoro::Task<Result<std::unique_ptr<SshShell>>> SshConnection::openShell(SshPtyOptions pty)
{
    std::unique_ptr<SshShell> shell(new SshShell(m_link));
    Reply<Result<void>> reply;
    m_link->box.post([driver = shell->makeDriver(pty, reply.completer())](SessionWorker &w) mutable {
        w.addChannel(std::move(driver));
    });
    auto opened = co_await reply;
    if (!opened)
        co_return opened.error();
    co_return std::move(shell);
}

QCoro::Task<Result<std::unique_ptr<SshShell>>> SshConnection::openCommand(QString command)
{
    if (command.isEmpty())
        co_return makeError(Error::Kind::Usage, QStringLiteral("A command channel needs a command"));
    std::unique_ptr<SshShell> shell(new SshShell(m_link));
    Reply<Result<void>> reply;
    auto driver = shell->makeCommandDriver(codec::WireText::toBytes(command), reply.completer());
    m_link->box.post([driver = std::move(driver)](SessionWorker &w) mutable { w.addChannel(std::move(driver)); });
    auto opened = co_await reply;
    if (!opened)
        co_return opened.error();
    co_return std::move(shell);
}

QCoro::Task<Result<SshExecResult>> SshConnection::exec(QString command, SshStderr stderrMode)
{
    return exec(std::move(command), stderrMode, {});
}

QCoro::Task<Result<SshExecResult>> SshConnection::exec(QString command, SshStderr stderrMode,
                                                       std::function<void()> started)
{
    Reply<Result<SshExecResult>> reply;
    // Held as the base: the frame must not hold a type of the unnamed namespace.
    std::unique_ptr<ChannelDriver> driver = std::make_unique<ExecDriver>(codec::WireText::toBytes(command), stderrMode, reply.completer(), std::move(started));
    m_link->box.post([driver = std::move(driver)](SessionWorker &w) mutable {
        w.addChannel(std::move(driver));
    });
    co_return co_await reply;
}

QCoro::Task<Result<std::unique_ptr<SftpClient>>> SshConnection::openSftp()
{
    std::unique_ptr<SftpClient> client(new SftpClient(m_link));
    Reply<Result<void>> reply;
    m_link->box.post([driver = client->makeDriver(reply.completer())](SessionWorker &w) mutable {
        w.addChannel(std::move(driver));
    });
    auto opened = co_await reply;
    if (!opened)
        co_return opened.error();
    co_return std::move(client);
}

QCoro::Task<Result<std::unique_ptr<SshStream>>> SshConnection::openDirectTcpip(QString host, quint16 port)
{
    Reply<Result<void>> reply;
    auto driver = std::make_unique<TunnelDriver>(host.toUtf8(), port, reply.completer());
    std::unique_ptr<SshStream> stream(new SshStream(m_link, driver->id(), driver->inbox(), driver->uiBox()));
    m_link->box.post([driver = std::move(driver)](SessionWorker &w) mutable {
        w.addChannel(std::move(driver));
    });
    auto opened = co_await reply;
    if (!opened)
        co_return opened.error();
    co_return std::move(stream);
}

QCoro::Task<Result<std::unique_ptr<SshRemoteForward>>> SshConnection::listenForward(QString address,
                                                                                    quint16 port)
{
    if (port == 0)
        co_return makeError(Error::Kind::Usage, QStringLiteral("A remote forward needs a port"));
    std::unique_ptr<SshRemoteForward> forward(new SshRemoteForward(m_link, address));
    Reply<Result<std::optional<ForwardGrant>>> reply;
    m_link->box.post([address, port, box = forward->box(), done = reply.completer()](SessionWorker &w) {
        w.listenForward(address, port, box, done);
    });
    auto granted = co_await reply;
    if (!granted)
        co_return granted.error();
    if (!granted.value())
        co_return std::unique_ptr<SshRemoteForward>();
    forward->setBoundPort(granted.value()->boundPort);
    co_return std::move(forward);
}

QCoro::Task<Result<void>> SshConnection::close()
{
    Reply<Result<void>> reply;
    m_link->box.post([done = reply.completer()](SessionWorker &w) { w.closeOrderly(done); });
    co_return co_await reply;
}

void SshConnection::onSocketConnected()
{
    Q_EMIT socketConnected();
}

void SshConnection::onHostKey(const SshHostKeyInfo &info)
{
    askHostKey(m_verifyHostKey, info, m_link);
}

void SshConnection::onPrompts(const SshPromptRequest &request)
{
    qCDebug(lcSsh) << "keyboard-interactive:" << request.name << request.instruction;
    for (const SshPrompt &prompt : request.prompts)
        qCDebug(lcSsh) << "  prompt" << prompt.text << "echo" << prompt.echo;
    askPrompts(m_promptHandler, request, m_link);
}

void SshConnection::onPasswordWanted()
{
    askPassword(m_passwordProvider, m_link);
}

void SshConnection::onBanner(const QString &text)
{
    Q_EMIT bannerReceived(text);
}

void SshConnection::onDisconnected(const QString &reason)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    if (wasConnected)
        Q_EMIT disconnected(reason);
}

} // namespace tavrix
