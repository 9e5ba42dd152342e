#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace tavrix::test {

class AccountServer;

// One request as the stand-in received it.
struct HttpRequestSeen {
    QByteArray method;
    QByteArray target;                     // the request line's target, as sent
    QString path;                          // without the query
    QUrlQuery query;                       // as sent (percent-encoded)
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;                       // raw
    quint16 localPort = 0;                 // which of the stand-in's ports took it

    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    // The query's items with keys and values fully decoded, in the order sent.
    QList<QPair<QString, QString>> queryItems() const;
    QString queryValue(const QString &key) const;
    // The body read as a JSON object (empty when it is none).
    QJsonObject json() const;
    // The text fields of a multipart/form-data body, in order, values byte for byte.
    QList<QPair<QByteArray, QByteArray>> formFields() const;
    QByteArray formField(const QByteArray &name) const;
};

// A piece of a streamed reply: written after a pause.
struct StreamPiece {
    int pauseMs = 0;
    QByteArray bytes;
};

// What the stand-in answers.
struct HttpCannedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool dropConnection = false; // close the connection without any answer
    // A streamed reply: after the headers, the pieces are sent as chunks of a chunked
    // body, each after its pause; then the body ends, or with cutOff the connection is
    // closed without the body's end.
    QList<StreamPiece> stream;
    bool cutOff = false;
    // After the pieces, these bytes again and again for as long as the client reads.
    QByteArray endless;
    // Sent as Content-Length instead of a chunked body: the pieces and the endless bytes
    // then go out as they are, whatever the length said.
    std::optional<qint64> declaredLength;

    static HttpCannedReply json(const QJsonValue &body, int status = 200);
    // The account server's reply envelope.
    static HttpCannedReply envelope(bool success, const QJsonValue &data = QJsonValue(),
                                    const QString &message = QString(), const QJsonValue &code = QJsonValue());
    static HttpCannedReply redirect(const QString &location, int status = 302);
    static HttpCannedReply dropped();
    static HttpCannedReply file(const QByteArray &bytes, const QByteArray &contentType);
    static HttpCannedReply eventStream(QList<StreamPiece> pieces, bool cutOff = false);
    // A chunked body that never ends: `start`, then `repeated` for ever.
    static HttpCannedReply endlessBody(const QByteArray &start, const QByteArray &repeated, const QByteArray &contentType);
    // A body that declares `length` bytes and then sends `start` and `repeated` for ever.
    static HttpCannedReply declaredEndless(qint64 length, const QByteArray &start, const QByteArray &repeated,
                                           const QByteArray &contentType);
};

// A fault laid over every answer of one path (any method).
struct HttpFault {
    std::optional<int> status;                // answer with this HTTP status instead
    int delayMs = 0;                          // wait before the answer
    bool nonJson = false;                     // a body that is not JSON, status kept
    std::optional<qsizetype> closeAfterBytes; // close after this many bytes of the answer (0: before any)
    std::optional<QString> refusal;           // {"success": false, "message": refusal} instead
    int times = 0;                            // how many requests it hits; 0: every one
};

// A tiny HTTP/1.1 server on 127.0.0.1 standing in for the account server. It records
// every request and answers each, in this order, from the handler, from the reply set
// for its method and path, from the whole-server model once accountServer() was asked
// for, or with 404; a fault set for the path then changes the answer. One request per
// connection; the answer closes it. A second port, when started, answers the same way
// (redirect tests: another origin on the same host).
class HttpStandIn : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpCannedReply(const HttpRequestSeen &)>;

    explicit HttpStandIn(QObject *parent = nullptr);
    ~HttpStandIn() override;

    // Listens on a free port of 127.0.0.1, or of another loopback address (127.0.0.2
    // stands for another machine in the tests of the plain-http rule).
    bool start(const QString &address = QStringLiteral("127.0.0.1"));
    quint16 port() const;
    // "http://<address>:<port>"
    QString baseUrl() const;

    bool startSecondPort();
    quint16 secondPort() const;
    QString secondBaseUrl() const;

    // Answers method + path with reply.
    void setReply(const QByteArray &method, const QString &path, HttpCannedReply reply);
    // Overrides the table for every request.
    void setHandler(Handler handler);
    void setFault(const QString &path, HttpFault fault);
    void clearFaults() { m_faults.clear(); }

    // The stand-in of the whole account server, made and switched on by the first call.
    AccountServer &accountServer();

    const QList<HttpRequestSeen> &requests() const { return m_requests; }
    QList<HttpRequestSeen> requestsTo(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Sends a request of its own and waits (at most timeoutMs) for its answer: what the
    // program sent before has had its turn by then, so a check that nothing was asked
    // counts up to this marker instead of sleeping. The marker is left out of the log.
    bool passMarker(int timeoutMs = 30000);

Q_SIGNALS:
    void requestReceived();

private:
    void onNewConnection(QTcpServer *server);
    void onReadyRead(QTcpSocket *socket);
    HttpCannedReply answerFor(const HttpRequestSeen &request);
    void send(QTcpSocket *socket, const HttpCannedReply &reply, bool head, std::optional<qsizetype> closeAfter);
    void sendStream(QTcpSocket *socket, QList<StreamPiece> pieces, bool cutOff, QByteArray endless, bool chunked);
    void sendEndless(QTcpSocket *socket, const QByteArray &repeated, bool chunked);

    QTcpServer *m_server;
    QTcpServer *m_second = nullptr;
    QHash<QString, HttpCannedReply> m_replies;
    QHash<QString, HttpFault> m_faults;
    Handler m_handler;
    std::unique_ptr<AccountServer> m_account;
    QList<HttpRequestSeen> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace tavrix::test
