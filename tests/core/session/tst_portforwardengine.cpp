// A tab's saved port forwards against a real sshd and an echo server on 127.0.0.1: they
// start with the connection, carry bytes both ways with half-closes, keep serving after a
// failed connection, and stop, freeing their ports, when the tab's connection ends.

#include "peers/PeerHost.h"
#include "EchoPeer.h"
#include "ScriptedPrompter.h"

#include "core/common/util/ErrorLog.h"
#include "core/common/util/Toast.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/session/PortForwardEngine.h"
#include "core/session/TermModel.h"
#include "core/session/TermOutputBroadcast.h"
#include "platform/ssh/SshConnection.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QUuid>

using namespace tavrix;
using namespace tavrix::test;

namespace {

QCoro::Task<void> markFinished(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

// Runs the event loop until the task is done; false when it did not finish in time.
bool finish(QCoro::Task<void> &&task)
{
    auto done = std::make_shared<bool>(false);
    markFinished(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, 60000);
}

} // namespace

class TestPortForwardEngine : public QObject {
    Q_OBJECT

    LogicTestFixture fixture;
    std::unique_ptr<SshdPeer> peer;
    std::shared_ptr<ForwardServiceLogic> forwards;
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    TermOutputBroadcast broadcast;
    QList<std::shared_ptr<TermModel>> tabs;

    std::shared_ptr<HostModel> peerHost() { return test::peerHost(*peer); }

    // A tab of the host, connected as the terminal controller connects one; its forwards
    // start with the connection.
    std::shared_ptr<TermModel> open(const std::shared_ptr<HostModel> &host)
    {
        if (!host)
            return nullptr;
        auto environment = std::make_shared<TermEnvironment>();
        environment->prompter = prompter;
        environment->forwards = forwards;
        auto terminal = std::make_unique<TerminalModel>();
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto tab = std::make_shared<TermModel>(std::move(terminal), host, QUuid::createUuid().toString(),
                                               std::move(controller), environment);
        if (!finish(tab->openConnection(broadcast)) || !tab->sshClient())
            return nullptr;
        tabs.append(tab);
        return tab;
    }

    static ForwardModel forwardOf(const QString &type, quint16 localPort, const QString &remotePort)
    {
        ForwardModel f;
        f.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        f.name = QStringLiteral("fw");
        f.type = type;
        f.localIP = QStringLiteral("127.0.0.1");
        f.localPort = QString::number(localPort);
        f.remoteHost = QStringLiteral("127.0.0.1");
        f.remotePort = remotePort;
        return f;
    }

    // A stored host of the peer with these forwards saved for it.
    std::shared_ptr<HostModel> hostWith(QList<ForwardModel> saved)
    {
        auto host = peerHost();
        for (ForwardModel &f : saved) {
            f.hostUUID = host->id;
            if (!QCoro::waitFor(forwards->addForward(std::make_shared<ForwardModel>(f))).ok())
                return nullptr;
        }
        return host;
    }

    static int running(const std::shared_ptr<TermModel> &tab)
    {
        return tab && tab->portForwards() ? tab->portForwards()->runningCount() : 0;
    }

    // Sends size random bytes through the port, half-closes, and checks that the whole
    // echo comes back followed by the end.
    static bool roundTrip(quint16 port, qsizetype size, quint32 seed)
    {
        EchoClient client;
        if (!client.connectTo(port))
            return false;
        const QByteArray sent = randomPayload(size, seed);
        client.send(sent, true);
        if (!QTest::qWaitFor([&] { return client.ended; }, 30000)) {
            qWarning() << "no end after" << client.answer.size() << "bytes";
            return false;
        }
        if (client.failed || client.answer != sent) {
            qWarning() << "echo differs:" << client.answer.size() << "of" << sent.size() << "failed" << client.failed;
            return false;
        }
        return true;
    }

    static QString errorLogText()
    {
        QFile file(errorLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        peer = std::make_unique<SshdPeer>();
        if (!peer->start())
            QFAIL(qPrintable(peer->errorString()));
    }
    void cleanupTestCase() { peer.reset(); }

    void init()
    {
        QVERIFY(fixture.start());
        forwards = ServiceContainer::instance().ensure<ForwardServiceLogic>();
        QVERIFY(QCoro::waitFor(forwards->initBox()).ok());
    }
    void cleanup()
    {
        for (const auto &tab : std::exchange(tabs, {}))
            tab->close();
        fixture.stop();
        forwards.reset();
    }

    void carriesBothWays_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("local") << "0";
        QTest::newRow("remote") << "1";
        // Any type other than "0" is a remote forward.
        QTest::newRow("type 7 is remote") << "7";
    }
    void carriesBothWays()
    {
        QFETCH(QString, type);
        EchoPeer echo;
        QVERIFY(echo.start());
        const quint16 entry = unusedPort();
        const bool local = type == QLatin1String("0");
        // A local forward listens here on entry and leads to the echo server as the
        // server sees it; a remote one has the server listen on entry and leads here.
        ForwardModel f = forwardOf(type, local ? entry : echo.port(), QString::number(local ? echo.port() : entry));
        const auto tab = open(hostWith({f}));
        QVERIFY(tab);
        QTRY_COMPARE_WITH_TIMEOUT(running(tab), 1, 20000);

        // 1 MiB each way, from a client that half-closes after sending.
        QVERIFY(roundTrip(entry, 1 << 20, 1));

        // Two clients at once are both served.
        EchoClient a, b;
        QVERIFY(a.connectTo(entry));
        QVERIFY(b.connectTo(entry));
        const QByteArray forA = randomPayload(1 << 20, 2), forB = randomPayload(1 << 20, 3);
        a.send(forA, true);
        b.send(forB, true);
        QTRY_VERIFY_WITH_TIMEOUT(a.ended && b.ended, 30000);
        QVERIFY(a.answer == forA);
        QVERIFY(b.answer == forB);
        QCOMPARE(echo.accepted(), 3);
    }

    void secondConnectionWaitsForTheFirstChannel()
    {
        EchoPeer echo;
        QVERIFY(echo.start());
        const quint16 entry = unusedPort();
        const auto tab = open(hostWith({forwardOf(QStringLiteral("0"), entry, QString::number(echo.port()))}));
        QVERIFY(tab);
        QTRY_COMPARE_WITH_TIMEOUT(running(tab), 1, 20000);
        // The second connection arrives while the first one's channel is being opened.
        EchoClient first, second;
        QVERIFY(first.connectTo(entry));
        QVERIFY(second.connectTo(entry));
        first.send(QByteArrayLiteral("first"), true);
        second.send(QByteArrayLiteral("second"), true);
        QVERIFY2(QTest::qWaitFor([&] { return first.ended && second.ended; }, 20000),
                 qPrintable(QStringLiteral("first %1 '%2', second %3 '%4', echo accepted %5")
                                .arg(first.ended)
                                .arg(QString::fromLatin1(first.answer))
                                .arg(second.ended)
                                .arg(QString::fromLatin1(second.answer))
                                .arg(echo.accepted())));
        QCOMPARE(first.answer, QByteArrayLiteral("first"));
        QCOMPARE(second.answer, QByteArrayLiteral("second"));
        // Channels were opened in the order the connections came.
        QCOMPARE(echo.receivedBy(0), QByteArrayLiteral("first"));
        QCOMPARE(echo.receivedBy(1), QByteArrayLiteral("second"));
    }

    void keepsListeningWhenTheTargetIsDown()
    {
        EchoPeer echo;
        QVERIFY(echo.start());
        const quint16 target = echo.port();
        echo.stop();
        const quint16 entry = unusedPort();
        const auto tab = open(hostWith({forwardOf(QStringLiteral("0"), entry, QString::number(target))}));
        QVERIFY(tab);
        QTRY_COMPARE_WITH_TIMEOUT(running(tab), 1, 20000);

        // The server cannot reach the target: the connection is closed at once.
        EchoClient refused;
        QVERIFY(refused.connectTo(entry));
        refused.send(QByteArrayLiteral("hello"), false);
        QTRY_VERIFY_WITH_TIMEOUT(refused.ended, 5000);
        QVERIFY(refused.answer.isEmpty());
        QCOMPARE(running(tab), 1);

        // Once the target is back, the same listener serves the next connection.
        QVERIFY(echo.start(target));
        QVERIFY(roundTrip(entry, 64 << 10, 4));
    }

    void remoteForwardKeepsServingWhenTheLocalSideIsDown()
    {
        EchoPeer echo;
        QVERIFY(echo.start());
        const quint16 target = echo.port();
        echo.stop();
        const quint16 entry = unusedPort();
        const auto tab = open(hostWith({forwardOf(QStringLiteral("1"), target, QString::number(entry))}));
        QVERIFY(tab);
        QTRY_COMPARE_WITH_TIMEOUT(running(tab), 1, 20000);
        EchoClient refused;
        QVERIFY(refused.connectTo(entry));
        QTRY_VERIFY_WITH_TIMEOUT(refused.ended, 5000);
        QVERIFY(echo.start(target));
        QVERIFY(roundTrip(entry, 64 << 10, 5));
    }

    void twoTabsOfOneHost()
    {
        EchoPeer echo;
        QVERIFY(echo.start());
        const quint16 entry = unusedPort();
        const auto host = hostWith({forwardOf(QStringLiteral("0"), entry, QString::number(echo.port()))});
        QVERIFY(host);
        const auto first = open(host);
        QVERIFY(first);
        QTRY_COMPARE_WITH_TIMEOUT(running(first), 1, 20000);

        // The second tab's listener cannot bind: the error log says so, the user is told
        // with the port and why, and the first serves on.
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        const auto second = open(host);
        QVERIFY(second);
        const QString needle = QStringLiteral("Cannot listen on 127.0.0.1:") + QString::number(entry);
        QTRY_VERIFY_WITH_TIMEOUT(errorLogText().contains(needle), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 5000);
        QCOMPARE(toasts.at(0).at(2).value<ToastKind>(), ToastKind::Error);
        const QString told = toasts.at(0).at(1).toString();
        QVERIFY2(told.startsWith(QStringLiteral("[fw] 本地 127.0.0.1:") + QString::number(entry)), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("：Cannot listen on 127.0.0.1:") + QString::number(entry)),
                 qPrintable(told));
        QCOMPARE(running(second), 0);
        QVERIFY(roundTrip(entry, 256 << 10, 6));

        // Closing the first tab frees the port at once.
        first->close();
        {
            QTcpServer probe;
            QVERIFY2(probe.listen(QHostAddress::LocalHost, entry), qPrintable(probe.errorString()));
        }
        // A reconnect of the second tab binds it and serves.
        QVERIFY(finish(second->reConnect(broadcast)));
        QTRY_COMPARE_WITH_TIMEOUT(running(second), 1, 20000);
        QVERIFY(roundTrip(entry, 256 << 10, 7));

        // Reconnecting closes the old connection with its forwards, and they serve again.
        QVERIFY(finish(second->reConnect(broadcast)));
        QTRY_COMPARE_WITH_TIMEOUT(running(second), 1, 20000);
        QVERIFY(roundTrip(entry, 256 << 10, 8));
    }

    void startReportsTheOutcome_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("localPort");
        QTest::addColumn<QString>("remotePort");
        QTest::addColumn<bool>("started");
        const QString free = QString::number(unusedPort());
        QTest::newRow("local, free port") << "0" << free << "22" << true;
        QTest::newRow("local, letters") << "0"
                                        << "abc"
                                        << "22" << false;
        // 16 bits would wrap 70000 onto 4464; it is refused like letters.
        QTest::newRow("local, above 65535") << "0"
                                            << "70000"
                                            << "22" << false;
        QTest::newRow("local, zero") << "0"
                                     << "0"
                                     << "22" << false;
        QTest::newRow("local, signed") << "0"
                                       << "+3307"
                                       << "22" << false;
        QTest::newRow("remote, free port") << "1"
                                           << "22" << QString::number(unusedPort()) << true;
        QTest::newRow("remote, above 65535") << "1"
                                             << "22"
                                             << "70000" << false;
        QTest::newRow("remote, zero") << "1"
                                      << "22"
                                      << "0" << false;
    }
    void startReportsTheOutcome()
    {
        QFETCH(QString, type);
        QFETCH(QString, localPort);
        QFETCH(QString, remotePort);
        QFETCH(bool, started);
        const auto tab = open(hostWith({}));
        QVERIFY(tab);
        ForwardModel f = forwardOf(type, 0, remotePort);
        f.localPort = localPort;
        const auto result = await(tab->startForward(f), 20000);
        QVERIFY(result);
        QCOMPARE(result->ok(), started);
        QCOMPARE(running(tab), started ? 1 : 0);
    }

    void takenPortsFail()
    {
        const auto tab = open(hostWith({}));
        QVERIFY(tab);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const QString taken = QString::number(holder.serverPort());

        // Here: the bind fails.
        ForwardModel local = forwardOf(QStringLiteral("0"), holder.serverPort(), QStringLiteral("22"));
        auto result = await(tab->startForward(local), 20000);
        QVERIFY(result && !result->ok());
        QVERIFY2(result->error().message.contains(taken), qPrintable(result->error().message));

        // On the server (the same machine): the server refuses the request.
        ForwardModel remote = forwardOf(QStringLiteral("1"), 22, taken);
        result = await(tab->startForward(remote), 20000);
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().message, QStringLiteral("Failed to forward remote port"));
        QCOMPARE(running(tab), 0);
    }

    // A forward without a remark is named by its ports, in the error log and to the user.
    void unnamedForwardNamedByItsPorts()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const QString taken = QString::number(holder.serverPort());
        ForwardModel local = forwardOf(QStringLiteral("0"), holder.serverPort(), QStringLiteral("22"));
        local.name.clear();
        ForwardModel remote = forwardOf(QStringLiteral("1"), 22, taken);
        remote.name.clear();
        const auto host = hostWith({local, remote});
        QVERIFY(host);
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        const auto tab = open(host);
        QVERIFY(tab);
        const QString logged = QStringLiteral("Port forward 127.0.0.1:") + taken
                             + QStringLiteral(" -> 127.0.0.1:22 Cannot listen on 127.0.0.1:") + taken;
        QTRY_VERIFY_WITH_TIMEOUT(errorLogText().contains(logged), 20000);
        QVERIFY(!errorLogText().contains(QStringLiteral("Port forward []")));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 2, 20000);
        QStringList told;
        for (const QList<QVariant> &toast : toasts) {
            QCOMPARE(toast.at(0).toString(), QStringLiteral("端口转发未启动"));
            told.append(toast.at(1).toString());
        }
        told.sort();
        // The local one listens here and leads to the server; the remote one the other way.
        QVERIFY2(told.at(0).startsWith(QStringLiteral("本地 127.0.0.1:") + taken + QStringLiteral(" → 127.0.0.1:22：")),
                 qPrintable(told.at(0)));
        QVERIFY2(told.at(1).startsWith(QStringLiteral("远程 127.0.0.1:") + taken + QStringLiteral(" → 127.0.0.1:22：")),
                 qPrintable(told.at(1)));
        QCOMPARE(running(tab), 0);
    }

    // A start the user waits for, from the forward dialog, is reported by the dialog.
    void aWaitedStartIsNotToasted()
    {
        const auto tab = open(hostWith({}));
        QVERIFY(tab);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        const ForwardModel local = forwardOf(QStringLiteral("0"), holder.serverPort(), QStringLiteral("22"));
        const auto result = await(tab->startForward(local), 20000);
        QVERIFY(result && !result->ok());
        QCoreApplication::processEvents();
        QCOMPARE(toasts.size(), 0);
    }

    void closingTheTabStopsRemoteForwards()
    {
        EchoPeer echo;
        QVERIFY(echo.start());
        const quint16 entry = unusedPort();
        const auto tab = open(hostWith({forwardOf(QStringLiteral("1"), echo.port(), QString::number(entry))}));
        QVERIFY(tab);
        QTRY_COMPARE_WITH_TIMEOUT(running(tab), 1, 20000);
        QVERIFY(roundTrip(entry, 4096, 9));
        tab->close();
        // The server stops listening once the connection is gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpServer probe;
                return probe.listen(QHostAddress::LocalHost, entry);
            }(),
            20000);
    }
};

QTEST_MAIN(TestPortForwardEngine)
#include "tst_portforwardengine.moc"
