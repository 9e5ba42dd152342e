// ZMODEM throughput over SSH, against lrzsz as a user runs it, in the same run.
//
// A local sshd (tests/peers) serves a PTY shell, as a terminal tab has it. Ours: the remote
// "sz" sends a file into our receiver behind the multiplexer on our shell channel, and our
// sender sends a local file to the remote "rz" the same way. The reference: a local "rz"
// (or "sz") whose input and output are OpenSSH's `ssh -tt` running the remote "sz" (or
// "rz") on a terminal of its own, the two joined by a pipe and a FIFO; only the short
// answers of an upload pass through this program.
// Its log-in is timed in a run of its own (`ssh -tt ... true`) right before and
// subtracted. With --rtt both go through the same delay relay on 127.0.0.1. Rounds are
// interleaved (ours, reference, per direction) and the medians printed.
//
//   zmodem_throughput [--rtt MS] [--rounds N] [--mib SIZE]   (defaults 0, 3, 256)

#include "common/BenchStats.h"
#include "common/BusyWait.h"
#include "core/common/util/ShellWord.h"
#include "common/DelayProxy.h"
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
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>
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

using bench::waitUntil;

template<typename T>
std::optional<T> awaitTask(QCoro::Task<T> &&task)
{
    return bench::awaitTask(std::move(task), Timeout);
}

using tavrix::bench::median;

// Picks at once what it was told to.
class FixedPicker final : public ZmodemFilePicker {
public:
    QString folder;
    QString file;
    void pickFolder(const zmodem::FileInfo &, Answer answer) override { answer(folder); }
    void pickFile(Answer answer) override { answer(file); }
};

struct Settings {
    int rttMs = 0;
    int rounds = 3;
    qint64 size = qint64(256) << 20;
};

class Bench {
public:
    explicit Bench(Settings settings) : m_settings(settings), m_size(settings.size) {}

    void run()
    {
        if (!m_peer.start())
            fail(m_peer.errorString());
        m_port = m_peer.port();
        if (m_settings.rttMs > 0) {
            const std::chrono::microseconds oneWay(qint64(m_settings.rttMs) * 500);
            m_relay.emplace(m_peer.port(), oneWay, oneWay);
            if (!m_relay->start())
                fail(QStringLiteral("cannot start the delay relay"));
            m_port = m_relay->port();
        }
        SshConnectOptions options;
        options.host = m_peer.host();
        options.port = m_port;
        options.user = SshdPeer::user();
        options.password = []() -> QCoro::Task<std::optional<QString>> { co_return SshdPeer::password(); };
        options.verifyHostKey = [](SshHostKeyInfo) -> QCoro::Task<bool> { co_return true; };
        auto opened = awaitTask(m_connection.open(std::move(options)));
        if (!opened || !opened->ok())
            fail(QStringLiteral("log-in failed"));

        const QString remoteFile = m_peer.createScratchFile(QStringLiteral("down.bin"), m_size, 7);
        if (remoteFile.isEmpty())
            fail(QStringLiteral("cannot make the remote file"));
        const QByteArray remoteHash = sha256Of(remoteFile);
        const QString localFile = m_local.filePath(QStringLiteral("up.bin"));
        makeLocalFile(localFile);
        const QByteArray localHash = sha256Of(localFile);
        m_fifo = m_local.filePath(QStringLiteral("reference.fifo"));
        if (::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) != 0)
            fail(QStringLiteral("cannot make the FIFO"));

        std::printf("# round trip %d ms (%s), file %lld MiB, %d interleaved rounds, medians\n", m_settings.rttMs,
                    m_settings.rttMs > 0 ? "delay relay on 127.0.0.1, both sides through it" : "no relay",
                    m_size >> 20, m_settings.rounds);
        std::printf("# ours: the multiplexer on our PTY shell channel (aes128-ctr, hmac-sha1), timed from the "
                    "command to the end of the transfer\n");
        std::printf("# lrzsz: local rz/sz joined to `ssh -tt -e none` (OpenSSH defaults) on a terminal of its own, "
                    "timed to its exit, minus a log-in run (`ssh -tt ... true`) made right before it\n");
        std::fflush(stdout);
        for (int round = 1; round <= m_settings.rounds; ++round) {
            std::fprintf(stderr, "zmodem_throughput: round %d\n", round);
            add("download_ours", downloadOurs(remoteFile, remoteHash));
            add("download_lrzsz_openssh", downloadLrzsz(remoteFile, remoteHash));
            add("upload_ours", uploadOurs(localFile, localHash));
            add("upload_lrzsz_openssh", uploadLrzsz(localFile, localHash));
        }
        report("download");
        report("upload");
    }

private:
    void add(const char *name, double value)
    {
        std::printf("# sample zmodem_%s %.1f MB/s\n", name, value);
        std::fflush(stdout);
        m_samples[name].push_back(value);
    }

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
        auto shell = awaitTask(m_connection.openShell(pty));
        if (!shell || !shell->ok())
            fail(QStringLiteral("no shell"));
        return std::move(*shell).value();
    }

    double rate(qint64 ns) const { return double(m_size) / (1 << 20) / (double(std::max<qint64>(ns, 1)) / 1e9); }

    void check(const QString &path, const QByteArray &hash, const char *what)
    {
        if (sha256Of(path) != hash)
            fail(QStringLiteral("%1: the file arrived damaged").arg(QLatin1String(what)));
    }

    // Runs the command in a fresh shell whose output goes through a multiplexer, as in a
    // terminal tab, and gives the nanoseconds until the transfer it starts has ended.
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
        if (!waitUntil([&] { return ended; }, Timeout))
            fail(QStringLiteral("%1 did not end").arg(QLatin1String(what)));
        return clock.nsecsElapsed();
    }

    // The remote sz into our receiver.
    double downloadOurs(const QString &remoteFile, const QByteArray &hash)
    {
        QTemporaryDir target;
        FixedPicker picker;
        picker.folder = target.path();
        const qint64 ns = throughMultiplexer(picker, "sz -q " + shellWord(remoteFile).toUtf8() + "\n", "our download");
        check(target.filePath(QStringLiteral("down.bin")), hash, "our download");
        return rate(ns);
    }

    // Our sender into the remote rz.
    double uploadOurs(const QString &localFile, const QByteArray &hash)
    {
        const QString folder = remoteFolder(QStringLiteral("up-ours"));
        FixedPicker picker;
        picker.file = localFile;
        const qint64 ns = throughMultiplexer(picker, "cd " + shellWord(folder).toUtf8() + " && rz -q -y\n", "our upload");
        // rz closes its file after its last answer: give it a moment to be complete.
        (void)waitUntil([&] { return QFileInfo(folder + QStringLiteral("/up.bin")).size() == m_size; }, 10000);
        check(folder + QStringLiteral("/up.bin"), hash, "our upload");
        return rate(ns);
    }

    // The arguments of ssh -tt running the command on the remote terminal.
    QStringList sshArguments(const QString &command) const
    {
        const QStringList ssh{QStringLiteral("/usr/bin/ssh"), QStringLiteral("-p"), QString::number(m_port),
                              QStringLiteral("-i"),
                              const_cast<SshdPeer &>(m_peer).clientKeyPath(SshdPeer::Key::Ed25519Plain),
                              QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                              QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                              QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                              QStringLiteral("LogLevel=ERROR"),
                              // Binary data on a forced terminal: no "~." may end the session.
                              QStringLiteral("-e"), QStringLiteral("none"), QStringLiteral("-tt"),
                              SshdPeer::user() + QStringLiteral("@127.0.0.1"), command};
        return ssh;
    }

    // ssh -tt as a user starts it in a terminal: on a terminal of its own (script(1) gives
    // it one), which ssh puts in raw mode. For a download, ssh writing into a pipe in its
    // place ran about three times slower, which is no fair reference.
    QStringList sshInTerminal(const QString &command) const
    {
        QStringList words;
        for (const QString &word : sshArguments(command))
            words << shellWord(word);
        return {QStringLiteral("-qfec"), words.join(u' '), QStringLiteral("/dev/null")};
    }

    // Nanoseconds of a log-in that runs nothing, as subtracted from a reference run.
    qint64 logInRun()
    {
        QProcess ssh;
        ssh.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        ssh.start(QStringLiteral("/usr/bin/script"), sshInTerminal(QStringLiteral("true")));
        if (!ssh.waitForFinished(Timeout) || ssh.exitCode() != 0)
            fail(QStringLiteral("ssh: ") + QString::fromLocal8Bit(ssh.readAllStandardError()));
        return clock.nsecsElapsed();
    }

    void printReference(const char *what, qint64 total, qint64 logIn)
    {
        std::printf("# reference %s: %.2f s in all, log-in %.2f s\n", what, double(total) / 1e9, double(logIn) / 1e9);
    }

    // Download: the local rz starts at once, its output piped into ssh, ssh's output going
    // to the FIFO rz reads. Nothing of this program is in between.
    double downloadLrzsz(const QString &remoteFile, const QByteArray &hash)
    {
        QTemporaryDir target;
        const qint64 logIn = logInRun();
        // Held open both ways while the two start, so that neither child's open of the FIFO
        // waits for the other's.
        QFile fifoHold(m_fifo);
        if (!fifoHold.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            fail(QStringLiteral("cannot open the FIFO"));
        QProcess rz;
        QProcess ssh;
        rz.setWorkingDirectory(target.path());
        rz.setStandardInputFile(m_fifo);
        rz.setStandardOutputProcess(&ssh);
        rz.setStandardErrorFile(QProcess::nullDevice());
        ssh.setStandardOutputFile(m_fifo);
        QElapsedTimer clock;
        clock.start();
        rz.start(lrzsz(QStringLiteral("rz")), {QStringLiteral("-q"), QStringLiteral("-y")});
        ssh.start(QStringLiteral("/usr/bin/script"), sshInTerminal(QStringLiteral("sz -q ") + shellWord(remoteFile)));
        rz.waitForStarted();
        ssh.waitForStarted();
        fifoHold.close();
        if (!rz.waitForFinished(Timeout) || !ssh.waitForFinished(Timeout))
            fail(QStringLiteral("rz over ssh did not end"));
        const qint64 total = clock.nsecsElapsed();
        printReference("download", total, logIn);
        check(target.filePath(QStringLiteral("down.bin")), hash, "lrzsz download");
        return rate(total - logIn);
    }

    // Upload: as a terminal does, the local sz starts once the remote rz has announced
    // itself; until then what ssh prints is the shell's. The file's bytes go from sz into
    // the FIFO ssh reads; only rz's short answers come back through this program.
    double uploadLrzsz(const QString &localFile, const QByteArray &hash)
    {
        const QString folder = remoteFolder(QStringLiteral("up-lrzsz"));
        QFile::remove(folder + QStringLiteral("/up.bin"));
        const qint64 logIn = logInRun();
        QFile fifoHold(m_fifo);
        if (!fifoHold.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            fail(QStringLiteral("cannot open the FIFO"));
        QProcess sz;
        QProcess ssh;
        sz.setWorkingDirectory(QFileInfo(localFile).path());
        sz.setStandardOutputFile(m_fifo);
        sz.setStandardErrorFile(QProcess::nullDevice());
        ssh.setStandardInputFile(m_fifo);
        QByteArray early;
        QObject::connect(&ssh, &QProcess::readyReadStandardOutput, &ssh, [&] {
            const QByteArray bytes = ssh.readAllStandardOutput();
            if (sz.state() == QProcess::Running) {
                sz.write(bytes);
                return;
            }
            early += bytes;
            const qsizetype at = early.indexOf("**\x18" "B01");
            if (at >= 0) {
                sz.start(lrzsz(QStringLiteral("sz")), {QStringLiteral("-q"), QFileInfo(localFile).fileName()});
                sz.waitForStarted();
                // Both ends are open now; ssh must see the end of sz's output when it exits,
                // or it waits for more input after the transfer.
                fifoHold.close();
                sz.write(early.mid(at));
            }
        });
        QElapsedTimer clock;
        clock.start();
        // Here ssh reads the file's bytes from the FIFO itself: through a terminal of its own
        // that way, an upload ran at a fraction of this speed.
        QStringList command = sshArguments(QStringLiteral("cd ") + shellWord(folder) + QStringLiteral(" && rz -q -y"));
        const QString program = command.takeFirst();
        ssh.start(program, command);
        if (!waitUntil([&] { return ssh.state() == QProcess::NotRunning && sz.state() == QProcess::NotRunning
                                    && early.contains("**\x18" "B01"); }, Timeout))
            fail(QStringLiteral("sz over ssh did not end"));
        const qint64 total = clock.nsecsElapsed();
        printReference("upload", total, logIn);
        (void)waitUntil([&] { return QFileInfo(folder + QStringLiteral("/up.bin")).size() == m_size; }, 10000);
        check(folder + QStringLiteral("/up.bin"), hash, "lrzsz upload");
        return rate(total - logIn);
    }

    QString remoteFolder(const QString &name)
    {
        const QString path = m_peer.scratchDir() + u'/' + name;
        auto made = awaitTask(m_connection.exec(QStringLiteral("mkdir -p ") + shellWord(path)));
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

    void report(const char *direction)
    {
        const double ours = median(m_samples[QByteArray(direction) + "_ours"]);
        const double theirs = median(m_samples[QByteArray(direction) + "_lrzsz_openssh"]);
        std::printf("zmodem_%s_ours %.1f MB/s\n", direction, ours);
        std::printf("zmodem_%s_lrzsz_openssh %.1f MB/s\n", direction, theirs);
        std::printf("zmodem_%s_ratio %.2f x (target >= 0.80)\n", direction, theirs > 0 ? ours / theirs : 0.0);
        std::fflush(stdout);
    }

    Settings m_settings;
    qint64 m_size;
    SshdPeer m_peer;
    std::optional<bench::DelayProxy> m_relay;
    quint16 m_port = 0;
    SshConnection m_connection;
    QTemporaryDir m_local;
    QString m_fifo;
    std::map<QByteArray, std::vector<double>> m_samples;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tavrix.zmodem.info=false"));
    Settings settings;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--rtt"))
            settings.rttMs = value;
        else if (arguments[i] == QLatin1String("--rounds"))
            settings.rounds = std::max(1, value);
        else if (arguments[i] == QLatin1String("--mib") && value > 0)
            settings.size = qint64(value) << 20;
        else
            fail(QStringLiteral("usage: zmodem_throughput [--rtt MS] [--rounds N] [--mib SIZE]"));
    }
    Bench bench(settings);
    bench.run();
    return 0;
}
