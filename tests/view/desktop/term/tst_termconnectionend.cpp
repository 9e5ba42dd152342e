#include "TermTestFixture.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshConnection.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>

using namespace tavrix;
using namespace tavrix::test;

// A tab whose connection ends without being asked to, against a real sshd: the shell
// exits, its process or the server's processes are killed, or the server stops answering.
class TestTermConnectionEnd : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

    // The line the terminal shows for the end, or nothing.
    static QString endLine(const TermModel &model)
    {
        for (const QString &line : terminalLines(model)) {
            if (line.startsWith(QStringLiteral("Connection closed")))
                return line;
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init() { QVERIFY(fixture.start()); }
    void cleanup()
    {
        // A stopped server is let go again, whatever the test left.
        peer.signalConnections(SIGCONT);
        fixture.stop();
    }

    void endIsShownAndClosed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("exit") << QStringLiteral("exit");
        QTest::newRow("shell killed") << QStringLiteral("shell killed");
        QTest::newRow("server processes killed") << QStringLiteral("server processes killed");
        QTest::newRow("server stopped") << QStringLiteral("server stopped");
    }
    void endIsShownAndClosed()
    {
        QFETCH(QString, how);
        const auto model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        const QString shell = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!shell.isEmpty());
        QVERIFY(!peer.connectionProcesses().isEmpty());
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);

        QElapsedTimer sinceEnd;
        sinceEnd.start();
        if (how == QLatin1String("exit"))
            typeLine(*model, QStringLiteral("exit"));
        else if (how == QLatin1String("shell killed"))
            QCOMPARE(::kill(pid_t(shell.toLongLong()), SIGKILL), 0);
        else if (how == QLatin1String("server processes killed"))
            peer.dropConnections();
        else
            peer.signalConnections(SIGSTOP);

        QVERIFY2(QTest::qWaitFor([&] { return !endLine(*model).isEmpty(); }, 30000),
                 qPrintable(terminalLines(*model).join(u'\n')));
        QVERIFY2(sinceEnd.elapsed() < 30000, qPrintable(QString::number(sinceEnd.elapsed())));
        const QString line = endLine(*model);
        if (how == QLatin1String("exit") || how == QLatin1String("shell killed"))
            QCOMPARE(line, QStringLiteral("Connection closed"));
        else
            QVERIFY2(line.startsWith(QStringLiteral("Connection closed: ")), qPrintable(line));
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        QVERIFY(!model->sshClient());
        QVERIFY(!model->sshSession());
        QVERIFY(!model->sftpClient());
        QVERIFY(!model->infoTimer());

        // Typed keys go nowhere, and nothing is written for them.
        const QStringList before = terminalLines(*model);
        typeLine(*model, QStringLiteral("echo nowhere"));
        QCoreApplication::processEvents();
        QCOMPARE(terminalLines(*model), before);

        // Nothing of the connection stays on the server: a stopped one, let go again,
        // finds its client gone.
        if (how == QLatin1String("server stopped"))
            peer.signalConnections(SIGCONT);
        QVERIFY2(QTest::qWaitFor([&] { return peer.connectionProcesses().isEmpty(); }, 20000),
                 qPrintable(QString::number(peer.connectionProcesses().size())));

        // The status bar's reconnect gives a working tab again.
        QVERIFY(finish(model->reConnect(*fixture.term->dataWrittenController)));
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        QVERIFY(model->sshClient() && model->sshClient()->isConnected());
        const QString again = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!again.isEmpty() && again != shell);
    }

    // Closing the tab is no end to report.
    void closingTheTabWritesNothing()
    {
        const auto model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        const QString shell = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!shell.isEmpty());
        model->close();
        // The server has ended the session, and whatever its end queued here has run.
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(QStringLiteral("/proc/") + shell); }, SshTimeoutMs));
        QVERIFY(passLoopTurns());
        QVERIFY(endLine(*model).isEmpty());
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
    }
};

QTEST_MAIN(TestTermConnectionEnd)
#include "tst_termconnectionend.moc"
