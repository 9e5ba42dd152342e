#include "FakePing.h"
#include "platform/ping/PingProgram.h"

#include <QCoroTask>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::ping;

class TestPingProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesTheReplyTime_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("ms");
        QTest::newRow("below a millisecond")
            << QByteArray("64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n") << 1;
        QTest::newRow("96 microseconds") << QByteArray("icmp_seq=1 ttl=64 time=0.096 ms") << 1;
        QTest::newRow("zero") << QByteArray("icmp_seq=1 ttl=64 time=0.000 ms") << 1;
        QTest::newRow("one") << QByteArray("icmp_seq=1 ttl=64 time=1.000 ms") << 1;
        QTest::newRow("1999 microseconds") << QByteArray("icmp_seq=1 ttl=55 time=1.999 ms") << 1;
        QTest::newRow("whole") << QByteArray("icmp_seq=1 ttl=55 time=61 ms") << 61;
        QTest::newRow("large") << QByteArray("icmp_seq=1 ttl=55 time=1234.56 ms") << 1234;
        QTest::newRow("less than") << QByteArray("Reply from 10.0.0.1: bytes=32 time<1 ms TTL=255") << 1;
        QTest::newRow("summary only")
            << QByteArray("1 packets transmitted, 0 received, 100% packet loss, time 0ms\n") << NoReply;
        QTest::newRow("nothing") << QByteArray() << NoReply;
    }

    void parsesTheReplyTime()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, ms);
        QCOMPARE(parseReplyMs(output).value_or(NoReply), ms);
    }

    void theAddressIsTheLastArgumentAfterTheOptionsEnd()
    {
        QCOMPARE(pingArguments(QStringLiteral("-V")),
                 QStringList({"-4", "-n", "-c", "1", "-W", "2", "-t", "255", "--", "-V"}));
    }

    // Shell and option syntax in an address reaches the program as one plain argument.
    void hostileAddressesStayOneArgument_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("command separator") << QStringLiteral("a;touch x");
        QTest::newRow("option") << QStringLiteral("-V");
        QTest::newRow("substitution") << QStringLiteral("$(touch y) `touch z`");
        QTest::newRow("quote and space") << QStringLiteral("' || touch w '");
    }

    void hostileAddressesStayOneArgument()
    {
        QFETCH(QString, address);
        FakePing fake;
        const QString before = QDir::currentPath();
        QDir::setCurrent(fake.folder());
        const Result<int> outcome = QCoro::waitFor(pingOnce(address, fake.program()));
        QDir::setCurrent(before);
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value(), 7);
        const auto calls = fake.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), pingArguments(address));
        for (const char *name : {"x", "y", "z", "w"})
            QVERIFY2(!QFile::exists(QDir(fake.folder()).filePath(QString::fromLatin1(name))), name);
    }

    void aProgramThatCannotRunIsAnError()
    {
        const Result<int> outcome = QCoro::waitFor(pingOnce(QStringLiteral("127.0.0.1"), QStringLiteral("/nonexistent/ping")));
        QVERIFY(!outcome.ok());
    }

    void loopbackAnswers()
    {
        const Result<int> outcome = QCoro::waitFor(pingOnce(QStringLiteral("127.0.0.1")));
        if (!outcome.ok())
            QSKIP("The system ping program cannot run here.");
        if (outcome.value() == NoReply)
            QSKIP("ICMP is not permitted for this user.");
        // A reply counts as at least one millisecond, so a time of 0 is a reading fault.
        QVERIFY2(outcome.value() >= 1, QByteArray::number(outcome.value()).constData());
        QVERIFY(outcome.value() < 2000);
    }
};

QTEST_GUILESS_MAIN(TestPingProgram)
#include "tst_pingprogram.moc"
