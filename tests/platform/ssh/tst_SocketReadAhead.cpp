// The read-ahead under libssh's socket reads, on a local socket pair: what is read comes
// out whole and in order, however it is asked for; poll() and ppoll() on the reading
// thread see held bytes as readable and never wait while any are held, and still report
// the other descriptors they were asked about (writability of the held socket itself
// once its held bytes are gone); the end of the stream comes after the held
// bytes; another thread, and a socket that gets the number of a closed one, see only the
// kernel's bytes. And a download from the tests' sshd goes through it. A build without
// the read-ahead skips all of it.

#include "SshTestUtil.h"

#include "platform/ssh/SftpClient.h"
#include "platform/ssh/io/SocketReadAhead.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using tavrix::sshdetail::SocketReadAhead;

namespace {

// Long enough to catch a call that waits when it should not; a sound one returns at once.
constexpr int HangMs = 20000;

struct SocketPair {
    int reader = -1;
    int writer = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            reader = fds[0];
            writer = fds[1];
        }
    }
    ~SocketPair()
    {
        if (reader >= 0)
            ::close(reader);
        if (writer >= 0)
            ::close(writer);
    }
    bool ok() const { return reader >= 0 && writer >= 0; }
};

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (put <= 0)
            return false;
        at += put;
    }
    return true;
}

// Sends the bytes and takes one read of 4 KiB, as libssh reads, so that the rest is held.
bool sendAndReadFirst(int writer, int reader, const QByteArray &bytes)
{
    char first[4096];
    return writeAll(writer, bytes) && ::recv(reader, first, sizeof first, 0) == ssize_t(sizeof first);
}

// Bytes the kernel holds for the socket.
int kernelHolds(int fd)
{
    int queued = -1;
    return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

} // namespace

class TestSocketReadAhead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!SocketReadAhead::available())
            QSKIP("this build leaves the read-ahead out (TAVRIX_SOCKET_READ_AHEAD off)");
    }

    void readsComeOutWholeAndInOrder_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("ask");
        QTest::newRow("4 KiB reads, as libssh asks") << 100000 << 4096;
        QTest::newRow("odd reads") << 70001 << 333;
        QTest::newRow("reads larger than held") << 5000 << 65536;
    }

    void readsComeOutWholeAndInOrder()
    {
        QFETCH(int, size);
        QFETCH(int, ask);
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(ahead.attached());
        const QByteArray sent = pattern(size);
        QVERIFY(writeAll(pair.writer, sent));
        QByteArray got;
        std::vector<char> buffer(static_cast<std::size_t>(ask));
        while (got.size() < sent.size()) {
            pollfd watched{pair.reader, POLLIN, 0};
            QCOMPARE(::poll(&watched, 1, HangMs), 1);
            const ssize_t n = ::recv(pair.reader, buffer.data(), buffer.size(), 0);
            QVERIFY2(n > 0, std::strerror(errno));
            got.append(buffer.data(), n);
        }
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QCOMPARE(ahead.held(), std::size_t(0));
    }

    // The first read takes what the kernel holds; the rest is handed out from it, and the
    // poll calls answer without waiting for the kernel, which has nothing left.
    void heldBytesAreReadable()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(50000)));
        QCOMPARE(kernelHolds(pair.reader), 0);
        QCOMPARE(ahead.held(), std::size_t(50000 - 4096));

        pollfd watched{pair.reader, POLLIN, 0};
        QCOMPARE(::poll(&watched, 1, HangMs), 1);
        QCOMPARE(watched.revents, short(POLLIN));

        watched.revents = 0;
        const timespec wait{HangMs / 1000, 0};
        QCOMPARE(::ppoll(&watched, 1, &wait, nullptr), 1);
        QCOMPARE(watched.revents, short(POLLIN));

        // Alone, the held socket is readable; whether it is writable is looked at once
        // the held bytes are gone (below).
        pollfd both{pair.reader, POLLIN | POLLOUT, 0};
        QCOMPARE(::poll(&both, 1, HangMs), 1);
        QCOMPARE(both.revents, short(POLLIN));

        // With other descriptors: those that are ready say so, the others stay quiet.
        pollfd several[3] = {{pair.reader, POLLIN | POLLOUT, 0}, {pair.writer, POLLOUT, 0}, {pair.writer, POLLIN, 0}};
        QCOMPARE(::poll(several, 3, HangMs), 2);
        QCOMPARE(several[0].revents, short(POLLIN | POLLOUT));
        QCOMPARE(several[1].revents, short(POLLOUT));
        QCOMPARE(several[2].revents, short(0));

        // Peeking leaves the bytes where they are.
        char buffer[4096];
        char peeked[16];
        QCOMPARE(::recv(pair.reader, peeked, sizeof peeked, MSG_PEEK), ssize_t(sizeof peeked));
        QCOMPARE(::recv(pair.reader, buffer, sizeof peeked, 0), ssize_t(sizeof peeked));
        QCOMPARE(std::memcmp(peeked, buffer, sizeof peeked), 0);

        while (ahead.held() > 0)
            QVERIFY(::recv(pair.reader, buffer, sizeof buffer, 0) > 0);
        both.revents = 0;
        QCOMPARE(::poll(&both, 1, HangMs), 1);
        QCOMPARE(both.revents, short(POLLOUT));
    }

    // A call that also waits on other descriptors still answers at once while bytes are
    // held (Qt's event dispatcher polls the socket among its own descriptors), and the
    // others, not ready, stay quiet.
    void heldSocketAmongOthersAnswersAtOnce_data()
    {
        QTest::addColumn<bool>("ppollCall");
        QTest::newRow("poll") << false;
        QTest::newRow("ppoll") << true;
    }
    void heldSocketAmongOthersAnswersAtOnce()
    {
        QFETCH(bool, ppollCall);
        SocketPair pair;
        SocketPair other;
        QVERIFY(pair.ok() && other.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(20000)));
        QVERIFY(ahead.held() > 0);
        pollfd watched[2] = {{other.reader, POLLIN, 0}, {pair.reader, POLLIN, 0}};
        QElapsedTimer clock;
        clock.start();
        const timespec wait{HangMs / 1000, 0};
        const int ready = ppollCall ? ::ppoll(watched, 2, &wait, nullptr) : ::poll(watched, 2, HangMs);
        QVERIFY2(clock.elapsed() < HangMs / 2, "waited for the other descriptor while bytes were held");
        QCOMPARE(ready, 1);
        QCOMPARE(watched[0].revents, short(0));
        QCOMPARE(watched[1].revents, short(POLLIN));
    }

    // Writability alone is the kernel's to tell, held bytes or not: a call that reported
    // nothing at once would have its caller poll again and again.
    void writabilityAloneOnAHeldSocket_data()
    {
        QTest::addColumn<bool>("ppollCall");
        QTest::newRow("poll") << false;
        QTest::newRow("ppoll") << true;
    }
    void writabilityAloneOnAHeldSocket()
    {
        QFETCH(bool, ppollCall);
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(20000)));
        QVERIFY(ahead.held() > 0);
        pollfd watched{pair.reader, POLLOUT, 0};
        const timespec wait{HangMs / 1000, 0};
        const int ready = ppollCall ? ::ppoll(&watched, 1, &wait, nullptr) : ::poll(&watched, 1, HangMs);
        QCOMPARE(ready, 1);
        QCOMPARE(watched.revents, short(POLLOUT));
    }

    // A peek with nothing held fills the read-ahead by a read that takes the bytes from
    // the kernel: a peeking fill would leave them there, to be handed out a second time.
    void peekFillsWithoutRepeatingTheStream()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        const QByteArray sent = pattern(30000);
        QVERIFY(writeAll(pair.writer, sent));
        char peeked[16];
        QCOMPARE(::recv(pair.reader, peeked, sizeof peeked, MSG_PEEK), ssize_t(sizeof peeked));
        QCOMPARE(QByteArray(peeked, sizeof peeked), sent.left(sizeof peeked));
        QCOMPARE(kernelHolds(pair.reader), 0);
        QByteArray got;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(pair.reader, buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, n);
        QCOMPARE(n, ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    // Reads answered from held bytes are counted; the read that fills is not.
    void servedBytesAreCounted()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        const std::uint64_t before = SocketReadAhead::servedBytes();
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(10000)));
        QCOMPARE(SocketReadAhead::servedBytes(), before);
        char buffer[4096];
        QCOMPARE(::recv(pair.reader, buffer, sizeof buffer, 0), ssize_t(4096));
        QCOMPARE(::recv(pair.reader, buffer, sizeof buffer, 0), ssize_t(10000 - 8192));
        QCOMPARE(SocketReadAhead::servedBytes(), before + 10000 - 4096);
    }

    // The connections' sockets go through it: a download over the tests' sshd is handed
    // out, in part, from bytes it held. Without the attach, nothing would be.
    void servesAnSshDownload()
    {
        test::SshdPeer peer;
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        const qint64 size = qint64(8) << 20;
        const QString path = peer.createScratchFile(QStringLiteral("read-ahead"), size, 5);
        QVERIFY(!path.isEmpty());
        auto connection = test::connectTo(test::passwordOptions(peer));
        QVERIFY(connection);
        auto sftp = test::await(connection->openSftp());
        QVERIFY(sftp && sftp->ok());
        auto file = test::await(sftp->value()->open(path, tavrix::SftpOpenFlag::Read));
        QVERIFY(file && file->ok());
        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("read-ahead"));
        const std::uint64_t before = SocketReadAhead::servedBytes();
        auto download = file->value()->download(std::make_unique<QFile>(target));
        auto done = test::await(download->wait(), 60000);
        QVERIFY(done && done->ok());
        QCOMPARE(done->value(), size);
        QCOMPARE(test::sha256Of(target), test::sha256Of(path));
        const std::uint64_t served = SocketReadAhead::servedBytes() - before;
        qInfo() << "served from the read-ahead:" << served << "of" << size << "bytes";
        QVERIFY2(served > 0, "the connection's socket was not read ahead");
    }

    // Nothing held and nothing sent: reads say so as the socket does, polls wait.
    void emptySocketBehavesAsItself()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        char buffer[4096];
        errno = 0;
        QCOMPARE(::recv(pair.reader, buffer, sizeof buffer, 0), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        pollfd watched{pair.reader, POLLIN, 0};
        QCOMPARE(::poll(&watched, 1, 0), 0);
        const timespec now{0, 0};
        QCOMPARE(::ppoll(&watched, 1, &now, nullptr), 0);
    }

    void endComesAfterTheHeldBytes()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        const QByteArray sent = pattern(9000);
        QVERIFY(writeAll(pair.writer, sent));
        QCOMPARE(::close(pair.writer), 0);
        pair.writer = -1;
        QByteArray got;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(pair.reader, buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, n);
        QCOMPARE(n, ssize_t(0));
        QVERIFY(got == sent);
    }

    // Held bytes belong to the reading thread: another thread's poll sees the kernel's
    // empty socket, and its reads take the kernel's bytes, not the held ones.
    void otherThreadsSeeTheKernelOnly()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(8000)));
        QVERIFY(ahead.held() > 0);
        const int reader = pair.reader;
        auto seen = std::async(std::launch::async, [reader] {
            pollfd watched{reader, POLLIN, 0};
            return ::poll(&watched, 1, 0);
        });
        QCOMPARE(seen.get(), 0);
        QVERIFY(writeAll(pair.writer, QByteArray("later")));
        auto read = std::async(std::launch::async, [reader] {
            char got[16] = {};
            const ssize_t n = ::recv(reader, got, sizeof got, 0);
            return QByteArray(got, n > 0 ? int(n) : 0);
        });
        QCOMPARE(read.get(), QByteArray("later"));
    }

    // Closing the socket lets go of it: a new socket with the same number hands out only
    // its own bytes.
    void closeLetsGo()
    {
        auto first = std::make_unique<SocketPair>();
        QVERIFY(first->ok());
        SocketReadAhead ahead(first->reader);
        QVERIFY(sendAndReadFirst(first->writer, first->reader, QByteArray(6000, 'o')));
        QVERIFY(ahead.held() > 0);
        const int number = first->reader;
        first.reset();
        QVERIFY(!ahead.attached());

        SocketPair second;
        QVERIFY(second.ok());
        if (second.reader != number && second.writer != number)
            QSKIP("the new socket did not get the closed one's number");
        const int reused = second.reader == number ? second.reader : second.writer;
        const int peer = reused == second.reader ? second.writer : second.reader;
        QVERIFY(writeAll(peer, QByteArray("new")));
        pollfd watched{reused, POLLIN, 0};
        QCOMPARE(::poll(&watched, 1, HangMs), 1);
        char got[16] = {};
        QCOMPARE(::recv(reused, got, sizeof got, 0), ssize_t(3));
        QCOMPARE(QByteArray(got, 3), QByteArray("new"));
    }

    // libssh and Qt reach the read-ahead only when the program's definitions are the
    // ones every library binds to.
    void librariesBindToIt()
    {
        QCOMPARE(::dlsym(RTLD_DEFAULT, "recv"), reinterpret_cast<void *>(&::recv));
        QCOMPARE(::dlsym(RTLD_DEFAULT, "poll"), reinterpret_cast<void *>(&::poll));
        QCOMPARE(::dlsym(RTLD_DEFAULT, "ppoll"), reinterpret_cast<void *>(&::ppoll));
        QCOMPARE(::dlsym(RTLD_DEFAULT, "close"), reinterpret_cast<void *>(&::close));
    }

    // A socket closed under it (as libssh closes one when the peer ends the connection)
    // is told from one still open, so its owner does not close the number again.
    void closedUnderIt()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(!ahead.closed());
        QCOMPARE(::close(pair.reader), 0);
        pair.reader = -1;
        QVERIFY(ahead.closed());

        int datagrams[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM, 0, datagrams), 0);
        {
            SocketReadAhead notStream(datagrams[0]);
            QVERIFY(!notStream.attached());
            QCOMPARE(::close(datagrams[0]), 0);
            QVERIFY(!notStream.closed());
        }
        ::close(datagrams[1]);
    }

    // A read that drops bytes drops held ones without a buffer to copy them to.
    void truncatingReadDropsHeldBytes()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(6000)));
        QCOMPARE(::recv(pair.reader, nullptr, 1000, MSG_TRUNC), ssize_t(1000));
        char buffer[4096];
        QCOMPARE(ahead.held(), std::size_t(6000 - 4096 - 1000));
        QCOMPARE(::recv(pair.reader, buffer, sizeof buffer, 0), ssize_t(6000 - 4096 - 1000));
        QVERIFY(QByteArray(buffer, 6000 - 4096 - 1000) == pattern(6000).mid(4096 + 1000));
    }

    // One socket has one reader: a second attach to it does nothing, and the first still
    // hands out its bytes once the second is gone.
    void secondAttachIsRefused()
    {
        SocketPair pair;
        QVERIFY(pair.ok());
        SocketReadAhead ahead(pair.reader);
        {
            SocketReadAhead again(pair.reader);
            QVERIFY(!again.attached());
        }
        QVERIFY(ahead.attached());
        QVERIFY(sendAndReadFirst(pair.writer, pair.reader, pattern(6000)));
        QCOMPARE(ahead.held(), std::size_t(6000 - 4096));
    }
};

QTEST_MAIN(TestSocketReadAhead)
#include "tst_SocketReadAhead.moc"
