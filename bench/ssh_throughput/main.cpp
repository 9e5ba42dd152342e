// Throughput of our SSH layer against a real sshd, each figure beside the same one for
// OpenSSH's own ssh and sftp clients, measured in the same run:
//   (a) a PTY shell receiving `cat` of a file, (b) an SFTP download and (c) an upload.
//
//   bench_ssh_throughput [--rtt MS] [--rounds N] [--mib SIZE] [--only shell|download|upload]
//
// With --rtt both clients reach the sshd through the same delay relay on 127.0.0.1 (half
// the round trip each way). Every OpenSSH client runs twice: with the cipher and MAC our
// client uses pinned on its command line, and with its own defaults; SFTP also with
// `-B 262144 -R 64` (uploads: `-B 261120`, the most sshd takes). The runs are
// interleaved (ours, then each OpenSSH form, round after round) and the medians printed.
// Only the transfer is timed, for every client: ours from the command (or the open
// handle) to the last byte; ssh from the start line the remote prints to the last byte;
// sftp from the answer to a first command, once it is logged in, to its answer to the
// command after the transfer. Over the same span the CPU of the client's processes and
// of the sshd processes serving it is read from /proc and printed per MiB moved, which
// shows where each side's limit lies. Prints "name value unit" lines. Needs root (the
// sshd peer creates a test account).

#include "common/BenchStats.h"
#include "common/BusyWait.h"
#include "common/DelayProxy.h"
#include "common/ProcessCpu.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshAlgorithms.h"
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
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace tavrix;
using tavrix::test::SshdPeer;

namespace {

constexpr int TimeoutMs = 900000;
// The pair our client offers first; OpenSSH is pinned to it for the like-for-like runs.
constexpr const char *PinnedCipher = "aes128-ctr";
constexpr const char *PinnedMac = "hmac-sha1";

struct Settings {
    int rttMs = 0;
    int rounds = 3;
    qint64 fileSize = qint64(256) << 20;
    QString only; // "shell", "download" or "upload"; empty runs all three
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

// The sshd processes serving one connection: the listener's child made for it and all
// below. Counted on their own, as what an earlier connection's processes did, or lost
// on their way out, is no part of this one; read while the connection is open.
class ServedConnection {
public:
    // Notes the connections there are now, before the one to count is made.
    explicit ServedConnection(SshdPeer &peer)
        : m_peer(peer)
        , m_before(bench::childProcesses(peer.listenerProcessId()))
    {
    }
    // What they have used so far; 0 until the connection is there.
    double cpuSeconds()
    {
        if (m_root == 0) {
            for (const qint64 pid : bench::childProcesses(m_peer.listenerProcessId())) {
                if (!m_before.contains(pid)) {
                    m_root = pid;
                    break;
                }
            }
        }
        return m_root ? bench::processTreeCpuSeconds(m_root) : 0;
    }

private:
    SshdPeer &m_peer;
    QList<qint64> m_before;
    qint64 m_root = 0;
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
    if (pinned)
        options << QStringLiteral("-o") << (QStringLiteral("Ciphers=") + QString::fromLatin1(PinnedCipher))
                << QStringLiteral("-o") << (QStringLiteral("MACs=") + QString::fromLatin1(PinnedMac));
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
    void add(const QString &name, const Sample &sample)
    {
        const double mib = double(settings.fileSize) / (1 << 20);
        const double clientMs = sample.clientSeconds * 1000 / mib;
        const double serverMs = sample.serverSeconds * 1000 / mib;
        std::printf("# sample %s %.1f MB/s, cpu per MiB: client %.2f ms, server %.2f ms\n", qPrintable(name),
                    sample.rate, clientMs, serverMs);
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
};

void parseArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &option = arguments[i];
        const int value = arguments[i + 1].toInt();
        if (option == QLatin1String("--only")) {
            settings.only = arguments[i + 1];
            if (settings.only != QLatin1String("shell") && settings.only != QLatin1String("download")
                && settings.only != QLatin1String("upload"))
                fail(QStringLiteral("--only takes shell, download or upload"));
        } else if (option == QLatin1String("--rtt"))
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
    QCoreApplication app(argc, argv);
    parseArguments(app.arguments());
    SshdPeer peer;
    if (!peer.start())
        fail(peer.errorString());
    QTemporaryDir local;
    step(QStringLiteral("making the file"));
    const QString source = peer.createScratchFile(QStringLiteral("bench-file"), settings.fileSize, 2024);
    if (source.isEmpty() || peer.clientKeyPath(SshdPeer::Key::Ed25519Plain).isEmpty())
        fail(QStringLiteral("cannot prepare the files"));

    // Both clients go through the same relay, or both straight to the sshd.
    std::optional<bench::DelayProxy> relay;
    quint16 port = peer.port();
    if (settings.rttMs > 0) {
        const std::chrono::microseconds oneWay(qint64(settings.rttMs) * 500);
        relay.emplace(peer.port(), oneWay, oneWay);
        if (!relay->start())
            fail(QStringLiteral("cannot start the delay relay"));
        port = relay->port();
    }

    const QString defaultCipher = openSshDefaultCipher(peer, port);
    std::printf("# round trip %d ms (delay relay on 127.0.0.1, %s), file %lld MiB, %d interleaved rounds, medians\n",
                settings.rttMs, settings.rttMs > 0 ? "both clients through it" : "none", settings.fileSize >> 20,
                settings.rounds);
    std::printf("# ours: %s with %s (its first choice); openssh_pinned: -o Ciphers=%s -o MACs=%s; openssh_defaults: %s\n",
                PinnedCipher, PinnedMac, PinnedCipher, PinnedMac, qPrintable(defaultCipher));
    std::printf("# timed: the transfer only; log-ins are outside the clock for every client, nothing subtracted\n");
    std::printf("# cpu while timed, per MiB moved: client = ours this process but the delay relay's threads, OpenSSH's ssh (and sftp); "
                "server = the sshd processes serving it\n");
    std::fflush(stdout);

    SshConnectOptions options = test::passwordOptions(peer);
    options.port = port;
    step(QStringLiteral("logging in"));
    ServedConnection ourServed(peer);
    SshConnection connection;
    auto opened = awaitTask(connection.open(options));
    if (!opened || !opened->ok())
        fail(QStringLiteral("log-in: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    auto sftpOpened = awaitTask(connection.openSftp());
    if (!sftpOpened || !sftpOpened->ok())
        fail(QStringLiteral("sftp channel"));
    SftpClient &sftp = *sftpOpened->value();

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

    Figures figures;
    for (int round = 1; round <= settings.rounds; ++round) {
        step(QStringLiteral("round %1").arg(round));
        if (runs(QStringLiteral("shell"))) {
            figures.add(QStringLiteral("shell_cat_ours"), ourShell(connection, ourServed, source));
            for (const OpenSshForm &form : shellForms)
                figures.add(QStringLiteral("shell_cat_") + form.name, openSshShell(peer, port, form, source));
        }
        if (runs(QStringLiteral("download"))) {
            figures.add(QStringLiteral("sftp_download_ours"), ourSftp(sftp, ourServed, source, downloaded, false));
            QFile::remove(downloaded);
            for (const OpenSshForm &form : downloadForms) {
                figures.add(QStringLiteral("sftp_download_") + form.name, openSshSftp(peer, port, form, get, marker));
                QFile::remove(downloaded);
            }
        }
        if (runs(QStringLiteral("upload"))) {
            figures.add(QStringLiteral("sftp_upload_ours"), ourSftp(sftp, ourServed, uploaded, source, true));
            QFile::remove(uploaded);
            for (const OpenSshForm &form : uploadForms) {
                figures.add(QStringLiteral("sftp_upload_") + form.name, openSshSftp(peer, port, form, put, marker));
                QFile::remove(uploaded);
            }
        }
    }

    for (const QString &what : {QStringLiteral("shell_cat"), QStringLiteral("sftp_download"), QStringLiteral("sftp_upload")}) {
        if (!runs(what == QLatin1String("shell_cat") ? QStringLiteral("shell") : what.mid(5)))
            continue;
        const std::vector<OpenSshForm> &forms = what == QLatin1String("shell_cat")       ? shellForms
                                                : what == QLatin1String("sftp_download") ? downloadForms
                                                                                         : uploadForms;
        figures.printFigure(what + QStringLiteral("_ours"));
        for (const OpenSshForm &form : forms)
            figures.printFigure(what + u'_' + form.name);
        for (const OpenSshForm &form : forms)
            figures.printRatio(what + QStringLiteral("_ours"), what + u'_' + form.name);
    }
    std::fflush(stdout);
    QFile::remove(source);
    return 0;
}
