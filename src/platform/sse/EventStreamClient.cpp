#include "EventStreamClient.h"

#include <QDebug>
#include <QIODevice>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

#include <cstring>

namespace tavrix {

// The request body as a device that can be read once. Qt's HTTP layer quietly sends a
// request again when the connection closes before any byte of the response; for a
// question that would be a request nobody counted. A body that cannot be rewound makes Qt
// report that failure instead, and the stream decides about sending again itself.
class EventStreamBody : public QIODevice {
public:
    EventStreamBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_read);
        memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qint64 m_read = 0;
};

EventStreamClient::EventStreamClient(QObject *parent)
    : QObject(parent)
{
}

EventStream *EventStreamClient::post(const QUrl &address, const QJsonObject &body)
{
    QNetworkRequest request(address);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    request.setRawHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // Every redirect is looked at (send): the question goes to the origin given alone.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    auto *stream = new EventStream(this, request, bytes);
    // Sent from the event loop, so a caller connects to the stream before anything of it
    // can arrive, even a failure reported at once.
    QTimer::singleShot(0, stream, &EventStream::send);
    return stream;
}

EventStream::EventStream(EventStreamClient *client, QNetworkRequest request, QByteArray body)
    : QObject(client)
    , m_client(client)
    , m_request(std::move(request))
    , m_body(std::move(body))
    , m_retryTimer(new QTimer(this))
    , m_reader(client->m_readerLimits)
{
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &EventStream::send);
}

EventStream::~EventStream()
{
    // Gone before its answer ended (its owner went away): the transfer stops with it.
    if (QNetworkReply *reply = m_reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void EventStream::send()
{
    if (m_ended)
        return;
    ++m_attempts;
    m_reader.reset();
    auto *body = new EventStreamBody(m_body, nullptr);
    QNetworkReply *reply = m_client->m_manager.post(m_request, body);
    body->setParent(reply);
    m_reply = reply;
    // Qt's network thread reads no further ahead of the reader than this, however fast
    // the server sends.
    reply->setReadBufferSize(256 * 1024);
    // A redirect to another origin (which could be plain http elsewhere) is not followed.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        const QUrl from = m_request.url();
        const QUrl next = from.resolved(target);
        const auto portOf = [](const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
        if (next.scheme() == from.scheme() && next.host().compare(from.host(), Qt::CaseInsensitive) == 0
            && portOf(next) == portOf(from) && next.userInfo().isEmpty())
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, &EventStream::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &EventStream::onFinished);
}

void EventStream::onReadyRead()
{
    if (!m_reply)
        return;
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    m_gotBytes = true;
    const QStringList events = m_reader.feed(bytes);
    for (const QString &data : events) {
        Q_EMIT eventArrived(data);
        if (m_ended)
            return;
    }
    if (m_reader.overflowed()) {
        // What came before stays shown; the rest of this answer is not read at all.
        qInfo().noquote() << "Event stream cut off: a line or an event is over the reader's cap";
        if (QNetworkReply *reply = std::exchange(m_reply, nullptr)) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        end(Ending::CutOff);
    }
}

void EventStream::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Bytes that came with the end.
    onReadyRead();
    if (m_ended)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status is the server's answer, read like any stream (Qt reports it as
    // an error of the reply); only a failure of the transport is tried again, and only
    // while nothing of the answer has come.
    const bool httpError = status.isValid() && status.toInt() >= 400;
    const bool answered = reply->error() == QNetworkReply::NoError || httpError;
    if (answered || m_gotBytes) {
        if (!answered)
            qInfo().noquote() << "Event stream broke off:" << reply->errorString();
        end(answered ? Ending::Complete : Ending::BrokeOff);
        return;
    }
    if (m_attempts > EventStreamClient::MaxRetries) {
        qInfo().noquote() << "Event stream given up after" << m_attempts << "attempts:" << reply->errorString();
        end(Ending::NoAnswer);
        return;
    }
    m_retryTimer->start(m_client->m_retryDelay);
}

void EventStream::end(Ending ending)
{
    m_ended = true;
    m_ending = ending;
    m_reader.reset();
    m_retryTimer->stop();
    Q_EMIT ended();
    deleteLater();
}

} // namespace tavrix
