#include "TermModel.h"

#include "PortForwardEngine.h"
#include "TermIoRoute.h"
#include "TermLog.h"
#include "TermMonitor.h"
#include "TermOutputBroadcast.h"
#include "core/common/util/SafeText.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "platform/common/CoroutineLog.h"
#include "platform/codec/TerminalCodec.h"
#include "platform/codec/WireText.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/zmodem/ZmodemFilePicker.h"

#include <QTimer>

namespace tavrix {

using termauth::Attempt;

namespace {

const QString MissingCertificate = QStringLiteral("Certificate is not found, please check..");

QCoro::Task<bool> confirmKey(std::shared_ptr<TermPrompter> prompter, SshHostKeyInfo key)
{
    if (!prompter)
        co_return false;
    QCoro::Task<bool> confirming = prompter->confirmHostKey(std::move(key));
    const bool trusted = co_await std::move(confirming);
    co_return trusted;
}

QCoro::Task<std::optional<QString>> storedPassword(std::shared_ptr<HostModel> host)
{
    // A local copy: QCoro 0.8 moves from a non-const lvalue handed to co_return, which
    // would empty the record's password.
    std::optional<QString> password = host->password;
    co_return password;
}

QCoro::Task<std::optional<QString>> givenPassword(QString password)
{
    co_return password;
}

// Closes a connection in order and keeps it alive until it is closed.
QCoro::Task<void> closeInBackground(std::shared_ptr<SshConnection> client)
{
    // A connection that never logged in has no channels to close in order; letting it go
    // ends it at once.
    if (!client || !client->isConnected())
        co_return;
    const Result<void> closed = co_await client->close();
    if (!closed)
        qCInfo(lcTerm).noquote() << "Closing a connection:" << closed.error().message;
}

} // namespace

struct TermModel::Plan {
    SshConnectOptions options;
};

TermModel::TermModel(std::unique_ptr<TerminalModel> terminal, std::shared_ptr<HostModel> host, QString key,
                     std::unique_ptr<TerminalController> controller, std::shared_ptr<TermEnvironment> environment)
    : tabKey(std::move(key))
    , host(std::move(host))
    , forwardServiceLogic(environment ? environment->forwards : nullptr)
    , m_terminal(std::move(terminal))
    , m_controller(std::move(controller))
    , m_environment(environment ? std::move(environment) : std::make_shared<TermEnvironment>())
{
    // Until a shell is up, whatever is typed or pasted has nowhere to go.
    m_terminal->setOutputHandler({});
}

TermModel::~TermModel()
{
    m_forwards.reset();
    m_route.reset();
    if (m_terminal) {
        m_terminal->setOutputHandler({});
        m_terminal->setResizeHandler({});
    }
}

QCoro::Task<void> TermModel::openConnection(TermOutputBroadcast &broadcast)
{
    co_await attempt(Attempt::Opening, &broadcast);
}

QCoro::Task<void> TermModel::reConnect(TermOutputBroadcast &controller)
{
    co_await attempt(Attempt::Reconnect, &controller);
}

QCoro::Task<std::optional<TermModel::Plan>> TermModel::makePlan(Attempt kind)
{
    Plan plan;
    SshConnectOptions &options = plan.options;
    options.host = host->ipAddress;
    options.port = quint16(host->port);
    options.user = host->username;
    options.knownHostsPath = m_environment->knownHostsPath;
    options.verifyHostKey = [prompter = m_environment->prompter](SshHostKeyInfo key) {
        return confirmKey(prompter, std::move(key));
    };
    options.password = [host = host]() { return storedPassword(host); };

    std::shared_ptr<CertificateModel> certificate;
    if (host->certificateId && !host->certificateId->isEmpty() && m_environment->certificates)
        certificate = m_environment->certificates->getCertificateById(*host->certificateId);

    switch (host->connectionType) {
    case termauth::PrivateKey:
        if (!certificate) {
            writeNotice(MissingCertificate);
            co_return std::nullopt;
        }
        options.keys = {termauth::keySource(*certificate, host->connectionType)};
        break;
    case termauth::KeyboardInteractive:
        if (certificate && kind == Attempt::Opening)
            options.keys = {termauth::keySource(*certificate, host->connectionType)};
        options.keyboardInteractive = termauth::promptHandler(kind, host, m_environment->prompter, m_environment->saveHost);
        break;
    default: {
        // A host without a stored password is asked for one before anything goes on the
        // network; the typed password serves this connection only. A reconnection offers
        // what is stored, even when that is empty.
        if (kind == Attempt::Opening && (!host->password || host->password->isEmpty())) {
            const quint64 number = m_attempts;
            std::optional<QString> typed;
            if (m_environment->prompter) {
                // A named request: GCC 12 destroys aggregate temporaries in co_await twice.
                TermSecretRequest request = termauth::passwordRequest(false);
                QCoro::Task<std::optional<QString>> asking = m_environment->prompter->askSecret(std::move(request));
                typed = co_await std::move(asking);
            }
            if (!isCurrent(number))
                co_return std::nullopt;
            options.password = [password = typed.value_or(QString())]() { return givenPassword(password); };
        }
        break;
    }
    }
    termauth::addLaterSteps(options, kind, host, certificate.get(), m_environment->prompter, m_environment->saveHost);
    co_return plan;
}

QCoro::Task<void> TermModel::attempt(Attempt kind, TermOutputBroadcast *broadcast)
{
    // The rows may drop the tab while this runs; it stays alive until the attempt ends.
    const auto self = shared_from_this();
    const quint64 number = ++m_attempts;

    std::optional<Plan> plan = co_await makePlan(kind);
    if (!plan || !isCurrent(number))
        co_return;

    if (kind == Attempt::Reconnect)
        endConnection();

    auto client = std::make_shared<SshConnection>();
    QObject::connect(client.get(), &SshConnection::socketConnected, this, [this, number] {
        if (!isCurrent(number))
            return;
        writeNotice(u"Connected\r\n");
    });
    // The server's notice before the log-in; shown once the terminal has been cleared for
    // the shell, ahead of its first output, as OpenSSH's client shows it.
    auto banner = std::make_shared<QString>();
    QObject::connect(client.get(), &SshConnection::bannerReceived, this,
                     [banner](const QString &text) { *banner = termauth::bannerLines(text); });
    if (kind == Attempt::Reconnect) {
        m_client = client;
        Q_EMIT connectionChanged();
    }

    // Whatever this attempt made is closed when it fails or is overtaken.
    const std::function<void()> giveUp = [&] {
        if (m_client == client) {
            m_client.reset();
            Q_EMIT connectionChanged();
        }
        closeInBackground(client);
    };

    const Result<void> opened = co_await client->open(std::move(plan->options));
    if (!isCurrent(number)) {
        giveUp();
        co_return;
    }
    if (!opened) {
        // A refused log-in still shows what the server had to say first.
        if (!banner->isEmpty())
            m_terminal->write(QStringView(*banner));
        failed(kind, opened.error(), number);
        giveUp();
        co_return;
    }

    SshPtyOptions pty;
    pty.columns = m_terminal->cols();
    pty.rows = m_terminal->rows();
    auto shellResult = co_await client->openShell(pty);
    if (!isCurrent(number)) {
        giveUp();
        co_return;
    }
    if (!shellResult) {
        failed(kind, shellResult.error(), number);
        giveUp();
        co_return;
    }
    std::shared_ptr<SshShell> shell = std::move(shellResult.value());

    auto sftpResult = co_await client->openSftp();
    if (!isCurrent(number)) {
        shell->close();
        giveUp();
        co_return;
    }
    if (!sftpResult) {
        shell->close();
        failed(kind, sftpResult.error(), number);
        giveUp();
        co_return;
    }

    m_terminal->clear();
    m_terminal->setCursor(0, 0);
    if (!banner->isEmpty())
        m_terminal->write(QStringView(*banner));

    std::weak_ptr<SshShell> weakShell = shell;
    m_terminal->setResizeHandler([weakShell](int cols, int rows, int pixelWidth, int pixelHeight) {
        if (auto s = weakShell.lock())
            s->resize(cols, rows, pixelWidth, pixelHeight);
    });

    TermIoRoute::Ends ends;
    ends.terminal = m_terminal.get();
    ends.writeToShell = [weakShell](const QByteArray &bytes) {
        if (auto s = weakShell.lock())
            s->write(bytes);
    };
    ends.broadcast = broadcast;
    ends.tabKey = tabKey;
    std::unique_ptr<ZmodemFilePicker> picker;
    if (m_environment->zmodemPicker)
        picker = m_environment->zmodemPicker(tabKey);
    m_route = std::make_unique<TermIoRoute>(host->encoding, std::move(ends), std::move(picker));
    TermIoRoute *route = m_route.get();
    QObject::connect(shell.get(), &SshShell::output, route, &TermIoRoute::feedOutput);
    if (!route->isUtf8())
        QObject::connect(shell.get(), &SshShell::errorOutput, route, &TermIoRoute::feedError);
    m_terminal->setOutputHandler([route](QByteArrayView bytes) { route->sendInput(bytes); });

    m_client = client;
    m_shell = std::move(shell);
    m_sftp = std::move(sftpResult.value());
    // A connection that ends by itself says so: otherwise the prompt would look alive
    // while typed keys go nowhere. A shell that ends with its connection gives the
    // connection's reason, which the connection learns before its channels end.
    QObject::connect(m_shell.get(), &SshShell::closed, this, [this, number] {
        QTimer::singleShot(0, this, [this, number] {
            connectionEnded(number, m_client ? m_client->lostReason() : QString());
        });
    });
    QObject::connect(client.get(), &SshConnection::disconnected, this,
                     [this, number](const QString &reason) { connectionEnded(number, reason); });
    termStatus.set(StatusOk);
    Q_EMIT connectionChanged();

    startInfoTimer();
}

void TermModel::connectionEnded(quint64 number, const QString &reason)
{
    if (!isCurrent(number) || (!m_client && !m_shell))
        return;
    qCInfo(lcTerm).noquote() << "Connection of" << tabKey << "ended:" << (reason.isEmpty() ? QStringLiteral("-") : reason);
    endConnection();
    QString line = QStringLiteral("Connection closed");
    if (!reason.isEmpty() && reason != QLatin1String("Closed"))
        line += QStringLiteral(": ") + safeLine(reason); // for a server's disconnect, the server's own text
    line += QStringLiteral("\r\n");
    writeNotice(line);
    termStatus.set(StatusFailed);
    Q_EMIT connectionChanged();
}

void TermModel::failed(Attempt kind, const Error &error, quint64 number)
{
    if (!isCurrent(number))
        return;
    if (error.kind == Error::Kind::Network)
        qCWarning(lcTerm).noquote() << "Connection of" << tabKey << "failed:" << error.message;
    if (kind == Attempt::Opening) {
        termStatus.set(StatusFailed);
        Q_EMIT connectionChanged();
    }
    // The message may carry a server's own words (its disconnect reason).
    writeNotice(QString(QStringLiteral("Connect fail: ") + safeLine(error.message)));
}

void TermModel::writeNotice(QStringView text)
{
    // A live shell's prompt, or an earlier failure's text without a line end, may stand on
    // the cursor's line: the notice starts below it.
    if (m_terminal->cursorCell().x() != 0)
        m_terminal->write(QStringView(u"\r\n"));
    m_terminal->write(text);
}

void TermModel::endConnection()
{
    // Before the connection goes, so its ports are free for the next one at once.
    m_forwards.reset();
    stopInfoTimer();
    m_terminal->setOutputHandler({});
    m_terminal->setResizeHandler({});
    m_route.reset();
    if (m_shell) {
        m_shell->disconnect(this);
        m_shell->close();
    }
    m_shell.reset();
    m_sftp.reset();
    if (m_client) {
        m_client->disconnect(this);
        closeInBackground(std::exchange(m_client, nullptr));
    }
}

void TermModel::close()
{
    m_closed = true;
    qCInfo(lcTerm).noquote() << "Closing the connection of" << tabKey;
    const bool hadConnection = m_client || m_shell;
    // The forwards first, so the ports they held are free at once; then the client:
    // closing it closes every channel of it, the SFTP client included.
    m_forwards.reset();
    stopInfoTimer();
    m_terminal->setOutputHandler({});
    m_terminal->setResizeHandler({});
    m_route.reset();
    m_sftp.reset();
    if (m_client)
        closeInBackground(std::exchange(m_client, nullptr));
    if (m_shell)
        m_shell->close();
    m_shell.reset();
    if (hadConnection)
        Q_EMIT connectionChanged();
}

QCoro::Task<void> TermModel::getDefaultPath()
{
    const auto self = shared_from_this();
    const std::shared_ptr<SshConnection> client = m_client;
    if (!client)
        co_return;
    // A "cd" the terminal follows while "pwd" runs is newer than its answer.
    const QString pathBefore = currentPath.value();
    const Result<SshExecResult> result = co_await client->exec(QStringLiteral("pwd"), SshStderr::Drop);
    if (!result) {
        coWarning(lcTerm).noquote() << "Reading the working folder of" << tabKey << "failed:" << result.error().message;
        co_return;
    }
    if (client != m_client)
        co_return;
    // Read as the terminal reads the shell's output, like the folders "cd" names there.
    const std::unique_ptr<codec::TerminalCodec> codec = codec::makeTerminalCodec(host ? host->encoding : QStringLiteral("utf-8"));
    const QString folder = QString(codec->decode(result->output) + codec->finish()).trimmed();
    m_loginFolder = folder;
    if (currentPath.value() == pathBefore)
        currentPath.set(folder);
}

QCoro::Task<bool> TermModel::checkServerPathExist(QString path)
{
    const auto self = shared_from_this();
    const std::shared_ptr<SshConnection> client = m_client;
    if (!client)
        co_return false;
    // The path came from what the user typed: one single-quoted word, so nothing in it
    // can end the word and run as a command of its own.
    QString word = remoteFromTerminal(path);
    word.replace(u'\'', QLatin1String("'\\''"));
    const QString command = QStringLiteral("test -d '") + word + QStringLiteral("' && echo \"0\" || echo \"1\"");
    QCoro::Task<Result<SshExecResult>> running = client->exec(command, SshStderr::Drop);
    const Result<SshExecResult> result = co_await std::move(running);
    if (!result) {
        coWarning(lcTerm).noquote() << "Checking a folder of" << tabKey << "failed:" << result.error().message;
        co_return false;
    }
    const bool exists = QString::fromUtf8(result->output).trimmed() == QLatin1String("0");
    co_return exists;
}

void TermModel::startInfoTimer()
{
    // One timer per tab, whoever starts collection again.
    stopInfoTimer();
    getDefaultPath();
    TermMonitor &collectors = monitor();
    collectors.collectAll();
    m_infoTimer = collectors.makeTimer();
    QObject::connect(m_infoTimer.get(), &QTimer::timeout, this, [this] {
        if (!m_monitor->tick())
            stopInfoTimer();
    });
    m_infoTimer->start();
    startForwards();
}

void TermModel::startForwards()
{
    if (!forwardServiceLogic)
        return; // a tab made without the program's logics has no saved forwards
    const QList<std::shared_ptr<ForwardModel>> forwards = forwardServiceLogic->getForwardsByHostUUID(host->id);
    qCInfo(lcTerm).noquote() << "Port forwards of" << tabKey << ":" << forwards.size();
    for (const std::shared_ptr<ForwardModel> &forward : forwards) {
        // Nobody waits: the engine has already logged why a forward did not start, and
        // the user is told.
        QCoro::Task<Result<void>> starting = startForward(*forward);
        QCoro::connect(std::move(starting), this, [saved = *forward](const Result<void> &started) {
            if (!started)
                PortForwardEngine::tellStartFailure(saved, started.error());
        });
    }
}

QCoro::Task<Result<void>> TermModel::startForward(ForwardModel forward)
{
    const auto self = shared_from_this();
    if (!m_client || m_closed || !m_client->isConnected())
        co_return makeError(Error::Kind::Network, QStringLiteral("The SSH connection is closed"));
    if (!m_forwards || m_forwards->connection() != m_client || m_forwards->isStopped())
        m_forwards = std::make_unique<PortForwardEngine>(m_client);
    QCoro::Task<Result<void>> starting = m_forwards->start(std::move(forward));
    Result<void> started = co_await std::move(starting);
    co_return started;
}

void TermModel::stopInfoTimer()
{
    if (m_infoTimer)
        m_infoTimer->stop();
    // From inside its own timeout the timer must outlive the call.
    if (QTimer *timer = m_infoTimer.release())
        timer->deleteLater();
}

TermMonitor &TermModel::monitor()
{
    if (!m_monitor)
        m_monitor = std::make_unique<TermMonitor>(*this);
    return *m_monitor;
}

QString TermModel::shownRemote(const QString &wireText) const
{
    return codec::WireText::shown(wireText, host ? host->encoding : QStringLiteral("utf-8"));
}

QString TermModel::remoteFromTerminal(const QString &text) const
{
    const std::unique_ptr<codec::TerminalCodec> codec = codec::makeTerminalCodec(host ? host->encoding : QStringLiteral("utf-8"));
    if (codec->charsetName() == QLatin1String("UTF-8"))
        return text;
    const QByteArray bytes = codec->encode(text);
    // Characters the set lacks come out as "?": such a text is no name in that encoding.
    if (codec->decode(bytes) + codec->finish() != text)
        return text;
    return codec::WireText::fromBytes(bytes);
}

} // namespace tavrix
