// Our SFTP version 3 client against OpenSSH's internal-sftp: byte-exact transfers both
// ways, pause, resume and abort, the path operations and their errors, and the UI thread
// kept free during a large transfer.

#include "SshTestUtil.h"

#include "common/DelayProxy.h"
#include "platform/codec/WireText.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/io/SftpProtocol.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/resource.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// A relay between the client and the sshd that, once told to, holds back everything the
// server sends and cuts both sides as soon as the client has sent a given number of bytes
// more: the server may have taken them all, but the client never sees its answers.
class CuttingRelay : public QObject {
public:
    // Listens on a port of its own and pairs the client that connects with a fresh connection to
    // the target port. Both member pointers are overwritten on a new connection, so one relay
    // serves one client.
    explicit CuttingRelay(quint16 target)
        : m_target(target)
    {
        // No port is given, so the system picks a free one; port() reads it back for the client's
        // options.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            m_upstream = new QTcpSocket(this);
            // This only starts the connection. Whatever the client sends before it is made waits
            // in the socket's write buffer.
            m_upstream->connectToHost(QHostAddress::LocalHost, m_target);
            connect(m_client, &QTcpSocket::readyRead, this, [this] {
                const QByteArray data = m_client->readAll();
                m_upstream->write(data);
                // Bytes count only from the moment of the hold, so the log-in and the opening of
                // the file do not use up the allowance. They are bytes on the TCP connection, not
                // bytes of the file.
                if (m_holding) {
                    m_sentSinceHold += data.size();
                    if (m_sentSinceHold >= m_cutAfter) {
                        // abort() throws away what is still in the write buffer, so the last bytes
                        // are pushed to the system first; without this the server could miss
                        // writes the client has already sent.
                        m_upstream->flush();
                        m_upstream->abort();
                        m_client->abort();
                        m_cut = true;
                    }
                }
            });
            connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
                // The data is read even while holding and then dropped, so the answers are lost
                // for good rather than delivered late.
                const QByteArray data = m_upstream->readAll();
                if (!m_holding)
                    m_client->write(data);
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Call this once every answer the client still needs has arrived: from here on nothing from
    // the server reaches it. The count is not set back, so a relay is good for one hold.
    void holdAndCutAfter(qint64 bytes)
    {
        m_cutAfter = bytes;
        m_holding = true;
    }
    // Lets a test tell an upload that failed because of the cut from one that failed earlier for
    // some other reason.
    bool cut() const { return m_cut; }

private:
    quint16 m_target;
    QTcpServer m_server;
    // Neither pointer owns its socket: the client's belongs to m_server, which handed it out, and
    // the upstream one is a child of the relay.
    QTcpSocket *m_client = nullptr;
    QTcpSocket *m_upstream = nullptr;
    bool m_holding = false;
    bool m_cut = false;
    qint64 m_cutAfter = 0;
    qint64 m_sentSinceHold = 0;
};

} // namespace

// The tests share one server, one connection and one SFTP session, so a test that breaks the
// session breaks those after it; several therefore end with a stat or realpath to show it still
// answers. Tests that need a relay or another server setting open a connection of their own.
class TestSftpClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once at the start, init before every row of every test, and
    // cleanupTestCase at the end. The slots ending in _data supply the rows of the test they are
    // named after.
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void uiStaysOnTimeDuringTransfer();
    void pauseHoldsTheRemoteSizeStill();
    void abortClosesTheHandle_data();
    void abortClosesTheHandle();
    void downloadThatCannotBeWrittenFails();
    void pathOperations();
    void namesAsTheServersBytes();
    void failures_data();
    void failures();
    void openFlags();
    void uploadCutAfterTheLastWriteFails();
    void largeUploadWritesThroughTwoChannels_data();
    void largeUploadWritesThroughTwoChannels();
    void largeAppendStaysInOrder();
    void largeUploadWithNoSessionToSpare();
    void cleanupTestCase();

private:
    // The server runs on this machine, so the same path serves as an SFTP path and as a local one.
    // That is how the tests check with QFileInfo, QFile and /proc what the server really did.
    QString remote(const QString &name) const { return m_peer->scratchDir() + u'/' + name; }
    QString local(const QString &name) const { return m_local->filePath(name); }
    QString writeLocal(const QString &name, qint64 size, quint32 seed) const;
    std::unique_ptr<SftpFile> openRemote(const QString &path, SftpOpenFlags flags);
    // An SFTP session with peer through a relay of a 20 ms round trip, where a large
    // upload opens a second channel.
    struct LongLink {
        // Members are destroyed in reverse order: the session, then the connection, then the relay
        // that carries both. Putting the relay last would cut the connection while it is still
        // being closed.
        std::unique_ptr<bench::DelayProxy> relay;
        std::unique_ptr<SshConnection> connection;
        std::unique_ptr<SftpClient> sftp;
    };
    static LongLink longLink(SshdPeer &peer);
    // How many processes other than this one hold the path open.
    static int processesHolding(const QString &path);
    static bool openedByAnyProcess(const QString &path) { return processesHolding(path) > 0; }

    std::unique_ptr<SshdPeer> m_peer;
    std::unique_ptr<SshConnection> m_connection;
    std::unique_ptr<SftpClient> m_sftp;
    std::unique_ptr<QTemporaryDir> m_local;
};

// A failure here makes Qt Test skip the test functions, so they can use m_peer, m_connection and
// m_sftp without checking them.
void TestSftpClient::initTestCase()
{
    m_peer = std::make_unique<SshdPeer>();
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
    m_connection = connectTo(passwordOptions(*m_peer));
    QVERIFY(m_connection);
    auto sftp = await(m_connection->openSftp());
    QVERIFY(sftp && sftp->ok());
    m_sftp = std::move(*sftp).value();
}

// Replacing the directory deletes the one before it with its files, so no local file passes from
// one row to the next. The server's scratch folder stays for the whole run, which is why the tests
// use different remote names.
void TestSftpClient::init()
{
    m_local = std::make_unique<QTemporaryDir>();
    QVERIFY(m_local->isValid());
}

// An upload is done only when the server has answered every WRITE and the CLOSE: the
// connection cut right after the last write has gone out must end it as a failure. The
// file is smaller than what the client keeps in flight, so every write goes out without
// waiting for an answer.
void TestSftpClient::uploadCutAfterTheLastWriteFails()
{
    const qint64 size = qint64(1) << 20;
    const QString source = writeLocal(QStringLiteral("cut"), size, 77);
    QVERIFY(!source.isEmpty());
    // Declared before the connection, so it is destroyed after it.
    CuttingRelay relay(m_peer->port());
    SshConnectOptions options = passwordOptions(*m_peer);
    options.port = relay.port();
    auto connection = connectTo(options);
    QVERIFY(connection);
    auto sftp = await(connection->openSftp());
    QVERIFY(sftp && sftp->ok());
    auto file = await(sftp->value()->open(remote(QStringLiteral("cut")),
                                          SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate, 0644));
    QVERIFY(file && file->ok());
    // Set only after the open has been answered; any earlier and the relay would swallow that
    // answer, and the test would never get a file to write to.
    relay.holdAndCutAfter(size);
    auto upload = file->value()->upload(std::make_unique<QFile>(source));
    auto sent = await(upload->wait(), 60000);
    // The three checks go together: the client noticed the lost connection by itself instead of
    // waiting forever, the relay was what cut it, and the result is a failure.
    QVERIFY(sent);
    QVERIFY(relay.cut());
    QVERIFY2(!sent->ok(), "an upload whose answers never came was reported done");
    // No answer got through after the hold, so a count of the full 1 MiB would mean that bytes
    // were counted when sent, not when the server acknowledged them.
    QVERIFY(upload->transferred() < size);
}

// Takes the server as a parameter because one test brings its own. A step that fails gives back an
// empty LongLink; sftp is set last, so checking that one member is enough for the caller.
TestSftpClient::LongLink TestSftpClient::longLink(SshdPeer &peer)
{
    LongLink link;
    link.relay = std::make_unique<bench::DelayProxy>(peer.port(), std::chrono::milliseconds(10),
                                                     std::chrono::milliseconds(10));
    if (!link.relay->start())
        return {};
    SshConnectOptions options = passwordOptions(peer);
    options.port = link.relay->port();
    link.connection = connectTo(options);
    if (!link.connection)
        return {};
    auto sftp = await(link.connection->openSftp());
    if (!sftp || !sftp->ok())
        return {};
    link.sftp = std::move(*sftp).value();
    return link;
}

void TestSftpClient::largeUploadWritesThroughTwoChannels_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("to the end") << false;
    QTest::newRow("aborted") << true;
}

// On a long link a large upload also writes through a second channel, each with its own
// window at the server: two of the server's SFTP processes hold the file while it runs,
// the file comes out byte for byte (or the abort is reported as one), and neither holds
// it once the upload has ended.
void TestSftpClient::largeUploadWritesThroughTwoChannels()
{
    QFETCH(bool, abort);
    LongLink link = longLink(*m_peer);
    QVERIFY(link.sftp);
    // 48 MiB with a pause at 8 MiB leaves most of the file unsent, so the upload cannot end before
    // the processes holding it are counted.
    const qint64 size = qint64(48) << 20;
    const QString source = writeLocal(QStringLiteral("lanes"), size, 41);
    const QString path = remote(QStringLiteral("lanes"));
    auto target = await(link.sftp->open(path, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate, 0644));
    QVERIFY(target && target->ok());
    auto upload = target->value()->upload(std::make_unique<QFile>(source));
    connect(upload.get(), &SftpTransfer::progress, this, [&](qint64 n) {
        if (n >= (8 << 20) && !upload->isPaused())
            upload->pause();
    });
    QTRY_VERIFY_WITH_TIMEOUT(upload->isPaused(), 60000);
    // Polled, because the second channel may still be opening when the pause takes hold. The count
    // is of processes, not descriptors: two handles in one server process would give 1 and fail
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(processesHolding(path), 2, 30000);
    // The handler must go before the resume: every report from then on is past 8 MiB, so the next
    // one would pause the upload again and it would never end.
    disconnect(upload.get(), &SftpTransfer::progress, this, nullptr);
    if (abort)
        upload->abort();
    else
        upload->resume();
    auto sent = await(upload->wait(), 120000);
    QVERIFY(sent);
    if (abort) {
        QVERIFY(!sent->ok());
        QCOMPARE(sent->error().kind, Error::Kind::Cancelled);
    } else {
        if (!sent->ok())
            QFAIL(qPrintable(sent->error().message));
        QCOMPARE(sent->value(), size);
        QCOMPARE(upload->transferred(), size);
        QCOMPARE(sha256Of(path), sha256Of(source));
    }
    // target is still in scope, so the end of the upload itself has to close the handles, not the
    // destruction of the SftpFile. The server's processes let go in their own time, hence the
    // polling.
    QTRY_COMPARE_WITH_TIMEOUT(processesHolding(path), 0, 10000);
    // The transfer's own channel goes on serving.
    auto attributes = await(link.sftp->stat(path));
    QVERIFY(attributes && attributes->ok());
}

// Writes through two channels land out of order: a file opened for appending gets them
// all through its own handle, in order, after what it held.
void TestSftpClient::largeAppendStaysInOrder()
{
    LongLink link = longLink(*m_peer);
    QVERIFY(link.sftp);
    const qint64 size = qint64(24) << 20;
    const QString source = writeLocal(QStringLiteral("appended"), size, 43);
    const QString path = m_peer->createScratchFile(QStringLiteral("appended"), 1000, 45);
    QVERIFY(!path.isEmpty());
    QFile head(path);
    QVERIFY(head.open(QIODevice::ReadOnly));
    // Read before the upload starts, since afterwards the file no longer holds just these 1000
    // bytes.
    const QByteArray before = head.readAll();
    head.close();
    // Neither Create nor Truncate is given: the file must already exist, and its content must
    // stay.
    auto target = await(link.sftp->open(path, SftpOpenFlag::Write | SftpOpenFlag::Append));
    QVERIFY(target && target->ok());
    auto upload = target->value()->upload(std::make_unique<QFile>(source));
    auto sent = await(upload->wait(), 120000);
    QVERIFY(sent);
    if (!sent->ok())
        QFAIL(qPrintable(sent->error().message));
    // The expected file is put together locally: the 1000 old bytes, then the 24 MiB source,
    // 25,166,824 bytes in all. A block out of place or an overwritten head changes the hash.
    QFile expected(local(QStringLiteral("appended-expected")));
    QVERIFY(expected.open(QIODevice::WriteOnly));
    expected.write(before);
    QFile body(source);
    QVERIFY(body.open(QIODevice::ReadOnly));
    expected.write(body.readAll());
    // Closing writes out what QFile still buffers; sha256Of opens the file again by name and would
    // otherwise read a short one.
    expected.close();
    QCOMPARE(sha256Of(path), sha256Of(expected.fileName()));
}

// A server that allows one session per connection refuses the second channel: the upload
// goes on through its own, and comes out whole.
void TestSftpClient::largeUploadWithNoSessionToSpare()
{
    // The limit is a setting of the server, so this test starts one of its own. The SFTP session
    // that longLink opens already takes the single session allowed. The peer is declared before
    // the link and so outlives its connection.
    SshdPeer peer({QStringLiteral("MaxSessions 1")});
    if (!peer.start())
        QFAIL(qPrintable(peer.errorString()));
    LongLink link = longLink(peer);
    QVERIFY(link.sftp);
    const qint64 size = qint64(24) << 20;
    const QString source = writeLocal(QStringLiteral("one-session"), size, 47);
    const QString path = peer.scratchDir() + QStringLiteral("/one-session");
    auto file = await(link.sftp->open(path, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate, 0644));
    QVERIFY(file && file->ok());
    auto upload = file->value()->upload(std::make_unique<QFile>(source));
    auto sent = await(upload->wait(), 120000);
    QVERIFY(sent);
    if (!sent->ok())
        QFAIL(qPrintable(sent->error().message));
    QCOMPARE(sent->value(), size);
    QCOMPARE(sha256Of(path), sha256Of(source));
    // The channel goes on serving.
    auto attributes = await(link.sftp->stat(path));
    QVERIFY(attributes && attributes->ok());
}

// Taken down from the top: the session, then the connection it runs on, then the server. Stopping
// the server first would leave the client to close a connection that is already dead.
void TestSftpClient::cleanupTestCase()
{
    m_sftp.reset();
    m_connection.reset();
    m_peer.reset();
}

// Writes size bytes of pseudo-random data and returns the path, or an empty string when the file
// cannot be opened. The same seed gives the same bytes, and tests use different seeds so that one
// file cannot pass for another.
QString TestSftpClient::writeLocal(const QString &name, qint64 size, quint32 seed) const
{
    QFile file(local(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // The block is filled anew on each round, 262,144 numbers of four bytes, so no two MiB of the
    // file are alike and a swapped pair would show in the hash. For 65,537 bytes one round writes
    // just that much of the block; for 0 there is no round, and opening has already made the empty
    // file.
    for (qint64 left = size; left > 0;) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(left, block.size());
        file.write(block.constData(), n);
        left -= n;
    }
    // The file is closed, and its buffer written out, as the function returns, so the caller gets
    // the path of a complete file.
    return file.fileName();
}

// A time-out and a refusal by the server both come back as null. Tests that look at the error
// itself call m_sftp->open directly. The mode matters only when the flags create the file.
std::unique_ptr<SftpFile> TestSftpClient::openRemote(const QString &path, SftpOpenFlags flags)
{
    auto file = await(m_sftp->open(path, flags, 0644));
    if (!file || !file->ok())
        return nullptr;
    return std::move(*file).value();
}

// Compares the links under /proc/<pid>/fd with the file's real path, symbolic links resolved,
// because that is what the kernel shows there. The file must exist by then. A process whose
// descriptors cannot be listed counts as not holding it.
int TestSftpClient::processesHolding(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    int holding = 0;
    for (const QString &pid : pids) {
        // Names in /proc that are not numbers, such as "self", convert to 0 and are skipped;
        // "self" would otherwise bring this process back in.
        if (pid.toLongLong() <= 0 || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        const QFileInfoList entries = fds.entryInfoList(QDir::Files | QDir::System);
        // any_of adds 0 or 1, so a process with several descriptors on the file still counts once.
        holding += std::any_of(entries.begin(), entries.end(),
                               [&](const QFileInfo &fd) { return fd.symLinkTarget() == target; });
    }
    return holding;
}

void TestSftpClient::roundTrip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    // The sizes sit just past a boundary: 65,537 bytes is one block of 64 KiB and a last block of
    // a single byte, where a wrong offset or a dropped remainder would show.
    QTest::newRow("one chunk and a byte") << qint64((64 << 10) + 1);
    // OpenSSH's server gives its limits: reads are of the longest length we use.
    QTest::newRow("one long read and a byte") << qint64(sftp::LargestReadLength) + 1;
    QTest::newRow("64 MiB") << qint64(64) * 1024 * 1024;
}

void TestSftpClient::roundTrip()
{
    QFETCH(qint64, size);
    // The size goes into the names, so the rows do not meet in the server's folder. The two
    // directions use different seeds, size + 1 and size + 2, so a download cannot pass by fetching
    // the bytes just uploaded.
    const QString tag = QString::number(size);

    // Up: local file to the server.
    const QString source = writeLocal(QStringLiteral("up-") + tag, size, quint32(size) + 1);
    QVERIFY(!source.isEmpty());
    auto target = openRemote(remote(QStringLiteral("up-") + tag),
                             SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
    QVERIFY(target);
    // The local file is handed over unopened and with its ownership; the transfer opens it and
    // keeps it for as long as it needs.
    auto upload = target->upload(std::make_unique<QFile>(source));
    auto sent = await(upload->wait(), 120000);
    QVERIFY(sent);
    if (!sent->ok())
        QFAIL(qPrintable(sent->error().message));
    QCOMPARE(sent->value(), size);
    QCOMPARE(upload->transferred(), size);
    QCOMPARE(QFileInfo(remote(QStringLiteral("up-") + tag)).size(), size);
    QCOMPARE(sha256Of(remote(QStringLiteral("up-") + tag)), sha256Of(source));

    // Down: a file made on the server to a local file.
    const QString made = m_peer->createScratchFile(QStringLiteral("down-") + tag, size, quint32(size) + 2);
    QVERIFY(!made.isEmpty());
    auto origin = openRemote(made, SftpOpenFlag::Read);
    QVERIFY(origin);
    QList<qint64> reported;
    auto download = origin->download(std::make_unique<QFile>(local(QStringLiteral("down-") + tag)));
    connect(download.get(), &SftpTransfer::progress, this, [&](qint64 n) { reported.append(n); });
    auto received = await(download->wait(), 120000);
    QVERIFY(received);
    if (!received->ok())
        QFAIL(qPrintable(received->error().message));
    QCOMPARE(received->value(), size);
    QCOMPARE(QFileInfo(local(QStringLiteral("down-") + tag)).size(), size);
    QCOMPARE(sha256Of(local(QStringLiteral("down-") + tag)), sha256Of(made));
    // Reports may repeat a value but not go back. How many there are is left open, and for an
    // empty file none is required, so last() is not called there.
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    if (size > 0)
        QCOMPARE(reported.last(), size);
}

void TestSftpClient::uiStaysOnTimeDuringTransfer()
{
    const qint64 size = qint64(64) << 20;
    const QString source = writeLocal(QStringLiteral("timed"), size, 11);
    const qint64 gap = bestGapOf([&]() -> qint64 {
        auto target = openRemote(remote(QStringLiteral("timed")),
                                 SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
        // QVERIFY cannot be used here, as it returns without a value and this lambda must return
        // one. -1 tells bestGapOf to give up at once instead of trying again.
        if (!target)
            return -1;
        // Started after the first open, so the clock covers the two transfers and the open between
        // them, but not the writing of the source file.
        TickWatch watch;
        auto upload = target->upload(std::make_unique<QFile>(source));
        auto sent = await(upload->wait(), 120000);
        if (!sent || !sent->ok())
            return -1;
        auto origin = openRemote(remote(QStringLiteral("timed")), SftpOpenFlag::Read);
        if (!origin)
            return -1;
        auto download = origin->download(std::make_unique<QFile>(local(QStringLiteral("timed-back"))));
        auto received = await(download->wait(), 120000);
        if (!received || !received->ok())
            return -1;
        return watch.worstGap();
    });
    QVERIFY(gap >= 0);
    // Hashed only now: reading 64 MiB on this thread inside the scenario would itself hold up the
    // timer and count as a gap.
    QCOMPARE(sha256Of(local(QStringLiteral("timed-back"))), sha256Of(source));
    // Transfers on the UI thread would stall it for the whole 64 MiB; the figure itself is
    // the benchmark's.
    QVERIFY2(gap <= BlockedUiGapMs, qPrintable(QStringLiteral("timer gap %1 ms").arg(gap)));
}

void TestSftpClient::pauseHoldsTheRemoteSizeStill()
{
    const qint64 size = qint64(64) << 20;
    const QString source = writeLocal(QStringLiteral("paused"), size, 21);
    const QString path = remote(QStringLiteral("paused"));
    auto target = openRemote(path, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
    QVERIFY(target);
    auto upload = target->upload(std::make_unique<QFile>(source));
    bool pausedOnce = false;
    // The flag lets the handler pause just once. It stays connected after the resume, when every
    // report is past 4 MiB and would otherwise stop the upload again.
    connect(upload.get(), &SftpTransfer::progress, this, [&](qint64 n) {
        if (n >= (4 << 20) && !pausedOnce) {
            pausedOnce = true;
            upload->pause();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(upload->isPaused(), 30000);
    QVERIFY(!upload->isFinished());
    // The writes in flight when it paused still land; then nothing moves.
    qint64 settled = -1;
    // Each try compares the size with that of the try before, then once more 300 ms later. The
    // first try cannot pass, because settled starts at -1, which is no file's size; the earliest
    // pass is the second, if the size has not changed since the first.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const qint64 now = QFileInfo(path).size();
            const bool still = now == settled;
            settled = now;
            // Settled is unmoved for a while: real time passes.
            QTest::qWait(300);
            return still && QFileInfo(path).size() == now;
        }(),
        10000);
    // Without this, a file that had already arrived whole would also look still, and the pause
    // would prove nothing.
    QVERIFY(settled < size);
    // Both sides must stand still for the two seconds: the file's size at the server and the
    // client's own count.
    const qint64 acknowledged = upload->transferred();
    // Paused is nothing moving as time passes.
    QTest::qWait(2000);
    QCOMPARE(QFileInfo(path).size(), settled);
    QCOMPARE(upload->transferred(), acknowledged);

    upload->resume();
    auto sent = await(upload->wait(), 120000);
    QVERIFY(sent);
    if (!sent->ok())
        QFAIL(qPrintable(sent->error().message));
    QCOMPARE(sent->value(), size);
    QCOMPARE(sha256Of(path), sha256Of(source));
}

void TestSftpClient::abortClosesTheHandle_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestSftpClient::abortClosesTheHandle()
{
    QFETCH(bool, upload);
    const qint64 size = qint64(64) << 20;
    QString path;
    std::unique_ptr<SftpTransfer> transfer;
    if (upload) {
        const QString source = writeLocal(QStringLiteral("aborted"), size, 31);
        path = remote(QStringLiteral("aborted-up"));
        auto file = openRemote(path, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
        QVERIFY(file);
        // The SftpFile is destroyed at the end of this branch while the transfer lives on, so the
        // transfer must keep the remote handle by itself. The download below relies on the same.
        transfer = file->upload(std::make_unique<QFile>(source));
    } else {
        path = m_peer->createScratchFile(QStringLiteral("aborted-down"), size, 32);
        auto file = openRemote(path, SftpOpenFlag::Read);
        QVERIFY(file);
        transfer = file->download(std::make_unique<QFile>(local(QStringLiteral("aborted-down"))));
    }
    // Held still from the start, so the transfer cannot end before the server is seen
    // holding the file, however long the look takes on a busy machine; the abort then
    // comes at a point of the test's own choosing.
    transfer->pause();
    QVERIFY(QTest::qWaitFor([&] { return openedByAnyProcess(path); }, 30000));
    QVERIFY(!transfer->isFinished());
    transfer->abort();
    auto result = await(transfer->wait(), 60000);
    QVERIFY(result);
    QVERIFY(!result->ok());
    QCOMPARE(result->error().kind, Error::Kind::Cancelled);
    QVERIFY(transfer->transferred() < size);
    QTRY_VERIFY_WITH_TIMEOUT(!openedByAnyProcess(path), 10000);
    // The channel goes on serving.
    auto attributes = await(m_sftp->stat(path));
    QVERIFY(attributes && attributes->ok());
}

// A local file that stops taking data part way (here: past the largest file this process
// may write, well after the first MiB) fails the download with the file's error, never
// reports it done; the remote handle is closed and the channel goes on serving.
void TestSftpClient::downloadThatCannotBeWrittenFails()
{
    // The limit lets 5 of the 24 MiB be written, so the failure comes in mid-transfer with 19 MiB
    // still to come.
    const qint64 size = qint64(24) << 20;
    const qint64 limit = qint64(5) << 20;
    const QString path = m_peer->createScratchFile(QStringLiteral("unwritable-down"), size, 41);
    QVERIFY(!path.isEmpty());
    auto file = openRemote(path, SftpOpenFlag::Read);
    QVERIFY(file);
    // The limit and the signal are put back however the test leaves this block.
    struct FileSizeCut {
        rlimit before{};
        // SIG_ERR stands for "handler not changed" and cut for "limit lowered", so the destructor
        // puts back exactly what the constructor got round to changing.
        void (*handler)(int) = SIG_ERR;
        bool cut = false;
        explicit FileSizeCut(qint64 bytes)
        {
            // The soft limit cannot be set above the hard one, so with a hard limit below the
            // wanted size there is nothing to lower; cut stays false and the test reports it.
            if (::getrlimit(RLIMIT_FSIZE, &before) != 0 || before.rlim_max < rlim_t(bytes))
                return;
            // By default this signal ends the process. Ignored, it leaves the write to fail with
            // an error, which is what the download has to report.
            handler = std::signal(SIGXFSZ, SIG_IGN);
            if (handler == SIG_ERR)
                return;
            rlimit lowered = before;
            // Only the soft limit goes down. A lowered hard limit could not be raised again
            // without privileges.
            lowered.rlim_cur = rlim_t(bytes);
            cut = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        }
        ~FileSizeCut()
        {
            // The limit goes back before the handler, so there is no moment at which a long write
            // would meet the signal's default action.
            if (cut)
                ::setrlimit(RLIMIT_FSIZE, &before);
            if (handler != SIG_ERR)
                std::signal(SIGXFSZ, handler);
        }
    };
    // Kept outside the block so that the checks run with the limit lifted; it holds for the whole
    // process, whatever file is written.
    std::optional<Result<qint64>> result;
    {
        FileSizeCut limited(limit);
        QVERIFY2(limited.cut, "the file size limit cannot be lowered here");
        auto transfer = file->download(std::make_unique<QFile>(local(QStringLiteral("unwritable-down"))));
        result = await(transfer->wait(), 60000);
    }
    QVERIFY(result);
    QVERIFY(!result->ok());
    QCOMPARE(result->error().kind, Error::Kind::FileSystem);
    QVERIFY2(result->error().message.startsWith(QStringLiteral("Cannot write the local file")),
             qPrintable(result->error().message));
    // A missing file has size 0 here, so this holds whether the partial copy is kept or removed.
    QVERIFY(QFileInfo(local(QStringLiteral("unwritable-down"))).size() <= limit);
    QTRY_VERIFY_WITH_TIMEOUT(!openedByAnyProcess(path), 10000);
    auto attributes = await(m_sftp->stat(path));
    QVERIFY(attributes && attributes->ok());
}

// The steps build on each other: the folder gets a.txt and b.bin, b.bin becomes c.bin, and both
// names must be gone before the folder can be removed. The order cannot be changed freely.
void TestSftpClient::pathOperations()
{
    const QString folder = remote(QStringLiteral("tree"));
    auto made = await(m_sftp->mkdir(folder));
    QVERIFY(made && made->ok());
    QVERIFY(QFileInfo(folder).isDir());

    auto file = openRemote(folder + QStringLiteral("/a.txt"), SftpOpenFlag::Write | SftpOpenFlag::Create);
    QVERIFY(file);
    auto closed = await(file->close());
    QVERIFY(closed && closed->ok());
    QVERIFY(!file->isOpen());
    QVERIFY(m_peer->createScratchFile(QStringLiteral("tree/b.bin"), 1234, 5).size() > 0);

    auto entries = await(m_sftp->list(folder));
    QVERIFY(entries && entries->ok());
    QStringList names;
    for (const SftpEntry &entry : entries->value())
        names << entry.name;
    // The server lists in an order of its own, so the names are sorted first. "." and ".." are
    // expected: list() passes them on, and callers who do not want them filter them out.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a.txt"),
                                 QStringLiteral("b.bin")}));

    auto attributes = await(m_sftp->stat(folder + QStringLiteral("/b.bin")));
    QVERIFY(attributes && attributes->ok());
    QCOMPARE(attributes->value().size, std::optional<quint64>(1234));
    QVERIFY(!attributes->value().isDirectory());
    auto folderAttributes = await(m_sftp->stat(folder));
    QVERIFY(folderAttributes && folderAttributes->ok() && folderAttributes->value().isDirectory());

    auto renamed = await(m_sftp->rename(folder + QStringLiteral("/b.bin"), folder + QStringLiteral("/c.bin")));
    QVERIFY(renamed && renamed->ok());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/c.bin")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/b.bin")));

    auto home = await(m_sftp->realpath(QStringLiteral(".")));
    QVERIFY(home && home->ok());
    QCOMPARE(home->value(), QDir(SshdPeer::homeDir()).canonicalPath());

    // A folder that is not empty cannot be removed; emptied, it can.
    auto early = await(m_sftp->rmdir(folder));
    QVERIFY(early && !early->ok());
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("c.bin")}) {
        auto removed = await(m_sftp->remove(folder + u'/' + name));
        QVERIFY(removed && removed->ok());
    }
    auto gone = await(m_sftp->rmdir(folder));
    QVERIFY(gone && gone->ok());
    QVERIFY(!QFileInfo::exists(folder));
}

// The names of one folder on the server (here), as bytes, sorted.
static QList<QByteArray> rawNamesIn(const QByteArray &folder)
{
    // Read with readdir because QDir would turn the names into QString and could lose bytes that
    // are not valid UTF-8. A folder that cannot be opened gives an empty list, just like an empty
    // one.
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names that are not UTF-8 (GBK, GBK with "\" and "|" as second bytes, bytes valid in no
// set) are listed, read, stat'ed, renamed, written and removed by exactly their bytes.
void TestSftpClient::namesAsTheServersBytes()
{
    namespace WireText = codec::WireText;
    const QString folder = remote(QStringLiteral("raw-names"));
    const QByteArray folderBytes = QFile::encodeName(folder);
    auto made = await(m_sftp->mkdir(folder));
    QVERIFY(made && made->ok());
    const passwd *account = ::getpwnam(SshdPeer::user().toUtf8().constData());
    QVERIFY(account);
    const QList<QByteArray> names{QByteArray("\xb2\xe2\xca\xd4.txt"), QByteArray("\x81\x5c\x81\x7c.txt"),
                                  QByteArray("x\xff\xfe.bin")};
    for (const QByteArray &name : names) {
        const QByteArray path = folderBytes + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        // Each file contains its own name, so the download further down shows not only that a file
        // was read but that it was the right one.
        QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
        ::close(fd);
        // The files are made by the test's process but used over SFTP by the peer's account, so
        // they are handed to that account.
        QVERIFY(::lchown(path.constData(), account->pw_uid, account->pw_gid) == 0);
    }

    auto entries = await(m_sftp->list(folder));
    QVERIFY(entries && entries->ok());
    QList<QByteArray> listed;
    QStringList texts;
    for (const SftpEntry &entry : entries->value()) {
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
            continue;
        listed.append(WireText::toBytes(entry.name));
        texts.append(entry.name);
    }
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, rawNamesIn(folderBytes));

    for (const QString &name : texts) {
        const QString path = folder + u'/' + name;
        auto attributes = await(m_sftp->stat(path));
        QVERIFY2(attributes && attributes->ok(), qPrintable(WireText::shown(name, QStringLiteral("utf-8"))));
        auto file = openRemote(path, SftpOpenFlag::Read);
        QVERIFY(file);
        // Every round writes to the same local name. The contents are 8, 8 and 7 bytes long, so a
        // copy that was not cut to length first could keep a stray byte and fail the comparison.
        const QString copy = local(QStringLiteral("raw-copy"));
        const std::unique_ptr<SftpTransfer> transfer = file->download(std::make_unique<QFile>(copy));
        auto moved = await(transfer->wait());
        QVERIFY(moved && moved->ok());
        QFile got(copy);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), WireText::toBytes(name));
    }

    // Renamed from bytes to bytes; then a new file written under a name of bytes.
    const QString from = folder + u'/' + WireText::fromBytes(names.at(0));
    // The "2" is written as \x32 because a hex escape takes in every hex digit that follows:
    // "\xd42" would be read as one number too large for a char.
    const QByteArray toName("\xb2\xe2\xca\xd4\x32.txt");
    auto renamed = await(m_sftp->rename(from, folder + u'/' + WireText::fromBytes(toName)));
    QVERIFY(renamed && renamed->ok());
    QList<QByteArray> expected{toName, names.at(1), names.at(2)};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(rawNamesIn(folderBytes), expected);
    const QByteArray newName("\xd0\xc2.txt");
    auto written = openRemote(folder + u'/' + WireText::fromBytes(newName), SftpOpenFlag::Write | SftpOpenFlag::Create);
    QVERIFY(written);
    auto closed = await(written->close());
    QVERIFY(closed && closed->ok());
    QVERIFY(rawNamesIn(folderBytes).contains(newName));

    for (const QByteArray &name : rawNamesIn(folderBytes)) {
        auto removed = await(m_sftp->remove(folder + u'/' + WireText::fromBytes(name)));
        QVERIFY(removed && removed->ok());
    }
    QVERIFY(rawNamesIn(folderBytes).isEmpty());
    auto gone = await(m_sftp->rmdir(folder));
    QVERIFY(gone && gone->ok());
}

void TestSftpClient::failures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("stat of a missing path") << QStringLiteral("stat") << QStringLiteral("No such file");
    QTest::newRow("list of a missing folder") << QStringLiteral("list") << QStringLiteral("No such file");
    QTest::newRow("open a missing file for reading") << QStringLiteral("open") << QStringLiteral("No such file");
    QTest::newRow("remove a missing file") << QStringLiteral("remove") << QStringLiteral("No such file");
    // An empty message leaves the wording unchecked: SFTP version 3 has no status for "already
    // exists", so the server can only give a general failure.
    QTest::newRow("make a folder that exists") << QStringLiteral("mkdir") << QString();
}

void TestSftpClient::failures()
{
    QFETCH(QString, operation);
    QFETCH(QString, message);
    const QString missing = remote(QStringLiteral("no-such-thing"));
    std::optional<Error> error;
    // Generic because the operations return results of different types. A failed QVERIFY in here
    // leaves only the lambda, and error then stays empty; the check of error after the calls is
    // what ends the test.
    auto keep = [&](const auto &result) {
        QVERIFY(result);
        QVERIFY(!result->ok());
        error = result->error();
    };
    if (operation == QLatin1String("stat"))
        keep(await(m_sftp->stat(missing)));
    else if (operation == QLatin1String("list"))
        keep(await(m_sftp->list(missing)));
    else if (operation == QLatin1String("open"))
        keep(await(m_sftp->open(missing, SftpOpenFlag::Read)));
    else if (operation == QLatin1String("remove"))
        keep(await(m_sftp->remove(missing)));
    else if (operation == QLatin1String("mkdir"))
        keep(await(m_sftp->mkdir(m_peer->scratchDir())));
    QVERIFY(error);
    QCOMPARE(error->kind, Error::Kind::Remote);
    QVERIFY(!error->message.isEmpty());
    if (!message.isEmpty())
        QVERIFY2(error->message.contains(message, Qt::CaseInsensitive), qPrintable(error->message));
    // A failed request leaves the channel usable.
    auto home = await(m_sftp->realpath(QStringLiteral(".")));
    QVERIFY(home && home->ok());
}

void TestSftpClient::openFlags()
{
    const QString path = remote(QStringLiteral("flags.txt"));
    // Nothing comes back both when the open fails and when the upload does not finish in time; the
    // callers treat the two alike.
    auto writeText = [&](SftpOpenFlags flags, const QByteArray &text) -> std::optional<Result<qint64>> {
        auto file = await(m_sftp->open(path, flags, 0600));
        if (!file || !file->ok())
            return std::nullopt;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(text);
        auto transfer = file->value()->upload(std::move(buffer));
        return await(transfer->wait());
    };
    auto first = writeText(SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Exclusive, "one\n");
    QVERIFY(first && first->ok());
    // The file was created with mode 0600. Had the mode been ignored, others might be able to read
    // it, as they could with the 0644 of openRemote.
    QCOMPARE(QFileInfo(path).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());

    // Exclusive creation of a file that exists fails.
    auto again = await(m_sftp->open(path, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Exclusive));
    QVERIFY(again && !again->ok());

    auto appended = writeText(SftpOpenFlag::Write | SftpOpenFlag::Append, "two\n");
    QVERIFY(appended && appended->ok());
    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("one\ntwo\n"));
    check.close();

    // Without the truncation the two new bytes would cover only the start of "one\ntwo\n" and
    // leave "3\ne\ntwo\n".
    auto truncated = writeText(SftpOpenFlag::Write | SftpOpenFlag::Truncate, "3\n");
    QVERIFY(truncated && truncated->ok());
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("3\n"));

    // The size as the open handle sees it.
    auto file = openRemote(path, SftpOpenFlag::Read);
    QVERIFY(file);
    auto attributes = await(file->fstat());
    QVERIFY(attributes && attributes->ok());
    QCOMPARE(attributes->value().size, std::optional<quint64>(2));
}

// No GUI is needed, but there is an application object with an event loop, which await() runs
// while it waits. The "UI thread" of these tests is this main thread.
QTEST_GUILESS_MAIN(TestSftpClient)
#include "tst_SftpClient.moc"
