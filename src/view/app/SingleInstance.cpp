#include "SingleInstance.h"

#include "AppLog.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace tavrix {

namespace single_instance {

// How long a connected instance may take to answer, and the pause between two tries
// while nobody listens yet.
constexpr int ReplyTimeoutMs = 3000;
constexpr int RetryMs = 100;
// Neither side reads more than this from the other: the request and the reply are a word.
constexpr qint64 MaxMessageBytes = 64;

} // namespace single_instance

// One request of a second start, from the first connection attempt to the answer or to
// giving up. Not in the unnamed namespace: the asking coroutine keeps it in its frame.
class RaiseAsk : public QObject {
    Q_OBJECT
public:
    RaiseAsk(QString path, std::chrono::milliseconds patience)
        : m_path(std::move(path))
        , m_patience(patience)
    {
        m_replyTimer.setSingleShot(true);
        connect(&m_replyTimer, &QTimer::timeout, this, [this] { finish(false); });
    }

    void start()
    {
        m_since.start();
        attempt();
    }
    bool isDone() const { return m_done; }
    bool raised() const { return m_raised; }

Q_SIGNALS:
    void finished();

private:
    void attempt()
    {
        if (m_done)
            return;
        auto *socket = new QLocalSocket(this);
        m_socket = socket;
        connect(socket, &QLocalSocket::connected, this, [this, socket] {
            socket->write(SingleInstance::RaiseRequest);
            m_replyTimer.start(single_instance::ReplyTimeoutMs);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            m_reply += socket->read(single_instance::MaxMessageBytes - m_reply.size());
            if (m_reply.contains(SingleInstance::RaisedReply))
                finish(true);
            else if (m_reply.size() >= single_instance::MaxMessageBytes)
                finish(false);
        });
        connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError error) {
            if (m_done || socket != m_socket)
                return;
            // Nobody listens (yet): an instance that has just taken the folder listens in
            // a moment. One that took the connection and then dropped it will not answer.
            const bool nobodyThere = error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
            if (nobodyThere)
                retryLater();
            else
                finish(false);
        });
        socket->connectToServer(m_path);
    }

    void retryLater()
    {
        if (m_socket) {
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        if (m_since.elapsed() + single_instance::RetryMs > m_patience.count()) {
            finish(false);
            return;
        }
        QTimer::singleShot(single_instance::RetryMs, this, &RaiseAsk::attempt);
    }

    void finish(bool raised)
    {
        if (m_done)
            return;
        m_done = true;
        m_raised = raised;
        m_replyTimer.stop();
        if (m_socket)
            m_socket->abort();
        Q_EMIT finished();
    }

    QString m_path;
    std::chrono::milliseconds m_patience;
    QElapsedTimer m_since;
    QTimer m_replyTimer;
    QPointer<QLocalSocket> m_socket;
    QByteArray m_reply;
    bool m_done = false;
    bool m_raised = false;
};

QString SingleInstance::serverPath(const QString &dataFolder)
{
    // The user's runtime folder is the user's alone (0700), so no other account can take
    // the name first or listen in its place.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QFileInfo data(dataFolder);
    const QString canonical = data.canonicalFilePath().isEmpty() ? data.absoluteFilePath() : data.canonicalFilePath();
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(folder).filePath(QStringLiteral("tavrix-") + QString::fromLatin1(digest) + QStringLiteral(".socket"));
}

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_path(serverPath(dataFolder))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(std::function<void()> onRaise)
{
    m_onRaise = std::move(onRaise);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    if (m_server->listen(m_path))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(m_path);
        if (m_server->listen(m_path))
            return true;
    }
    qCWarning(lcApp).noquote() << "A second start cannot reach this window:" << m_server->errorString();
    m_server.reset();
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its request is not kept.
        QTimer::singleShot(single_instance::ReplyTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray got = socket->property("request").toByteArray()
                                 + socket->read(single_instance::MaxMessageBytes);
            socket->setProperty("request", got);
            if (got.contains(RaiseRequest)) {
                qCDebug(lcApp) << "A second start asked for the window; bringing it forward";
                if (m_onRaise)
                    m_onRaise();
                socket->write(RaisedReply);
                socket->flush();
                socket->disconnectFromServer();
            } else if (got.size() >= single_instance::MaxMessageBytes) {
                socket->abort();
            }
        });
    }
}

QCoro::Task<bool> SingleInstance::askToRaise(QString dataFolder, std::chrono::milliseconds patience)
{
    RaiseAsk ask(serverPath(dataFolder), patience);
    ask.start();
    if (!ask.isDone()) {
        auto ending = qCoro(&ask, &RaiseAsk::finished);
        co_await std::move(ending);
    }
    co_return ask.raised();
}

} // namespace tavrix

#include "SingleInstance.moc"
