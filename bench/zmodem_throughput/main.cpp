// ZMODEM throughput over loopback SSH, against lrzsz in the same run.
//
// A local sshd (tests/peers) serves a PTY shell, as a terminal tab has it. Download: the
// remote "sz" sends a file into our receiver behind the multiplexer, then into a local
// "rz" bridged to the same kind of shell channel. Upload: our sender, behind the
// multiplexer, sends a local file to the remote "rz", then a local "sz" does the same.
// Each direction prints both figures and their ratio.
//
//   zmodem_throughput [MiB]     (default 256)

#include "peers/SshdPeer.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "platform/ssh/SshTestUtil.h"
#include "platform/zmodem/ZmodemMultiplexer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

using namespace tavrix;
using namespace tavrix::test;

namespace {

constexpr int Timeout = 600000;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "zmodem_throughput: %s\n", qPrintable(why));
    std::exit(1);
}

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + out + u'\'';
}

// Picks at once what it was told to.
class FixedPicker final : public ZmodemFilePicker {
public:
    QString folder;
    QString file;
    void pickFolder(const zmodem::FileInfo &, Answer answer) override { answer(folder); }
    void pickFile(Answer answer) override { answer(file); }
};

class Bench {
public:
    explicit Bench(qint64 size) : m_size(size) {}

    void run()
    {
        if (!m_peer.start())
            fail(m_peer.errorString());
        SshConnectOptions options;
        options.host = m_peer.host();
        options.port = m_peer.port();
        options.user = SshdPeer::user();
        options.password = []() -> QCoro::Task<std::optional<QString>> { co_return SshdPeer::password(); };
        options.verifyHostKey = [](SshHostKeyInfo) -> QCoro::Task<bool> { co_return true; };
        auto opened = await(m_connection.open(std::move(options)));
        if (!opened || !opened->ok())
            fail(QStringLiteral("log-in failed"));

        const QString remoteFile = m_peer.createScratchFile(QStringLiteral("down.bin"), m_size, 7);
        if (remoteFile.isEmpty())
            fail(QStringLiteral("cannot make the remote file"));
        const QByteArray remoteHash = sha256Of(remoteFile);
        const QString localFile = m_local.filePath(QStringLiteral("up.bin"));
        makeLocalFile(localFile);
        const QByteArray localHash = sha256Of(localFile);

        const double oursDown = downloadOurs(remoteFile, remoteHash);
        const double lrzszDown = downloadLrzsz(remoteFile, remoteHash);
        report("download", oursDown, lrzszDown);
        const double oursUp = uploadOurs(localFile, localHash);
        const double lrzszUp = uploadLrzsz(localFile, localHash);
        report("upload", oursUp, lrzszUp);
    }

private:
    void makeLocalFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot make the local file"));
        QRandomGenerator random(8);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = m_size; left > 0; left -= block.size()) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        }
    }

    std::unique_ptr<SshShell> openShell()
    {
        SshPtyOptions pty;
        auto shell = await(m_connection.openShell(pty));
        if (!shell || !shell->ok())
            fail(QStringLiteral("no shell"));
        return std::move(*shell).value();
    }

    double rate(qint64 ms) const { return double(m_size) / 1e6 / (double(std::max<qint64>(ms, 1)) / 1000.0); }

    void check(const QString &path, const QByteArray &hash, const char *what)
    {
        if (sha256Of(path) != hash)
            fail(QStringLiteral("%1: the file arrived damaged").arg(QLatin1String(what)));
    }

    // Runs the command in a fresh shell whose output goes through a multiplexer, as in a
    // terminal tab, and gives the milliseconds until the transfer it starts has ended.
    qint64 throughMultiplexer(FixedPicker &picker, const QByteArray &command, const char *what)
    {
        ZmodemMultiplexer mux(picker);
        auto shell = openShell();
        QObject::connect(shell.get(), &SshShell::output, &mux, &ZmodemMultiplexer::feedOutput);
        QObject::connect(&mux, &ZmodemMultiplexer::shellInput, shell.get(), &SshShell::write);
        bool started = false;
        bool ended = false;
        QObject::connect(&mux, &ZmodemMultiplexer::activeChanged, &mux, [&](bool active) {
            started = started || active;
            ended = started && !active;
        });
        QElapsedTimer clock;
        clock.start();
        shell->write(command);
        if (!QTest::qWaitFor([&] { return ended; }, Timeout))
            fail(QStringLiteral("%1 did not end").arg(QLatin1String(what)));
        return clock.elapsed();
    }

    // The remote sz into our receiver.
    double downloadOurs(const QString &remoteFile, const QByteArray &hash)
    {
        QTemporaryDir target;
        FixedPicker picker;
        picker.folder = target.path();
        const qint64 ms = throughMultiplexer(picker, "sz -q " + quoted(remoteFile).toUtf8() + "\n", "our download");
        check(target.filePath(QStringLiteral("down.bin")), hash, "our download");
        return rate(ms);
    }

    // The remote sz into a local rz over the same kind of channel.
    double downloadLrzsz(const QString &remoteFile, const QByteArray &hash)
    {
        QTemporaryDir target;
        auto shell = openShell();
        QProcess rz;
        rz.setWorkingDirectory(target.path());
        rz.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray early;
        QObject::connect(shell.get(), &SshShell::output, &rz, [&](const QByteArray &bytes) {
            if (rz.state() == QProcess::Running) {
                rz.write(bytes);
                return;
            }
            early += bytes;
            // Started only at sz's first header, so nothing of rz's reaches the shell.
            const qsizetype at = early.indexOf("**\x18" "B00");
            if (at >= 0 && rz.state() == QProcess::NotRunning) {
                rz.start(lrzsz(QStringLiteral("rz")), {QStringLiteral("-q")});
                rz.waitForStarted();
                rz.write(early.mid(at));
            }
        });
        QObject::connect(&rz, &QProcess::readyReadStandardOutput, shell.get(),
                         [&] { shell->write(rz.readAllStandardOutput()); });
        QElapsedTimer clock;
        clock.start();
        shell->write("sz -q " + quoted(remoteFile).toUtf8() + "\n");
        if (!QTest::qWaitFor([&] { return rz.state() == QProcess::NotRunning && !early.isEmpty()
                                          && early.contains("**\x18" "B00"); }, Timeout))
            fail(QStringLiteral("rz did not end"));
        const qint64 ms = clock.elapsed();
        check(target.filePath(QStringLiteral("down.bin")), hash, "lrzsz download");
        return rate(ms);
    }

    // Our sender into the remote rz.
    double uploadOurs(const QString &localFile, const QByteArray &hash)
    {
        const QString folder = remoteFolder(QStringLiteral("up-ours"));
        FixedPicker picker;
        picker.file = localFile;
        const qint64 ms = throughMultiplexer(picker, "cd " + quoted(folder).toUtf8() + " && rz -q\n", "our upload");
        check(folder + QStringLiteral("/up.bin"), hash, "our upload");
        return rate(ms);
    }

    // A local sz into the remote rz over the same kind of channel.
    double uploadLrzsz(const QString &localFile, const QByteArray &hash)
    {
        const QString folder = remoteFolder(QStringLiteral("up-lrzsz"));
        auto shell = openShell();
        QProcess sz;
        sz.setWorkingDirectory(QFileInfo(localFile).path());
        sz.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray early;
        QObject::connect(shell.get(), &SshShell::output, &sz, [&](const QByteArray &bytes) {
            if (sz.state() == QProcess::Running) {
                sz.write(bytes);
                return;
            }
            early += bytes;
            // Started only once rz listens, so sz's "rz" line never reaches the shell.
            const qsizetype at = early.indexOf("**\x18" "B01");
            if (at >= 0 && sz.state() == QProcess::NotRunning) {
                sz.start(lrzsz(QStringLiteral("sz")), {QStringLiteral("-q"), QFileInfo(localFile).fileName()});
                sz.waitForStarted();
                sz.write(early.mid(at));
            }
        });
        QObject::connect(&sz, &QProcess::readyReadStandardOutput, shell.get(),
                         [&] { shell->write(sz.readAllStandardOutput()); });
        QElapsedTimer clock;
        clock.start();
        shell->write("cd " + quoted(folder).toUtf8() + " && rz -q\n");
        if (!QTest::qWaitFor([&] { return sz.state() == QProcess::NotRunning && early.contains("**\x18" "B01"); },
                             Timeout))
            fail(QStringLiteral("sz did not end"));
        const qint64 ms = clock.elapsed();
        // rz closes its file after its last answer: give it a moment to be complete.
        (void)QTest::qWaitFor([&] { return QFileInfo(folder + QStringLiteral("/up.bin")).size() == m_size; }, 10000);
        check(folder + QStringLiteral("/up.bin"), hash, "lrzsz upload");
        return rate(ms);
    }

    QString remoteFolder(const QString &name)
    {
        const QString path = m_peer.scratchDir() + u'/' + name;
        auto made = await(m_connection.exec(QStringLiteral("mkdir -p ") + quoted(path)));
        if (!made || !made->ok())
            fail(QStringLiteral("cannot make the remote folder"));
        return path;
    }

    static QString lrzsz(const QString &name)
    {
        const QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            fail(name + QStringLiteral(" is not installed"));
        return path;
    }

    void report(const char *direction, double ours, double theirs)
    {
        std::printf("zmodem_%s_ours %.1f MB/s\n", direction, ours);
        std::printf("zmodem_%s_lrzsz %.1f MB/s\n", direction, theirs);
        std::printf("zmodem_%s_ratio %.2f (target >= 0.80)\n", direction, ours / theirs);
        std::fflush(stdout);
    }

    qint64 m_size;
    SshdPeer m_peer;
    SshConnection m_connection;
    QTemporaryDir m_local;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tavrix.zmodem.info=false"));
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    if (mib <= 0)
        fail(QStringLiteral("usage: zmodem_throughput [MiB]"));
    std::printf("zmodem_file_size %lld MiB\n", mib);
    Bench bench(mib * 1024 * 1024);
    bench.run();
    return 0;
}
