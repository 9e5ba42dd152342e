#pragma once

#include "EventStreamReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>

class QNetworkReply;
class QTimer;

namespace tavrix {

class EventStreamClient;

// One posted request and the events of its answer. Made by EventStreamClient::post and
// owned by the client; it deletes itself later once it has ended.
class EventStream : public QObject {
    Q_OBJECT
public:
    // How the answer ended.
    enum class Ending {
        Open,     // not yet
        Complete, // the server ended it (an HTTP error status included)
        BrokeOff, // the transfer failed after the first byte
        NoAnswer, // every attempt failed before the first byte
        CutOff,   // a line or an event went past the reader's cap: the transfer was stopped
    };

    ~EventStream() override;

    Ending ending() const { return m_ending; }
    // Every attempt made so far, the first one included.
    int attempts() const { return m_attempts; }
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    // The data of one event, as the reader collected it (each data line's text and "\n").
    void eventArrived(const QString &data);
    // The answer is over: the stream ended, failed after its first byte, or every attempt
    // failed before one. Emitted once; nothing follows it.
    void ended();

private:
    friend class EventStreamClient;
    EventStream(EventStreamClient *client, QNetworkRequest request, QByteArray body);

    void send();
    void onReadyRead();
    void onFinished();
    void end(Ending ending);

    EventStreamClient *m_client;
    const QNetworkRequest m_request;
    const QByteArray m_body;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_retryTimer;
    EventStreamReader m_reader;
    int m_attempts = 0;
    // A byte of the answer has arrived: from then on a failure ends the answer instead of
    // sending the question again, which would repeat the text shown so far.
    bool m_gotBytes = false;
    bool m_ended = false;
    Ending m_ending = Ending::Open;
};

// Posts a JSON body and reads the answer as a server-sent event stream, on its own
// network access manager: nothing of the account server's HTTP service (no token, no
// hooks) goes with it. A transport failure before the first byte of the answer sends the
// same request again after the retry delay, at most MaxRetries times; an answer that
// failed after its first byte stays as far as it came. An HTTP error status is an answer
// like any other: its body is read as a stream and nothing is sent again.
class EventStreamClient : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxRetries = 3;
    static constexpr std::chrono::milliseconds DefaultRetryDelay{5000};

    explicit EventStreamClient(QObject *parent = nullptr);

    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    std::chrono::milliseconds retryDelay() const { return m_retryDelay; }
    // The caps of the streams posted from now on (tests lower them).
    void setReaderLimits(EventStreamReader::Limits limits) { m_readerLimits = limits; }

    // POSTs the body as UTF-8 JSON with "Accept: text/event-stream" and
    // "Cache-Control: no-cache"; the stream's events start arriving on the event loop.
    EventStream *post(const QUrl &address, const QJsonObject &body);

private:
    friend class EventStream;
    QNetworkAccessManager m_manager;
    std::chrono::milliseconds m_retryDelay = DefaultRetryDelay;
    EventStreamReader::Limits m_readerLimits;
};

} // namespace tavrix
