// Channels over a link with a long round trip (a delay relay on 127.0.0.1 in front of the
// local sshd): each keeps several MiB in flight and delivers every byte unchanged. The
// relay holds the whole round trip on the way back from the server, so the bytes it holds
// are bytes the server has sent and the client has not yet received: their peak is a lower
// bound of the receive window the client kept open.

#include "SshTestUtil.h"

#include "common/DelayProxy.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshShell.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

using namespace tavrix;
using namespace tavrix::test;

class TestSshLongLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keepsTheLinkFull_data();
    void keepsTheLinkFull();

private:
    std::unique_ptr<SshdPeer> m_peer;
    QTemporaryDir m_local;
};

namespace longlink {

constexpr qint64 FileSize = qint64(16) << 20;
constexpr std::chrono::milliseconds RoundTrip{40};

// The bytes of the file out of a raw-mode shell's output: those after the start line.
QByteArray afterStart(const QByteArray &output)
{
    const qsizetype at = output.indexOf("START\n");
    return at < 0 ? QByteArray() : output.mid(at + 6, FileSize);
}

} // namespace longlink

void TestSshLongLink::initTestCase()
{
    m_peer = std::make_unique<SshdPeer>();
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
    QVERIFY(m_local.isValid());
}

void TestSshLongLink::keepsTheLinkFull_data()
{
    // libssh alone never lets more than 1,280,000 bytes be in flight. A shell's window is
    // also bounded by what waits for the terminal, which a busy machine drains slowly
    // (1.29 to 1.47 MB were seen on two cores beside a compiler), so its floor is only
    // clear of libssh's own limit, with room for the packets' framing.
    constexpr qint64 LibsshLimit = 1280000;
    QTest::addColumn<QString>("channel");
    QTest::addColumn<qint64>("inFlightFloor");
    QTest::newRow("sftp download") << QStringLiteral("sftp") << (qint64(2) << 20);
    QTest::newRow("shell output") << QStringLiteral("shell") << LibsshLimit * 105 / 100;
}

void TestSshLongLink::keepsTheLinkFull()
{
    QFETCH(QString, channel);
    QFETCH(qint64, inFlightFloor);
    const QString source = m_peer->createScratchFile(QStringLiteral("long-") + channel, longlink::FileSize, 39);
    QVERIFY(!source.isEmpty());

    bench::DelayProxy relay(m_peer->port(), std::chrono::microseconds(0), longlink::RoundTrip);
    QVERIFY(relay.start());
    SshConnectOptions options = passwordOptions(*m_peer);
    options.port = relay.port();
    auto connection = connectTo(options);
    QVERIFY(connection);

    if (channel == QLatin1String("sftp")) {
        auto sftp = await(connection->openSftp());
        QVERIFY(sftp && sftp->ok());
        auto file = await(sftp->value()->open(source, SftpOpenFlag::Read, 0));
        QVERIFY(file && file->ok());
        const QString target = m_local.filePath(QStringLiteral("long-down"));
        auto download = file->value()->download(std::make_unique<QFile>(target));
        auto received = await(download->wait(), 120000);
        QVERIFY(received);
        if (!received->ok())
            QFAIL(qPrintable(received->error().message));
        QCOMPARE(received->value(), longlink::FileSize);
        QCOMPARE(sha256Of(target), sha256Of(source));
    } else {
        auto shell = await(connection->openShell());
        QVERIFY(shell && shell->ok());
        QByteArray output;
        connect(shell->value().get(), &SshShell::output, this, [&](const QByteArray &data) { output += data; });
        shell->value()->write(QByteArrayLiteral("stty raw -echo\n"));
        // A shell's window also waits for the terminal side to take what came, which a machine
        // busy with other work does slowly: the file goes through up to three times, and the
        // link counts as kept full when one pass filled it (libssh alone never does).
        for (int pass = 0; pass < 3 && (pass == 0 || relay.peakFromTarget() <= inFlightFloor); ++pass) {
            output.clear();
            shell->value()->write(QStringLiteral("echo START; cat '%1'\n").arg(source).toUtf8());
            // The size alone first: cutting 16 MiB out of the output at every poll would slow
            // the UI thread that reads the channel, and with it the window the test measures.
            QTRY_VERIFY_WITH_TIMEOUT(output.size() >= longlink::FileSize
                                         && longlink::afterStart(output).size() == longlink::FileSize,
                                     120000);
            QCOMPARE(QCryptographicHash::hash(longlink::afterStart(output), QCryptographicHash::Sha256).toHex(),
                     sha256Of(source));
        }
    }
    qInfo() << "peak in flight from the server:" << relay.peakFromTarget() << "bytes";
    QVERIFY2(relay.peakFromTarget() > inFlightFloor,
             qPrintable(QStringLiteral("only %1 bytes in flight").arg(relay.peakFromTarget())));
    connection.reset();
    QFile::remove(source);
}

QTEST_MAIN(TestSshLongLink)
#include "tst_SshLongLink.moc"
