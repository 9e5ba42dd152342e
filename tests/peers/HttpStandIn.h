#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace tavrix::test {

// One request as the stand-in received it.
struct HttpRequestSeen {
    QByteArray method;
    QString path;                       // without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// What the stand-in answers.
struct HttpCannedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool dropConnection = false; // close the connection without any answer

    static HttpCannedReply json(const QJsonValue &body, int status = 200);
    // The account server's reply envelope.
    static HttpCannedReply envelope(bool success, const QJsonValue &data = QJsonValue(),
                                    const QString &message = QString(), const QJsonValue &code = QJsonValue());
    static HttpCannedReply redirect(const QString &location, int status = 302);
    static HttpCannedReply dropped();
};

// A tiny HTTP/1.1 server on 127.0.0.1 standing in for the account server: it records
// every request and answers each from the reply set for its method and path, or from a
// handler. One request per connection; the answer closes it.
class HttpStandIn : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpCannedReply(const HttpRequestSeen &)>;

    explicit HttpStandIn(QObject *parent = nullptr);
    ~HttpStandIn() override;

    // Listens on a free port of 127.0.0.1.
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // Answers method + path with reply; anything without a reply gets 404.
    void setReply(const QByteArray &method, const QString &path, HttpCannedReply reply);
    // Overrides the table for every request.
    void setHandler(Handler handler);

    const QList<HttpRequestSeen> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    HttpCannedReply answerFor(const HttpRequestSeen &request) const;

    QTcpServer *m_server;
    QHash<QString, HttpCannedReply> m_replies;
    Handler m_handler;
    QList<HttpRequestSeen> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace tavrix::test
