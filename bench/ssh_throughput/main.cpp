// Throughput of our SSH layer against a real sshd, each figure beside the same one for
// OpenSSH's own ssh and sftp clients, measured in the same run:
//   (a) a PTY shell receiving `cat` of a file, (b) an SFTP download and (c) an upload.
//
//   bench_ssh_throughput [--rtt MS] [--rounds N] [--mib SIZE] [--only shell|download|upload]
//                        [--cores-apart] [--sshd-config LINE]...
//
// The sshd logs at INFO, as a server usually does. With --rtt both clients reach it
// through the same delay relay on 127.0.0.1 (half the round trip each way), which runs as
// a process of its own beside the sshd. With --cores-apart the processors this program may
// use are split in two: the clients run on the first half, the sshd and the relay on the
// second, as a client and a remote server each have their own; without it all share them.
// --sshd-config adds a line to the sshd's configuration, e.g. "Ciphers aes128-ctr".
//
// Every sample of every client is a fresh connection with its own log-in (ours: a new
// SshConnection; OpenSSH: a new process); ours also runs on one connection kept for the
// whole run ("ours_warm"). Every OpenSSH client runs twice: with the cipher and MAC our
// client negotiated pinned on its command line, and with its own defaults; SFTP also with
// `-B 262144 -R 64` (uploads: `-B 261120`, the most sshd takes). The runs are interleaved
// (ours, then each OpenSSH form, round after round) and the medians printed, each row
// with the cipher it ran with. Only the transfer is timed, for every client: ours from the
// command (or the open handle) to the last byte, an upload to the server's answer to the
// CLOSE; ssh from the start line the remote prints to the last byte; sftp from the
// answer to a first command, once it is logged in, to its answer to the command after
// the transfer. Over the same span the CPU of the client's processes and of the sshd
// processes serving it is read from /proc and printed per MiB moved, which shows where
// each side's limit lies. Prints "name value unit" lines. Needs root (the sshd peer
// creates a test account).

#include "common/BenchStats.h"
#include "common/BusyWait.h"
#include "common/DelayProxy.h"
#include "common/ProcessCpu.h"
#include "common/ServedConnection.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/io/SshAlgorithms.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "platform/ssh/SshTestUtil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <sched.h>
#include <sys/prctl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace tavrix;
using tavrix::test::SshdPeer;

namespace {

using bench::ServedConnection;

constexpr int TimeoutMs = 900000;
// The cipher and MAC our client negotiated with this sshd ("" for an AEAD cipher's MAC);
// OpenSSH is pinned to them for the like-for-like runs.
QString pinnedCipher;
QString pinnedMac;

struct Settings {
    int rttMs = 0;
    int rounds = 3;
    qint64 fileSize = qint64(256) << 20;
    QString only; // "shell", "download" or "upload"; empty runs all three
    bool coresApart = false;
    QStringList sshdConfig; // lines added to both sshds' configuration

    QList<int> clientCpus; // with coresApart
    QList<int> serverCpus;
};

Settings settings;

void step(const QString &what)
{
    std::fprintf(stderr, "ssh_throughput: %s\n", qPrintable(what));
}

using bench::waitUntil;

template<typename T>
std::optional<T> awaitTask(QCoro::Task<T> &&task)
{
    return bench::awaitTask(std::move(task), TimeoutMs);
}

// One timed run: its rate, and the CPU the client's processes and the sshd serving them
// used while the clock ran.
struct Sample {
    double rate = 0;
    double clientSeconds = 0;
    double serverSeconds = 0;
};

double mbPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? (double(bytes) / (1 << 20)) / (double(nanoseconds) / 1e9) : 0.0;
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "ssh_throughput: %s\n", qPrintable(what));
    std::exit(1);
}

// One OpenSSH form: pinned to our cipher or with its defaults, and extra options.
struct OpenSshForm {
    QString name;
    bool pinned;
    QStringList extra;
};

// The options every OpenSSH client run gets: the port clients use, our plain key, no
// host-key prompts, and the cipher when pinned.
QStringList openSshOptions(SshdPeer &peer, quint16 port, bool pinned, const char *portOption,
                           const char *logLevel = "LogLevel=ERROR")
{
    QStringList options{QString::fromLatin1(portOption),
                        QString::number(port),
                        QStringLiteral("-i"),
                        peer.clientKeyPath(SshdPeer::Key::Ed25519Plain),
                        QStringLiteral("-o"),
                        QStringLiteral("BatchMode=yes"),
                        QStringLiteral("-o"),
                        QStringLiteral("StrictHostKeyChecking=no"),
                        QStringLiteral("-o"),
                        QStringLiteral("UserKnownHostsFile=/dev/null"),
                        QStringLiteral("-o"),
                        QString::fromLatin1(logLevel)};
    if (pinned) {
        options << QStringLiteral("-o") << (QStringLiteral("Ciphers=") + pinnedCipher);
        if (!pinnedMac.isEmpty())
            options << QStringLiteral("-o") << (QStringLiteral("MACs=") + pinnedMac);
    }
    return options;
}

// What OpenSSH picks with its defaults against this sshd, for the labels.
QString openSshDefaultCipher(SshdPeer &peer, quint16 port)
{
    QProcess ssh;
    QStringList arguments = openSshOptions(peer, port, false, "-p", "LogLevel=DEBUG1");
    arguments << (SshdPeer::user() + QStringLiteral("@127.0.0.1")) << QStringLiteral("true");
    ssh.start(QStringLiteral("/usr/bin/ssh"), arguments);
    ssh.waitForFinished(TimeoutMs);
    const QString log = QString::fromLocal8Bit(ssh.readAllStandardError());
    const qsizetype at = log.indexOf(QStringLiteral("kex: server->client cipher: "));
    if (at < 0)
        return QStringLiteral("unknown");
    const QString line = log.mid(at + 28, log.indexOf(u'\n', at) - at - 28);
    return line.left(line.indexOf(QStringLiteral(" MAC:"))).trimmed();
}

// What our client settles on with an sshd of this configuration: read from the log of a
// second sshd, alike but for its log level (libssh's own log of it is per thread, and the
// measured sshd logs at INFO, which does not name the cipher). "" as MAC for AEAD ciphers.
std::pair<QString, QString> ourNegotiated()
{
    SshdPeer probe(settings.sshdConfig);
    probe.setLogLevel(QStringLiteral("DEBUG1"));
    if (!probe.start())
        fail(probe.errorString());
    {
        SshConnection connection;
        auto opened = awaitTask(connection.open(test::passwordOptions(probe)));
        if (!opened || !opened->ok())
            fail(QStringLiteral("log-in to the probe"));
    }
    const QString log = probe.logText();
    const QString marker = QStringLiteral("kex: client->server cipher: ");
    const qsizetype at = log.indexOf(marker);
    if (at < 0)
        return {QStringLiteral("unknown"), QString()};
    const QStringList words = log.mid(at + marker.size(), log.indexOf(u'\n', at) - at - marker.size()).split(u' ');
    // "CIPHER MAC: MAC compression: none"
    const QString cipher = words.value(0);
    const QString mac = words.value(2);
    return {cipher, mac == QLatin1String("<implicit>") ? QString() : mac};
}

QString cipherLabel(const QString &cipher, const QString &mac)
{
    return mac.isEmpty() ? cipher : cipher + u'+' + mac;
}

cpu_set_t cpuSet(const QList<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

QString cpuList(const QList<int> &cpus)
{
    QStringList names;
    for (const int cpu : cpus)
        names << QString::number(cpu);
    return names.join(u',');
}

// Splits the processors this program may use: the first half for the clients, the rest
// for the server side, and moves this program (and so every client it starts) to the
// first half. Before any thread is made, so that all of them inherit it.
void splitCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    QList<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            cpus << cpu;
    }
    if (cpus.size() < 2)
        return;
    settings.clientCpus = cpus.mid(0, cpus.size() / 2);
    settings.serverCpus = cpus.mid(cpus.size() / 2);
    const cpu_set_t client = cpuSet(settings.clientCpus);
    ::sched_setaffinity(0, sizeof client, &client);
}

// The delay relay as a process of its own, on the server's processors when they are apart:
// its work, copying every byte twice, is then no client's.
class RelayProcess {
public:
    bool start(quint16 target, std::chrono::microseconds oneWay)
    {
        const cpu_set_t cpus = cpuSet(settings.serverCpus);
        const bool pin = settings.coresApart && !settings.serverCpus.isEmpty();
        m_process.setChildProcessModifier([cpus, pin] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (pin)
                ::sched_setaffinity(0, sizeof cpus, &cpus);
        });
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--relay"), QString::number(target), QString::number(oneWay.count())});
        QByteArray line;
        while (!line.contains('\n') && m_process.waitForReadyRead(10000))
            line += m_process.readAllStandardOutput();
        m_port = quint16(line.trimmed().toUInt());
        return m_port != 0;
    }
    ~RelayProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The relay's own process: listens, prints its port, relays until it is killed.
int runRelay(QCoreApplication &app, quint16 target, qint64 oneWayUs)
{
    bench::DelayProxy relay(target, std::chrono::microseconds(oneWayUs), std::chrono::microseconds(oneWayUs));
    if (!relay.start())
        return 1;
    std::printf("%u\n", unsigned(relay.port()));
    std::fflush(stdout);
    return app.exec();
}

// Where the file's bytes start after the start line, or -1. The typed line's echo holds
// "echo START;", never "START" and a line end; in raw mode the line end is a bare LF.
qsizetype afterStartLine(const QByteArray &head)
{
    for (const char *line : {"START\r\n", "START\n"}) {
        const qsizetype at = head.indexOf(line);
        if (at >= 0)
            return at + qsizetype(qstrlen(line));
    }
    return -1;
}

QString catCommand(const QString &path)
{
    // Raw mode: the terminal passes the bytes unchanged (no CR added before LF). The
    // session then stays open, so that what its processes used can still be read; the
    // sleep, leading the session, ends with the terminal when the client goes.
    return QStringLiteral("stty raw -echo; echo START; cat '%1'; exec sleep 600").arg(path);
}

// Counts bytes after the start line and times them from that line on.
class StartLineClock {
public:
    void feed(const QByteArray &data)
    {
        if (m_started) {
            m_received += data.size();
            return;
        }
        m_head += data;
        const qsizetype at = afterStartLine(m_head);
        if (at >= 0) {
            m_started = true;
            m_clock.start();
            m_received = m_head.size() - at;
            m_head.clear();
        }
    }
    // False until the start line has been seen.
    bool started() const { return m_started; }
    qint64 received() const { return m_received; }
    qint64 elapsed() const { return m_clock.nsecsElapsed(); }

private:
    QByteArray m_head;
    bool m_started = false;
    qint64 m_received = 0;
    QElapsedTimer m_clock;
};

Sample ourShell(SshConnection &connection, ServedConnection &served, const QString &path)
{
    auto opened = awaitTask(connection.openShell());
    if (!opened || !opened->ok())
        fail(QStringLiteral("shell: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    SshShell &shell = *opened->value();
    StartLineClock clock;
    double ownAtStart = 0;
    double serverAtStart = 0;
    QObject::connect(&shell, &SshShell::output, &shell, [&](const QByteArray &data) {
        const bool started = clock.started();
        clock.feed(data);
        if (!started && clock.started()) {
            ownAtStart = bench::ownCpuSeconds(bench::DelayProxy::ThreadName);
            serverAtStart = served.cpuSeconds();
        }
    });
    shell.write((catCommand(path) + u'\n').toUtf8());
    if (!waitUntil([&] { return clock.received() >= settings.fileSize; }, TimeoutMs))
        fail(QStringLiteral("shell: only %1 bytes arrived").arg(clock.received()));
    const double rate = mbPerSecond(settings.fileSize, clock.elapsed());
    return {rate, bench::ownCpuSeconds(bench::DelayProxy::ThreadName) - ownAtStart, served.cpuSeconds() - serverAtStart};
}

// ssh -tt with the cat; its output is read here and timed from the start line on.
Sample openSshShell(SshdPeer &peer, quint16 port, const OpenSshForm &form, const QString &path)
{
    QProcess ssh;
    QStringList arguments = openSshOptions(peer, port, form.pinned, "-p");
    arguments << QStringLiteral("-tt") << (SshdPeer::user() + QStringLiteral("@127.0.0.1")) << catCommand(path);
    ServedConnection served(peer);
    StartLineClock clock;
    double clientAtStart = 0;
    double serverAtStart = 0;
    QObject::connect(&ssh, &QProcess::readyReadStandardOutput, &ssh, [&] {
        const bool started = clock.started();
        clock.feed(ssh.readAllStandardOutput());
        if (!started && clock.started()) {
            clientAtStart = bench::processTreeCpuSeconds(ssh.processId());
            serverAtStart = served.cpuSeconds();
        }
    });
    ssh.start(QStringLiteral("/usr/bin/ssh"), arguments);
    if (!waitUntil([&] { return clock.received() >= settings.fileSize; }, TimeoutMs))
        fail(QStringLiteral("ssh: only %1 bytes; %2").arg(clock.received()).arg(QString::fromLocal8Bit(ssh.readAllStandardError())));
    const Sample sample{mbPerSecond(settings.fileSize, clock.elapsed()),
                        bench::processTreeCpuSeconds(ssh.processId()) - clientAtStart, served.cpuSeconds() - serverAtStart};
    ssh.kill();
    ssh.waitForFinished(TimeoutMs);
    return sample;
}

Sample ourSftp(SftpClient &sftp, ServedConnection &served, const QString &remote, const QString &local, bool upload)
{
    const double ownAtStart = bench::ownCpuSeconds(bench::DelayProxy::ThreadName);
    const double serverAtStart = served.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const SftpOpenFlags flags = upload ? (SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate)
                                       : SftpOpenFlags(SftpOpenFlag::Read);
    auto opened = awaitTask(sftp.open(remote, flags, 0644));
    if (!opened || !opened->ok())
        fail(QStringLiteral("sftp open: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    std::unique_ptr<SftpTransfer> transfer = upload ? opened->value()->upload(std::make_unique<QFile>(local))
                                                    : opened->value()->download(std::make_unique<QFile>(local));
    auto done = awaitTask(transfer->wait());
    if (!done || !done->ok() || done->value() != settings.fileSize)
        fail(QStringLiteral("sftp transfer: ") + (done && !done->ok() ? done->error().message : QStringLiteral("incomplete")));
    const double rate = mbPerSecond(settings.fileSize, clock.nsecsElapsed());
    return {rate, bench::ownCpuSeconds(bench::DelayProxy::ThreadName) - ownAtStart, served.cpuSeconds() - serverAtStart};
}

// One of our connections, logged in (and its SFTP channel open when asked) before any
// clock starts; closed in order at the end.
struct OurConnection {
    explicit OurConnection(SshdPeer &peer)
        : served(peer)
    {
    }
    ~OurConnection()
    {
        sftp.reset();
        awaitTask(connection.close());
    }
    ServedConnection served;
    SshConnection connection;
    std::unique_ptr<SftpClient> sftp;
    QString cipher;
};

std::unique_ptr<OurConnection> connectOurs(SshdPeer &peer, quint16 port, bool withSftp)
{
    auto ours = std::make_unique<OurConnection>(peer);
    SshConnectOptions options = test::passwordOptions(peer);
    options.port = port;
    auto opened = awaitTask(ours->connection.open(options));
    if (!opened || !opened->ok())
        fail(QStringLiteral("log-in: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    ours->cipher = cipherLabel(pinnedCipher, pinnedMac);
    if (withSftp) {
        auto sftpOpened = awaitTask(ours->connection.openSftp());
        if (!sftpOpened || !sftpOpened->ok())
            fail(QStringLiteral("sftp channel"));
        ours->sftp = std::move(sftpOpened->value());
    }
    return ours;
}

// sftp reading its commands from a pipe. Its answers to the first ones may wait in its
// output buffer, so the first command touches a marker file: once the marker is there,
// sftp is logged in and waiting, the clock starts and the transfer command goes in.
Sample openSshSftp(SshdPeer &peer, quint16 port, const OpenSshForm &form, const QString &command,
                   const QString &marker)
{
    QProcess sftp;
    QStringList arguments = openSshOptions(peer, port, form.pinned, "-P");
    arguments << form.extra << QStringLiteral("-q") << QStringLiteral("-b") << QStringLiteral("-")
              << (SshdPeer::user() + QStringLiteral("@127.0.0.1"));
    sftp.setStandardOutputFile(QProcess::nullDevice());
    ServedConnection served(peer);
    const auto touchMarker = [&] {
        QFile::remove(marker);
        sftp.write(QStringLiteral("!touch '%1'\n").arg(marker).toUtf8());
    };
    const auto waitForMarker = [&](const char *what) {
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(marker)) {
            if (sftp.state() == QProcess::NotRunning || waited.elapsed() > TimeoutMs)
                fail(QStringLiteral("sftp %1: ").arg(QLatin1String(what))
                     + QString::fromLocal8Bit(sftp.readAllStandardError()));
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
    };
    sftp.start(QStringLiteral("/usr/bin/sftp"), arguments);
    touchMarker();
    waitForMarker("did not start");
    const double clientAtStart = bench::processTreeCpuSeconds(sftp.processId());
    const double serverAtStart = served.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    sftp.write((command + u'\n').toUtf8());
    // sftp takes the next command once the transfer is complete; the connection is still
    // open then, so what both sides used can be read.
    touchMarker();
    waitForMarker("failed");
    const Sample sample{mbPerSecond(settings.fileSize, clock.nsecsElapsed()),
                        bench::processTreeCpuSeconds(sftp.processId()) - clientAtStart, served.cpuSeconds() - serverAtStart};
    sftp.closeWriteChannel();
    if (!sftp.waitForFinished(TimeoutMs) || sftp.exitCode() != 0)
        fail(QStringLiteral("sftp: ") + QString::fromLocal8Bit(sftp.readAllStandardError()));
    return sample;
}

using tavrix::bench::median;

// The samples of every figure, printed as medians at the end with their ratios.
class Figures {
public:
    void add(const QString &name, const Sample &sample, const QString &cipher)
    {
        m_ciphers[name] = cipher;
        const double mib = double(settings.fileSize) / (1 << 20);
        const double clientMs = sample.clientSeconds * 1000 / mib;
        const double serverMs = sample.serverSeconds * 1000 / mib;
        std::printf("# sample %s %.1f MB/s, cpu per MiB: client %.2f ms, server %.2f ms (%s)\n", qPrintable(name),
                    sample.rate, clientMs, serverMs, qPrintable(cipher));
        std::fflush(stdout);
        m_samples[name].push_back(sample.rate);
        m_clientMs[name].push_back(clientMs);
        m_serverMs[name].push_back(serverMs);
    }
    double medianOf(const QString &name) const
    {
        const auto found = m_samples.find(name);
        return found == m_samples.end() ? 0.0 : median(found->second);
    }
    void printFigure(const QString &name) const
    {
        const auto cipher = m_ciphers.find(name);
        std::printf("# %s cipher %s\n", qPrintable(name), cipher == m_ciphers.end() ? "?" : qPrintable(cipher->second));
        std::printf("%s %.1f MB/s\n", qPrintable(name), medianOf(name));
        const auto client = m_clientMs.find(name);
        const auto server = m_serverMs.find(name);
        if (client != m_clientMs.end() && server != m_serverMs.end())
            std::printf("%s_cpu_client %.2f ms/MiB\n%s_cpu_server %.2f ms/MiB\n", qPrintable(name),
                        median(client->second), qPrintable(name), median(server->second));
    }
    void printRatio(const QString &ours, const QString &theirs) const
    {
        const double their = medianOf(theirs);
        std::printf("%s_vs_%s %.2f x\n", qPrintable(ours), qPrintable(theirs), their > 0 ? medianOf(ours) / their : 0.0);
    }

private:
    std::map<QString, std::vector<double>> m_samples;
    std::map<QString, std::vector<double>> m_clientMs;
    std::map<QString, std::vector<double>> m_serverMs;
    std::map<QString, QString> m_ciphers;
};

void parseArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        const QString &option = arguments[i];
        if (option == QLatin1String("--cores-apart")) {
            settings.coresApart = true;
            --i;
            continue;
        }
        if (i + 1 >= arguments.size())
            fail(QStringLiteral("%1 takes a value").arg(option));
        const int value = arguments[i + 1].toInt();
        if (option == QLatin1String("--only")) {
            settings.only = arguments[i + 1];
            if (settings.only != QLatin1String("shell") && settings.only != QLatin1String("download")
                && settings.only != QLatin1String("upload"))
                fail(QStringLiteral("--only takes shell, download or upload"));
        } else if (option == QLatin1String("--sshd-config"))
            settings.sshdConfig << arguments[i + 1];
        else if (option == QLatin1String("--rtt"))
            settings.rttMs = value;
        else if (option == QLatin1String("--rounds"))
            settings.rounds = std::max(1, value);
        else if (option == QLatin1String("--mib"))
            settings.fileSize = qint64(std::max(1, value)) << 20;
        else
            fail(QStringLiteral("unknown option ") + option);
    }
}

bool runs(const QString &part)
{
    return settings.only.isEmpty() || settings.only == part;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cores-apart") == 0)
            splitCores();
    }
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--relay") == 0)
        return runRelay(app, quint16(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toLongLong());
    parseArguments(app.arguments());

    SshdPeer peer(settings.sshdConfig);
    peer.setLogLevel(QStringLiteral("INFO"));
    if (settings.coresApart)
        peer.setCpus(settings.serverCpus);
    if (!peer.start())
        fail(peer.errorString());
    QTemporaryDir local;
    step(QStringLiteral("making the file"));
    const QString source = peer.createScratchFile(QStringLiteral("bench-file"), settings.fileSize, 2024);
    if (source.isEmpty() || peer.clientKeyPath(SshdPeer::Key::Ed25519Plain).isEmpty())
        fail(QStringLiteral("cannot prepare the files"));

    // Both clients go through the same relay, or both straight to the sshd.
    std::optional<RelayProcess> relay;
    quint16 port = peer.port();
    if (settings.rttMs > 0) {
        relay.emplace();
        if (!relay->start(peer.port(), std::chrono::microseconds(qint64(settings.rttMs) * 500)))
            fail(QStringLiteral("cannot start the delay relay"));
        port = relay->port();
    }

    step(QStringLiteral("logging in"));
    std::tie(pinnedCipher, pinnedMac) = ourNegotiated();
    // The connection kept for the warm rows.
    std::unique_ptr<OurConnection> warm = connectOurs(peer, port, true);
    const QString defaultCipher = openSshDefaultCipher(peer, port);
    const QString pinnedLabel = cipherLabel(pinnedCipher, pinnedMac);
    std::printf("# round trip %d ms (delay relay on 127.0.0.1 in a process of its own, %s), file %lld MiB, "
                "%d interleaved rounds, medians; sshd at LogLevel INFO\n",
                settings.rttMs, settings.rttMs > 0 ? "both clients through it" : "not used", settings.fileSize >> 20,
                settings.rounds);
    if (settings.coresApart)
        std::printf("# cores apart: clients on %s, sshd and relay on %s\n", qPrintable(cpuList(settings.clientCpus)),
                    qPrintable(cpuList(settings.serverCpus)));
    else
        std::printf("# clients, sshd and relay share this program's processors\n");
    std::printf("# ours: %s (negotiated), a fresh connection per sample, and ours_warm on one connection; "
                "openssh_pinned: %s; openssh_defaults: %s\n",
                qPrintable(pinnedLabel), qPrintable(pinnedLabel), qPrintable(defaultCipher));
    std::printf("# timed: the transfer only; log-ins are outside the clock for every client, nothing subtracted\n");
    std::printf("# cpu while timed, per MiB moved: client = ours this process, OpenSSH's ssh (and sftp); "
                "server = the sshd processes serving it\n");
    std::fflush(stdout);

    // sshd refuses a WRITE of 256 KiB and more ("Outbound message too long"), so uploads
    // take the largest buffer it accepts.
    const QStringList bigReads{QStringLiteral("-B"), QStringLiteral("262144"), QStringLiteral("-R"), QStringLiteral("64")};
    const QStringList bigWrites{QStringLiteral("-B"), QStringLiteral("261120"), QStringLiteral("-R"), QStringLiteral("64")};
    const std::vector<OpenSshForm> shellForms{{QStringLiteral("openssh_pinned"), true, {}},
                                              {QStringLiteral("openssh_defaults"), false, {}}};
    const std::vector<OpenSshForm> downloadForms{{QStringLiteral("openssh_pinned"), true, {}},
                                                 {QStringLiteral("openssh_pinned_B262144_R64"), true, bigReads},
                                                 {QStringLiteral("openssh_defaults"), false, {}},
                                                 {QStringLiteral("openssh_defaults_B262144_R64"), false, bigReads}};
    const std::vector<OpenSshForm> uploadForms{{QStringLiteral("openssh_pinned"), true, {}},
                                               {QStringLiteral("openssh_pinned_B261120_R64"), true, bigWrites},
                                               {QStringLiteral("openssh_defaults"), false, {}},
                                               {QStringLiteral("openssh_defaults_B261120_R64"), false, bigWrites}};
    const QString downloaded = local.filePath(QStringLiteral("down"));
    const QString uploaded = peer.scratchDir() + QStringLiteral("/bench-up");
    const QString marker = local.filePath(QStringLiteral("logged-in"));
    const QString get = QStringLiteral("get '%1' '%2'").arg(source, downloaded);
    const QString put = QStringLiteral("put '%1' '%2'").arg(source, uploaded);
    const auto formCipher = [&](const OpenSshForm &form) { return form.pinned ? pinnedLabel : defaultCipher; };

    Figures figures;
    for (int round = 1; round <= settings.rounds; ++round) {
        step(QStringLiteral("round %1").arg(round));
        if (runs(QStringLiteral("shell"))) {
            {
                const auto ours = connectOurs(peer, port, false);
                figures.add(QStringLiteral("shell_cat_ours"), ourShell(ours->connection, ours->served, source), ours->cipher);
            }
            figures.add(QStringLiteral("shell_cat_ours_warm"), ourShell(warm->connection, warm->served, source), warm->cipher);
            for (const OpenSshForm &form : shellForms)
                figures.add(QStringLiteral("shell_cat_") + form.name, openSshShell(peer, port, form, source), formCipher(form));
        }
        if (runs(QStringLiteral("download"))) {
            {
                const auto ours = connectOurs(peer, port, true);
                figures.add(QStringLiteral("sftp_download_ours"), ourSftp(*ours->sftp, ours->served, source, downloaded, false),
                            ours->cipher);
            }
            QFile::remove(downloaded);
            figures.add(QStringLiteral("sftp_download_ours_warm"), ourSftp(*warm->sftp, warm->served, source, downloaded, false),
                        warm->cipher);
            QFile::remove(downloaded);
            for (const OpenSshForm &form : downloadForms) {
                figures.add(QStringLiteral("sftp_download_") + form.name, openSshSftp(peer, port, form, get, marker),
                            formCipher(form));
                QFile::remove(downloaded);
            }
        }
        if (runs(QStringLiteral("upload"))) {
            {
                const auto ours = connectOurs(peer, port, true);
                figures.add(QStringLiteral("sftp_upload_ours"), ourSftp(*ours->sftp, ours->served, uploaded, source, true),
                            ours->cipher);
            }
            QFile::remove(uploaded);
            figures.add(QStringLiteral("sftp_upload_ours_warm"), ourSftp(*warm->sftp, warm->served, uploaded, source, true),
                        warm->cipher);
            QFile::remove(uploaded);
            for (const OpenSshForm &form : uploadForms) {
                figures.add(QStringLiteral("sftp_upload_") + form.name, openSshSftp(peer, port, form, put, marker),
                            formCipher(form));
                QFile::remove(uploaded);
            }
        }
    }

    for (const QString &what : {QStringLiteral("shell_cat"), QStringLiteral("sftp_download"), QStringLiteral("sftp_upload")}) {
        if (!runs(what == QLatin1String("shell_cat") ? QStringLiteral("shell") : what.mid(5)))
            continue;
        const std::vector<OpenSshForm> &forms = what == QLatin1String("shell_cat")     ? shellForms
                                              : what == QLatin1String("sftp_download") ? downloadForms
                                                                                       : uploadForms;
        figures.printFigure(what + QStringLiteral("_ours"));
        figures.printFigure(what + QStringLiteral("_ours_warm"));
        for (const OpenSshForm &form : forms)
            figures.printFigure(what + u'_' + form.name);
        for (const OpenSshForm &form : forms)
            figures.printRatio(what + QStringLiteral("_ours"), what + u'_' + form.name);
    }
    std::fflush(stdout);
    warm.reset();
    QFile::remove(source);
    return 0;
}
