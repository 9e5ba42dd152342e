/*
 * Answers HTTP requests over local TCP sockets with replies that a test scripts, and logs each
 * request. A connection carries one request: its bytes gather in m_buffers until headers and body
 * are complete, then answerFor picks a reply, a fault set for the path may alter it, and send
 * writes it and closes. Streamed replies go on through sendStream and sendEndless, driven by
 * timers and bytesWritten. Everything runs on the event loop, so a test must keep that loop
 * turning while it waits. The port is chosen in start, so base URLs are usable only after it.
 */
#include "HttpStandIn.h"

#include "AccountServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace tavrix::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

// Builds keys such as "GET /a/b". The method is upper-cased, so a reply set for "get" matches a
// "GET" request; the path must match exactly and carries no query.
QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

} // namespace

QList<QPair<QString, QString>> HttpRequestSeen::queryItems() const
{
    return query.queryItems(QUrl::FullyDecoded);
}

QString HttpRequestSeen::queryValue(const QString &key) const
{
    // The first match wins: "a=1&a=2" gives "1" for "a". A missing key gives a null string, while
    // "a=" gives an empty one.
    for (const auto &[k, v] : queryItems()) {
        if (k == key)
            return v;
    }
    return {};
}

QJsonObject HttpRequestSeen::json() const
{
    // A body that is not valid JSON, or whose top level is an array, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

// Walks the multipart body from delimiter to delimiter and returns name and raw value in body
// order, repeated names included. Another content type, or one without a boundary, gives an empty
// list.
QList<QPair<QByteArray, QByteArray>> HttpRequestSeen::formFields() const
{
    QList<QPair<QByteArray, QByteArray>> fields;
    const QByteArray type = header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return fields;
    QByteArray boundary = type.mid(at + 9);
    if (const qsizetype semicolon = boundary.indexOf(';'); semicolon >= 0)
        boundary.truncate(semicolon);
    boundary = boundary.trimmed();
    // The boundary may be sent quoted; the quotes are not part of the delimiter in the body.
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // the closing delimiter
        pos += 2;  // CRLF after the delimiter
        // The line break before a delimiter belongs to the delimiter, so searching for it too
        // keeps it out of the value. A part with no delimiter after it is dropped.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), pos);
        if (next < 0)
            break;
        const QByteArray part = body.mid(pos, next - pos);
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            const QByteArray partHeaders = part.left(headerEnd);
            const qsizetype nameAt = partHeaders.indexOf("name=\"");
            if (nameAt >= 0) {
                const qsizetype nameEnd = partHeaders.indexOf('"', nameAt + 6);
                // Six is the length of name=" so the slice covers just the text between the
                // quotes. With name="id", nameEnd is nameAt + 8 and the length comes to 2.
                fields.append({partHeaders.mid(nameAt + 6, nameEnd - nameAt - 6), part.mid(headerEnd + 4)});
            }
        }
        // Steps over the line break only, so pos is again at a delimiter, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return fields;
}

QByteArray HttpRequestSeen::formField(const QByteArray &name) const
{
    for (const auto &[k, v] : formFields()) {
        if (k == name)
            return v;
    }
    return {};
}

// Only an object or an array is written out; any other value leaves the body empty under the JSON
// content type.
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
    // Undefined and null differ here: undefined leaves "data" out, null sends "data":null. For
    // "code" both leave the key out.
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

HttpCannedReply HttpCannedReply::file(const QByteArray &bytes, const QByteArray &contentType)
{
    HttpCannedReply r;
    r.body = bytes;
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

HttpCannedReply HttpCannedReply::eventStream(QList<StreamPiece> pieces, bool cutOff)
{
    HttpCannedReply r;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    r.stream = std::move(pieces);
    r.cutOff = cutOff;
    return r;
}

HttpCannedReply HttpCannedReply::endlessBody(const QByteArray &start, const QByteArray &repeated,
                                             const QByteArray &contentType)
{
    HttpCannedReply r;
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    // The start goes out as an ordinary piece without a pause; sendStream turns to the repeated
    // bytes once the pieces are used up.
    r.stream = {StreamPiece{0, start}};
    r.endless = repeated;
    return r;
}

HttpCannedReply HttpCannedReply::declaredEndless(qint64 length, const QByteArray &start, const QByteArray &repeated,
                                                 const QByteArray &contentType)
{
    HttpCannedReply r = endlessBody(start, repeated, contentType);
    // A declared length makes send use Content-Length instead of chunks. The number is only
    // announced: the repeated bytes do not stop when it is reached.
    r.declaredLength = length;
    return r;
}

HttpStandIn::HttpStandIn(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { onNewConnection(m_server); });
}

// Defined here, where AccountServer is a complete type, because m_account has to delete it.
HttpStandIn::~HttpStandIn() = default;

bool HttpStandIn::start(const QString &address)
{
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    return m_server->listen(QHostAddress(address), 0);
}

quint16 HttpStandIn::port() const
{
    return m_server->serverPort();
}

QString HttpStandIn::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_server->serverAddress().toString()).arg(port());
}

bool HttpStandIn::startSecondPort()
{
    if (!m_second) {
        m_second = new QTcpServer(this);
        connect(m_second, &QTcpServer::newConnection, this, [this] { onNewConnection(m_second); });
    }
    // Calling again is harmless once it listens, and tries again after a failed listen. Both ports
    // share the handlers, replies and log; localPort in the logged request tells them apart.
    return m_second->isListening() || m_second->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpStandIn::secondPort() const
{
    return m_second ? m_second->serverPort() : 0;
}

QString HttpStandIn::secondBaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(secondPort());
}

void HttpStandIn::setReply(const QByteArray &method, const QString &path, HttpCannedReply reply)
{
    m_replies.insert(routeKey(method, path), std::move(reply));
}

void HttpStandIn::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void HttpStandIn::setFault(const QString &path, HttpFault fault)
{
    // Keyed by path alone, so the fault hits every method on that path. A second call replaces the
    // first.
    m_faults.insert(path, std::move(fault));
}

// Created on first use. Until a test calls this, answerFor has no account server to ask and
// unknown paths get 404. The base URL is read when the callback runs, so this may be called before
// start.
AccountServer &HttpStandIn::accountServer()
{
    if (!m_account)
        m_account = std::make_unique<AccountServer>([this] { return baseUrl(); });
    return *m_account;
}

QList<HttpRequestSeen> HttpStandIn::requestsTo(const QByteArray &method, const QString &path) const
{
    QList<HttpRequestSeen> seen;
    for (const auto &r : m_requests) {
        if (r.method == method && r.path == path)
            seen.append(r);
    }
    return seen;
}

// Sends a real request to this server and waits for it to finish, then removes it from the log. An
// error status such as 404 still counts as passed; a timeout or a cancelled request does not.
// Listeners of requestReceived and a set handler do see the marker.
bool HttpStandIn::passMarker(int timeoutMs)
{
    static int markers = 0;
    const QString path = QStringLiteral("/stand-in-marker/") + QString::number(++markers);
    QNetworkAccessManager client;
    std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(QUrl(baseUrl() + path))));
    // qWaitFor keeps the event loop running, which the server side needs in order to answer.
    const bool answered = QTest::qWaitFor([&] { return reply->isFinished(); }, timeoutMs);
    m_requests.removeIf([&](const HttpRequestSeen &r) { return r.path == path; });
    return answered && reply->error() != QNetworkReply::OperationCanceledError;
}

// The first source that applies wins: handler, reply set for the route, GET reply for a HEAD,
// account server, 404. A set handler hides all the others.
HttpCannedReply HttpStandIn::answerFor(const HttpRequestSeen &request)
{
    if (m_handler)
        return m_handler(request);
    const auto it = m_replies.constFind(routeKey(request.method, request.path));
    if (it != m_replies.constEnd())
        return *it;
    // HEAD is answered like GET without the body.
    if (request.method == "HEAD") {
        const auto get = m_replies.constFind(routeKey("GET", request.path));
        if (get != m_replies.constEnd())
            return *get;
    }
    if (m_account) {
        if (auto answer = m_account->answer(request))
            return *answer;
    }
    HttpCannedReply notFound;
    notFound.status = 404;
    return notFound;
}

void HttpStandIn::onNewConnection(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // An entry in m_buffers means the socket still waits for its request; onReadyRead ignores
        // sockets without one.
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
    if (!m_buffers.contains(socket))
        return; // already answered; the rest is not read
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (!buffer.isEmpty() && buffer.front() == '\x16') {
        // A TLS handshake: logged as such and refused, this stand-in speaks plain HTTP.
        HttpRequestSeen handshake;
        handshake.method = "TLS";
        handshake.localPort = socket->localPort();
        handshake.body = buffer;
        // Ends the life of the buffer reference, so the bytes are copied into the log entry first.
        m_buffers.remove(socket);
        m_requests.append(handshake);
        Q_EMIT requestReceived();
        socket->abort();
        return;
    }
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    HttpRequestSeen request;
    request.localPort = socket->localPort();
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const QUrl target = QUrl::fromEncoded(request.target);
    request.path = target.path();
    // Kept percent-encoded so that an escaped "&" or "=" inside a value does not split it;
    // queryItems decodes later.
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.header("content-length").toLongLong();
    // The four bytes are the blank line's "\r\n\r\n". With headerEnd 100 and length 20, the
    // request is complete at 124 bytes; until then each readyRead parses the buffer afresh.
    if (buffer.size() < headerEnd + 4 + length)
        return; // wait for the rest of the body
    request.body = buffer.mid(headerEnd + 4, length);
    m_buffers.remove(socket);

    m_requests.append(request);
    // Runs before any fault, so a handler or the account server acts on the request even when the
    // client is then shown a failure.
    HttpCannedReply reply = answerFor(request);
    std::optional<qsizetype> closeAfter;
    int delayMs = 0;
    if (auto fault = m_faults.find(request.path); fault != m_faults.end()) {
        HttpFault &f = *fault;
        // Order matters: a refusal replaces the whole reply, nonJson then overwrites body and
        // headers, and a status is laid over either.
        if (f.refusal)
            reply = HttpCannedReply::envelope(false, QJsonValue(), *f.refusal, QStringLiteral("500"));
        if (f.nonJson) {
            reply.body = "<html><body>Service unavailable</body></html>";
            reply.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("text/html"))};
            reply.stream.clear();
        }
        if (f.status)
            reply.status = *f.status;
        closeAfter = f.closeAfterBytes;
        delayMs = f.delayMs;
        // With times at 2 the fault serves two requests and is then erased; at 0 it stays. Erasing
        // invalidates f, so closeAfter and delayMs are copied out before.
        if (f.times > 0 && --f.times == 0)
            m_faults.erase(fault);
    }
    Q_EMIT requestReceived();

    const bool head = request.method == "HEAD";
    if (delayMs <= 0) {
        send(socket, reply, head, closeAfter);
        return;
    }
    // Precise: Qt lets a coarse timer (its default past 2 s) fire up to 5 % early, which
    // would answer a 10.5 s delay before 10 s.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, socket,
                       [this, socket, reply, head, closeAfter] { send(socket, reply, head, closeAfter); });
}

void HttpStandIn::send(QTcpSocket *socket, const HttpCannedReply &reply, bool head,
                       std::optional<qsizetype> closeAfter)
{
    if (reply.dropConnection || (closeAfter && *closeAfter <= 0)) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    const bool streamed = !reply.stream.isEmpty() || reply.cutOff || !reply.endless.isEmpty();
    const bool chunked = streamed && !reply.declaredLength;
    if (streamed && reply.declaredLength)
        out += "Content-Length: " + QByteArray::number(*reply.declaredLength) + "\r\nConnection: close\r\n\r\n";
    else if (streamed)
        out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    else
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    // A HEAD reply keeps the Content-Length of the body it leaves out.
    if (!head && !streamed)
        out += reply.body;
    // The limit counts from the status line, headers included: with 90 bytes of head and a 10-byte
    // body, 95 lets 5 body bytes through. For a streamed reply only the head is in out, so a
    // larger limit has no effect.
    if (closeAfter && *closeAfter < out.size()) {
        // Part of the answer, then the connection ends: a reply broken off in transfer.
        socket->write(out.left(*closeAfter));
        socket->disconnectFromHost();
        return;
    }
    socket->write(out);
    if (streamed && !head) {
        sendStream(socket, reply.stream, reply.cutOff, reply.endless, chunked);
        return;
    }
    socket->disconnectFromHost();
}

// Sends one piece per timer shot and calls itself with the rest, so each pause starts after the
// previous piece was written.
void HttpStandIn::sendStream(QTcpSocket *socket, QList<StreamPiece> pieces, bool cutOff, QByteArray endless,
                             bool chunked)
{
    if (pieces.isEmpty() && !endless.isEmpty()) {
        sendEndless(socket, endless, chunked);
        return;
    }
    if (pieces.isEmpty()) {
        // The body's end, or a close without it (the stream broken off).
        if (!cutOff && chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const StreamPiece piece = pieces.takeFirst();
    const QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(piece.pauseMs, socket, [this, guarded, piece, pieces, cutOff, endless, chunked] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        // An empty piece is only a pause: written as a chunk, its size 0 would end the body. Sizes
        // are hexadecimal, so 26 bytes are announced as "1a".
        if (!piece.bytes.isEmpty())
            guarded->write(chunked ? QByteArray::number(piece.bytes.size(), 16) + "\r\n" + piece.bytes + "\r\n"
                                   : piece.bytes);
        // Pushes the piece out now instead of letting it merge with the next one.
        guarded->flush();
        sendStream(guarded, pieces, cutOff, endless, chunked);
    });
}

// Needs non-empty repeated bytes, or the loop filling the block would never end; sendStream checks
// this. Sending stops only when the connection does.
void HttpStandIn::sendEndless(QTcpSocket *socket, const QByteArray &repeated, bool chunked)
{
    // Chunks of about 64 KiB, topped up as the client takes them, so the stand-in's own
    // memory stays small however long the client reads.
    QByteArray block;
    // Whole repeats only, so the block may exceed 65536 bytes: a 10-byte pattern gives 65540.
    while (block.size() < 64 * 1024)
        block += repeated;
    const QByteArray chunk = chunked ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block;
    const auto topUp = [socket, chunk] {
        // The state check also ends the loop: on a closed socket the pending bytes would no longer
        // grow towards the limit of four chunks.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

} // namespace tavrix::test
