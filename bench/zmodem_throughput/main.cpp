// ZMODEM throughput over SSH, against lrzsz as a user runs it, in the same run.
//
// A local sshd (tests/peers) serves a PTY shell, as a terminal tab has it. Ours: the remote
// "sz" sends a file into our receiver behind a tab's route (multiplexer and terminal model)
// on our shell channel, and our sender sends a local file to the remote "rz" the same way.
// The reference: a local "rz" (or "sz") whose input and output are OpenSSH's `ssh -tt`
// running the remote "sz" (or "rz"), the two joined by a pipe and a FIFO, nothing of this
// program in between. Each lrzsz run's log-in is timed in a run of the same form
// (`ssh -tt ... true`) right before it and subtracted. OpenSSH runs pinned to our cipher
// and MAC and with its own defaults; an upload also with `sz -w`, since sz as typed
// streams without limit and the sshd it fills then spends its time compacting that
// backlog (see uploadForms). With --rtt both go through the same delay relay on 127.0.0.1.
// Rounds are interleaved (ours, then each lrzsz form, per direction) and the medians
// printed, ours compared with each form and with the fastest.
//
//   zmodem_throughput [--rtt MS] [--rounds N] [--mib SIZE] [--only download|upload]
//   (defaults 0, 3, 256, both)

#include "common/BenchStats.h"
#include "common/BusyWait.h"
#include "core/common/util/ShellWord.h"
#include "common/DelayProxy.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "platform/ssh/SshTestUtil.h"
#include "core/session/TermIoRoute.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/zmodem/ZmodemMultiplexer.h"
#include "platform/zmodem/ZmodemTransfer.h"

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
    bool download = true;
    bool upload = true;
};

// The cipher and MAC our client picks first against this sshd; the like-for-like lrzsz
// runs pin OpenSSH to them.
constexpr const char *PinnedCipher = "aes128-ctr";
constexpr const char *PinnedMac = "hmac-sha1";

// One way of running lrzsz over OpenSSH for the comparison.
struct ReferenceForm {
    const char *name;
    bool pinned;           // OpenSSH held to our cipher and MAC, else its own defaults
    QStringList szOptions; // for an upload: what the local sz is given besides the file
};

std::vector<ReferenceForm> downloadForms()
{
    return {{"download_lrzsz_openssh_pinned", true, {}}, {"download_lrzsz_openssh_defaults", false, {}}};
}

// "sz" as typed streams without waiting for the receiver: OpenSSH lets up to its channel
// window (2 MiB) pile up in sshd in front of rz's terminal, and sshd, taking the file in
// 1 KiB packets and giving it to the terminal a few KiB at a time, spends most of its
// time moving that backlog about (memmove in sshd's profile), more the larger it is. With
// "-w" sz waits for rz's answers and the backlog stays small: once with as many
// unacknowledged bytes as our sender keeps on a tab's link, once with a quarter of that,
// which is lrzsz's fastest without delay.
std::vector<ReferenceForm> uploadForms()
{
    const auto window = [](qsizetype bytes) { return QStringList{QStringLiteral("-w"), QString::number(bytes)}; };
    return {{"upload_lrzsz_openssh_pinned", true, {}},
            {"upload_lrzsz_openssh_defaults", false, {}},
            {"upload_lrzsz_openssh_pinned_w1m", true, window(zmodem::TabUploadWindow)},
            {"upload_lrzsz_openssh_pinned_w256k", true, window(zmodem::TabUploadWindow / 4)}};
}

class Bench {
public:
    explicit Bench(Settings settings)
        : m_settings(settings)
        , m_size(settings.size)
    {
    }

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
        std::printf("# ours: a tab's route (multiplexer, terminal model) on our PTY shell channel (%s, %s), timed "
                    "from the command to the end of the transfer\n",
                    PinnedCipher, PinnedMac);
        std::printf("# lrzsz: local rz/sz joined to `ssh -tt -e none` (download: ssh on a terminal of its own; "
                    "upload: `sz < fifo | ssh > fifo`), timed to the end, minus a log-in "
                    "run (`ssh -tt ... true`) of the same form made right before it\n");
        std::printf("# lrzsz forms: pinned = ssh -o Ciphers=%s -o MACs=%s, defaults = OpenSSH's own choice; "
                    "upload also `sz -w %lld` (w1m: our window) and `sz -w %lld` (w256k); the ratio is to the fastest "
                    "form\n",
                    PinnedCipher, PinnedMac, static_cast<long long>(zmodem::TabUploadWindow),
                    static_cast<long long>(zmodem::TabUploadWindow / 4));
        std::fflush(stdout);
        for (int round = 1; round <= m_settings.rounds; ++round) {
            std::fprintf(stderr, "zmodem_throughput: round %d\n", round);
            if (m_settings.download) {
                add("download_ours", downloadOurs(remoteFile, remoteHash));
                for (const ReferenceForm &form : downloadForms())
                    add(form.name, downloadLrzsz(form, remoteFile, remoteHash));
            }
            if (m_settings.upload) {
                add("upload_ours", uploadOurs(localFile, localHash));
                for (const ReferenceForm &form : uploadForms())
                    add(form.name, uploadLrzsz(form, localFile, localHash));
            }
        }
        if (m_settings.download)
            report("download");
        if (m_settings.upload)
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

    // Runs the command in a fresh shell wired as a terminal tab wires it (the route of a
    // "utf-8" host, its multiplexer and a terminal model that shows the progress lines),
    // and gives the nanoseconds until the transfer it starts has ended.
    qint64 throughTab(const QString &folder, const QString &file, const QByteArray &command, const char *what)
    {
        auto picker = std::make_unique<FixedPicker>();
        picker->folder = folder;
        picker->file = file;
        auto shell = openShell();
        TerminalModel terminal(80, 24);
        TermIoRoute::Ends ends;
        ends.terminal = &terminal;
        SshShell *channel = shell.get();
        ends.writeToShell = [channel](const QByteArray &bytes) { channel->write(bytes); };
        TermIoRoute route(QStringLiteral("utf-8"), std::move(ends), std::move(picker));
        QObject::connect(channel, &SshShell::output, &route, &TermIoRoute::feedOutput);
        bool started = false;
        bool ended = false;
        QObject::connect(route.multiplexer(), &ZmodemMultiplexer::activeChanged, &route, [&](bool active) {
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
        const qint64 ns = throughTab(target.path(), QString(), "sz -q " + shellWord(remoteFile).toUtf8() + "\n",
                                     "our download");
        check(target.filePath(QStringLiteral("down.bin")), hash, "our download");
        return rate(ns);
    }

    // Our sender into the remote rz.
    double uploadOurs(const QString &localFile, const QByteArray &hash)
    {
        const QString folder = remoteFolder(QStringLiteral("up-ours"));
        const qint64 ns = throughTab(QString(), localFile, "cd " + shellWord(folder).toUtf8() + " && rz -q -y\n",
                                     "our upload");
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
                              QStringLiteral("-e"), QStringLiteral("none"), QStringLiteral("-tt")};
        QStringList cipher;
        if (m_pinned)
            cipher << QStringLiteral("-o") << (QStringLiteral("Ciphers=") + QLatin1String(PinnedCipher))
                   << QStringLiteral("-o") << (QStringLiteral("MACs=") + QLatin1String(PinnedMac));
        return ssh + cipher + QStringList{SshdPeer::user() + QStringLiteral("@127.0.0.1"), command};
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

    // Nanoseconds of a log-in that runs nothing, as subtracted from a reference run: ssh on
    // a terminal of its own or, as in an upload, reading a pipe.
    qint64 logInRun(bool inTerminal = true)
    {
        QProcess ssh;
        ssh.setStandardOutputFile(QProcess::nullDevice());
        QStringList command = inTerminal ? sshInTerminal(QStringLiteral("true")) : sshArguments(QStringLiteral("true"));
        const QString program = inTerminal ? QStringLiteral("/usr/bin/script") : command.takeFirst();
        QElapsedTimer clock;
        clock.start();
        ssh.start(program, command);
        ssh.closeWriteChannel();
        if (!ssh.waitForFinished(Timeout) || ssh.exitCode() != 0)
            fail(QStringLiteral("ssh: ") + QString::fromLocal8Bit(ssh.readAllStandardError()));
        return clock.nsecsElapsed();
    }

    void printReference(const char *what, qint64 total, qint64 logIn)
    {
        std::printf("# %s: %.2f s in all, log-in %.2f s subtracted\n", what, double(total) / 1e9,
                    double(logIn) / 1e9);
    }

    // Download: the local rz starts at once, its output piped into ssh, ssh's output going
    // to the FIFO rz reads. Nothing of this program is in between.
    double downloadLrzsz(const ReferenceForm &form, const QString &remoteFile, const QByteArray &hash)
    {
        m_pinned = form.pinned;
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
        printReference(form.name, total, logIn);
        check(target.filePath(QStringLiteral("down.bin")), hash, "lrzsz download");
        return rate(total - logIn);
    }

    // Upload: sz's output goes into the FIFO ssh reads, ssh's output piped into sz, as a user
    // joins them in a shell (`sz FILE < fifo | ssh -tt HOST rz > fifo`). Nothing of this
    // program is in between: once `sz -w` waits for rz's answers, a relay here would add its
    // own delay to every one of them. sz starts at once; rz answers its first header.
    double uploadLrzsz(const ReferenceForm &form, const QString &localFile, const QByteArray &hash)
    {
        m_pinned = form.pinned;
        const QString folder = remoteFolder(QStringLiteral("up-lrzsz"));
        QFile::remove(folder + QStringLiteral("/up.bin"));
        // ssh reads the file's bytes from the FIFO itself, so its log-in is timed the same way.
        const qint64 logIn = logInRun(false);
        QFile fifoHold(m_fifo);
        if (!fifoHold.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            fail(QStringLiteral("cannot open the FIFO"));
        QProcess sz;
        QProcess ssh;
        sz.setWorkingDirectory(QFileInfo(localFile).path());
        sz.setStandardOutputFile(m_fifo);
        sz.setStandardErrorFile(QProcess::nullDevice());
        ssh.setStandardInputFile(m_fifo);
        ssh.setStandardOutputProcess(&sz);
        ssh.setStandardErrorFile(QProcess::nullDevice());
        QStringList command = sshArguments(QStringLiteral("cd ") + shellWord(folder) + QStringLiteral(" && rz -q -y"));
        const QString program = command.takeFirst();
        QElapsedTimer clock;
        clock.start();
        ssh.start(program, command);
        sz.start(lrzsz(QStringLiteral("sz")),
                 QStringList{QStringLiteral("-q")} + form.szOptions + QStringList{QFileInfo(localFile).fileName()});
        ssh.waitForStarted();
        sz.waitForStarted();
        // Both ends are open now; ssh must see the end of sz's output when it exits.
        fifoHold.close();
        if (!sz.waitForFinished(Timeout) || !ssh.waitForFinished(Timeout))
            fail(QStringLiteral("sz over ssh did not end"));
        const qint64 total = clock.nsecsElapsed();
        printReference(form.name, total, logIn);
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

    // The medians of ours and of every lrzsz form, ours to each, and ours to the fastest.
    void report(const char *direction)
    {
        const QByteArray name(direction);
        const double ours = median(m_samples[QByteArray(name + "_ours")]);
        std::printf("zmodem_%s_ours %.1f MB/s\n", direction, ours);
        double best = 0;
        for (const auto &[sampleName, samples] : m_samples) {
            if (!sampleName.startsWith(QByteArray(name + "_lrzsz")))
                continue;
            const double theirs = median(samples);
            best = std::max(best, theirs);
            std::printf("zmodem_%s %.1f MB/s (ours %.2f x)\n", sampleName.constData(), theirs,
                        theirs > 0 ? ours / theirs : 0.0);
        }
        std::printf("zmodem_%s_ratio %.2f x (to the fastest lrzsz form; target >= 0.80)\n", direction,
                    best > 0 ? ours / best : 0.0);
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
    bool m_pinned = true; // of the lrzsz run being made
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
        else if (arguments[i] == QLatin1String("--only") && arguments[i + 1] == QLatin1String("download"))
            settings.upload = false;
        else if (arguments[i] == QLatin1String("--only") && arguments[i + 1] == QLatin1String("upload"))
            settings.download = false;
        else
            fail(QStringLiteral("usage: zmodem_throughput [--rtt MS] [--rounds N] [--mib SIZE] [--only download|upload]"));
    }
    Bench bench(settings);
    bench.run();
    return 0;
}
