#include "platform/sse/EventStreamClient.h"

#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tavrix::test::HttpCannedReply)

class TestEventStreamClient : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpStandIn> m_server;

    QUrl aiAddress() const { return QUrl(m_server->baseUrl() + QStringLiteral("/ai")); }
    qsizetype aiRequests() const { return m_server->requestsTo("POST", QStringLiteral("/ai")).size(); }

    // What one stream delivered.
    struct Seen {
        QStringList events;
        bool ended = false;
    };
    static void watch(EventStream *stream, Seen &seen)
    {
        connect(stream, &EventStream::eventArrived, stream, [&seen](const QString &data) { seen.events.append(data); });
        connect(stream, &EventStream::ended, stream, [&seen] { seen.ended = true; });
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        m_server->accountServer();
    }
    void cleanup() { m_server.reset(); }

    // The request: POST with the three headers of an event stream and the JSON body alone;
    // nothing else of the program's own (no "itoken").
    void postsTheThreeHeadersAndTheBody()
    {
        EventStreamClient client;
        Seen seen;
        watch(client.post(aiAddress(), QJsonObject{{"question", QStringLiteral(" 你好 ")}}), seen);
        QTRY_VERIFY(seen.ended);
        QCOMPARE(seen.events, QStringList{QStringLiteral(" 你好\n")});

        const auto requests = m_server->requestsTo("POST", QStringLiteral("/ai"));
        QCOMPARE(requests.size(), 1);
        const HttpRequestSeen &r = requests.first();
        QCOMPARE(r.header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(r.header("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(!r.hasHeader("itoken"));
        // Only what HTTP itself needs besides the three.
        const QSet<QByteArray> transport{"host", "content-length", "connection", "accept-encoding",
                                         "accept-language", "user-agent"};
        for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it) {
            if (it.key() != "accept" && it.key() != "cache-control" && it.key() != "content-type")
                QVERIFY2(transport.contains(it.key()), it.key().constData());
        }
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), (QJsonObject{{"question", QStringLiteral(" 你好 ")}}));
        QCOMPARE(r.body, QStringLiteral("{\"question\":\" 你好 \"}").toUtf8());
    }

    // Each event arrives as the server sends it, not with the end of the response.
    void eventsArriveAsTheyAreSent()
    {
        m_server->accountServer().scriptAi({{0, QByteArray("data:一\n\n")}, {1500, QByteArray("data:二\n\n")}});
        EventStreamClient client;
        Seen seen;
        QElapsedTimer clock;
        clock.start();
        watch(client.post(aiAddress(), QJsonObject{{"question", "q"}}), seen);
        QTRY_COMPARE_WITH_TIMEOUT(seen.events.size(), 1, 1000);
        QVERIFY(clock.elapsed() < 1200);
        QCOMPARE(seen.events.first(), QStringLiteral("一\n"));
        QVERIFY(!seen.ended);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 5000);
        QCOMPARE(seen.events, (QStringList{QStringLiteral("一\n"), QStringLiteral("二\n")}));
    }

    // A connection closed before any byte: the same request again after 5 s, its answer
    // read as usual.
    void cutBeforeAnyByteIsPostedAgainAfterFiveSeconds()
    {
        HttpFault fault;
        fault.closeAfterBytes = 0;
        fault.times = 1;
        m_server->setFault(QStringLiteral("/ai"), fault);
        EventStreamClient client;
        QCOMPARE(client.retryDelay(), 5000ms);
        Seen seen;
        EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "again"}});
        watch(stream, seen);
        QTRY_COMPARE(aiRequests(), 1);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(aiRequests(), 2, 7000);
        const qint64 pause = clock.elapsed();
        QVERIFY2(pause >= 4500 && pause <= 6000, qPrintable(QString::number(pause)));
        QTRY_VERIFY(seen.ended);
        QCOMPARE(seen.events, QStringList{QStringLiteral(" 你好\n")});
        const auto requests = m_server->requestsTo("POST", QStringLiteral("/ai"));
        QCOMPARE(requests.at(1).body, requests.at(0).body);
        QCOMPARE(requests.at(1).header("Content-Type"), requests.at(0).header("Content-Type"));
        QCOMPARE(m_server->accountServer().aiQuestions(), (QStringList{"again", "again"}));
    }

    // A server that closes every connection: the first request and three more, then the
    // stream ends and nothing more is sent.
    void retriesAreBounded()
    {
        HttpFault fault;
        fault.closeAfterBytes = 0;
        m_server->setFault(QStringLiteral("/ai"), fault);
        EventStreamClient client;
        client.setRetryDelay(100ms);
        Seen seen;
        EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "down"}});
        QPointer<EventStream> guard(stream);
        watch(stream, seen);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 5000);
        QCOMPARE(aiRequests(), 1 + EventStreamClient::MaxRetries);
        QCOMPARE(aiRequests(), 4);
        // The stream is gone, and its retry timer with it; what it sent before has come
        // in by the stand-in's own request.
        QTRY_VERIFY(guard.isNull());
        QVERIFY(m_server->passMarker());
        QCOMPARE(aiRequests(), 4);
        QVERIFY(seen.events.isEmpty());
    }

    // A cut after the first chunk: what came stays, the unfinished event is dropped and
    // the question is not sent again (that would append a second answer).
    void cutAfterFirstChunkEndsTheAnswer()
    {
        m_server->accountServer().scriptAi({{0, QByteArray("data: 部分\n\n")}, {100, QByteArray("data: 未完")}}, true);
        EventStreamClient client;
        // A retry, were there one, would go out at once.
        client.setRetryDelay(0ms);
        Seen seen;
        EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "cut"}});
        QPointer<EventStream> guard(stream);
        watch(stream, seen);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 5000);
        QCOMPARE(seen.events, QStringList{QStringLiteral(" 部分\n")});
        QTRY_VERIFY(guard.isNull());
        QVERIFY(m_server->passMarker());
        QCOMPARE(aiRequests(), 1);
    }

    // An HTTP error status with a body: the body is read like a stream, nothing is
    // sent again.
    void httpErrorStatusIsReadAndNotRetried()
    {
        HttpFault fault;
        fault.status = 500;
        m_server->setFault(QStringLiteral("/ai"), fault);
        m_server->accountServer().scriptAi({{0, QByteArray("data: 服务繁忙\n\n")}});
        EventStreamClient client;
        client.setRetryDelay(0ms);
        Seen seen;
        EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "busy"}});
        QPointer<EventStream> guard(stream);
        watch(stream, seen);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 5000);
        QCOMPARE(seen.events, QStringList{QStringLiteral(" 服务繁忙\n")});
        QTRY_VERIFY(guard.isNull());
        QVERIFY(m_server->passMarker());
        QCOMPARE(aiRequests(), 1);
    }

    // An error status with an empty body is an answer too: no second request.
    void httpErrorStatusWithoutBodyIsNotRetried()
    {
        m_server->setHandler([](const HttpRequestSeen &) { return HttpCannedReply::json(QJsonValue(), 502); });
        EventStreamClient client;
        client.setRetryDelay(0ms);
        Seen seen;
        EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "bad"}});
        QPointer<EventStream> guard(stream);
        watch(stream, seen);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 5000);
        QTRY_VERIFY(guard.isNull());
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requests().size(), 1);
    }

    // Nobody listening on the port: bounded too.
    void refusedConnectionsAreBounded()
    {
        const QUrl address = aiAddress();
        m_server.reset();
        EventStreamClient client;
        client.setRetryDelay(50ms);
        Seen seen;
        EventStream *stream = client.post(address, QJsonObject{{"question", "x"}});
        QPointer<EventStream> guard(stream);
        watch(stream, seen);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 5000);
        // The stream released itself.
        QTRY_VERIFY(guard.isNull());
        m_server = std::make_unique<HttpStandIn>();
    }

    // A server that never ends a line or an event: the stream stops at the reader's cap
    // (lowered here), keeps what came before, and ends as cut off without asking again.
    void hostileStreamsEnd_data()
    {
        QTest::addColumn<HttpCannedReply>("reply");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("ending");
        const QByteArray type("text/event-stream");
        QTest::newRow("endless line") << HttpCannedReply::endlessBody("data:前\n\ndata:", "x", type)
                                      << QStringList{QStringLiteral("前\n")} << int(EventStream::Ending::CutOff);
        QTest::newRow("huge event") << HttpCannedReply::endlessBody("data:前\n\n", "data:" + QByteArray(100, 'y') + "\n", type)
                                    << QStringList{QStringLiteral("前\n")} << int(EventStream::Ending::CutOff);
        QTest::newRow("invalid UTF-8")
            << HttpCannedReply::eventStream({{0, QByteArray("data:a\xff\xfe"
                                                            "b\n\n")}})
            << QStringList{QStringLiteral("a\ufffd\ufffdb\n")} << int(EventStream::Ending::Complete);
    }
    void hostileStreamsEnd()
    {
        QFETCH(HttpCannedReply, reply);
        QFETCH(QStringList, events);
        QFETCH(int, ending);
        m_server->setReply("POST", QStringLiteral("/ai"), reply);
        EventStreamClient client;
        client.setRetryDelay(0ms);
        client.setReaderLimits({16 * 1024, 64 * 1024});
        Seen seen;
        EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "q"}});
        QPointer<EventStream> guard(stream);
        int endedAs = -1;
        connect(stream, &EventStream::ended, stream, [&endedAs, stream] { endedAs = int(stream->ending()); });
        watch(stream, seen);
        // Only a hang is caught here.
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 120000);
        QCOMPARE(seen.events, events);
        QCOMPARE(endedAs, ending);
        QTRY_VERIFY(guard.isNull());
        QVERIFY(m_server->passMarker());
        QCOMPARE(aiRequests(), 1);
    }

    // A redirect to another origin (here another port) is not followed: the question
    // reaches no one else.
    void redirectToAnotherOriginIsNotFollowed()
    {
        QVERIFY(m_server->startSecondPort());
        m_server->setHandler([this](const HttpRequestSeen &r) {
            if (r.localPort == m_server->secondPort())
                return HttpCannedReply::eventStream({{0, QByteArray("data:elsewhere\n\n")}});
            if (r.method == "POST" && r.path == QLatin1String("/ai"))
                return HttpCannedReply::redirect(m_server->secondBaseUrl() + QStringLiteral("/ai"));
            HttpCannedReply notFound; // the stand-in's own marker
            notFound.status = 404;
            return notFound;
        });
        EventStreamClient client;
        client.setRetryDelay(0ms);
        Seen seen;
        watch(client.post(aiAddress(), QJsonObject{{"question", "q"}}), seen);
        QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 60000);
        QVERIFY(seen.events.isEmpty());
        QVERIFY(m_server->passMarker());
        QVERIFY(!m_server->requests().isEmpty());
        for (const HttpRequestSeen &r : m_server->requests())
            QVERIFY2(r.localPort != m_server->secondPort(), r.target.constData());
    }

    void endingsSayHowTheAnswerEnded()
    {
        {
            EventStreamClient client;
            EventStream *stream = client.post(aiAddress(), QJsonObject{{"question", "q"}});
            int endedAs = -1;
            connect(stream, &EventStream::ended, stream, [&endedAs, stream] { endedAs = int(stream->ending()); });
            QCOMPARE(stream->ending(), EventStream::Ending::Open);
            QTRY_COMPARE_WITH_TIMEOUT(endedAs, int(EventStream::Ending::Complete), 5000);
        }
        const QUrl address = aiAddress();
        m_server.reset();
        EventStreamClient client;
        client.setRetryDelay(50ms);
        EventStream *stream = client.post(address, QJsonObject{{"question", "x"}});
        int endedAs = -1;
        connect(stream, &EventStream::ended, stream, [&endedAs, stream] { endedAs = int(stream->ending()); });
        QTRY_COMPARE_WITH_TIMEOUT(endedAs, int(EventStream::Ending::NoAnswer), 5000);
        m_server = std::make_unique<HttpStandIn>();
    }
};

QTEST_GUILESS_MAIN(TestEventStreamClient)
#include "tst_eventstreamclient.moc"
