#include "HttpStandIn.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace tavrix::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

} // namespace

HttpCannedReply HttpCannedReply::json(const QJsonValue &body, int status)
{
    HttpCannedReply r;
    r.status = status;
    if (body.isObject())
        r.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        r.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

HttpCannedReply HttpCannedReply::envelope(bool success, const QJsonValue &data, const QString &message,
                                          const QJsonValue &code)
{
    QJsonObject o{{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
    if (!data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    if (!code.isUndefined() && !code.isNull())
        o.insert(QStringLiteral("code"), code);
    return json(o);
}

HttpCannedReply HttpCannedReply::redirect(const QString &location, int status)
{
    HttpCannedReply r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return r;
}

HttpCannedReply HttpCannedReply::dropped()
{
    HttpCannedReply r;
    r.dropConnection = true;
    return r;
}

HttpStandIn::HttpStandIn(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpStandIn::onNewConnection);
}

HttpStandIn::~HttpStandIn() = default;

bool HttpStandIn::start()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpStandIn::port() const
{
    return m_server->serverPort();
}

QString HttpStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpStandIn::setReply(const QByteArray &method, const QString &path, HttpCannedReply reply)
{
    m_replies.insert(routeKey(method, path), std::move(reply));
}

void HttpStandIn::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

HttpCannedReply HttpStandIn::answerFor(const HttpRequestSeen &request) const
{
    if (m_handler)
        return m_handler(request);
    const auto it = m_replies.constFind(routeKey(request.method, request.path));
    if (it != m_replies.constEnd())
        return *it;
    HttpCannedReply notFound;
    notFound.status = 404;
    return notFound;
}

void HttpStandIn::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpStandIn::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    HttpRequestSeen request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return; // wait for the rest of the body
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();

    m_requests.append(request);
    const HttpCannedReply reply = answerFor(request);
    Q_EMIT requestReceived();

    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace tavrix::test
