// Loopback throughput of our SSH layer against a real sshd, each figure beside the same
// one for OpenSSH's own ssh and sftp clients in the same run:
//   (a) a PTY shell receiving `cat` of a 256 MiB file,
//   (b) an SFTP download and (c) an SFTP upload of that file.
// Only the transfer is timed: for our client from the command (or the open handle) to
// the last byte; for ssh from a start line the remote prints to the end of its output;
// for sftp the batch run minus an empty batch run (connection set-up and log-in).
// Prints "name value unit" lines. Needs root (the sshd peer creates a test account).

#include "peers/SshdPeer.h"
#include "platform/ssh/SftpClient.h"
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

#include <cstdio>
#include <memory>
#include <optional>

using namespace tavrix;
using tavrix::test::SshdPeer;

namespace {

constexpr qint64 FileSize = qint64(256) << 20;

void step(const char *what)
{
    std::fprintf(stderr, "ssh_throughput: %s\n", what);
}
constexpr int TimeoutMs = 300000;

double mbPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? (double(bytes) / (1 << 20)) / (double(nanoseconds) / 1e9) : 0.0;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "ssh_throughput: %s\n", qPrintable(what));
    std::exit(1);
}

// The options every OpenSSH client run gets: our peer, its plain key, no host-key prompts.
QStringList openSshOptions(SshdPeer &peer)
{
    return {QStringLiteral("-p"),
            QString::number(peer.port()),
            QStringLiteral("-i"),
            peer.clientKeyPath(SshdPeer::Key::Ed25519Plain),
            QStringLiteral("-o"),
            QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"),
            QStringLiteral("StrictHostKeyChecking=no"),
            QStringLiteral("-o"),
            QStringLiteral("UserKnownHostsFile=/dev/null"),
            QStringLiteral("-o"),
            QStringLiteral("LogLevel=ERROR")};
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
    // Raw mode: the terminal passes the bytes unchanged (no CR added before LF).
    return QStringLiteral("stty raw -echo; echo START; cat '%1'").arg(path);
}

double ourShell(SshConnection &connection, const QString &path)
{
    auto opened = test::await(connection.openShell(), TimeoutMs);
    if (!opened || !opened->ok())
        fail(QStringLiteral("shell: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    SshShell &shell = *opened->value();
    qint64 received = 0;
    QByteArray head;
    bool started = false;
    QElapsedTimer clock;
    QObject::connect(&shell, &SshShell::output, &shell, [&](const QByteArray &data) {
        if (started) {
            received += data.size();
            return;
        }
        head += data;
        const qsizetype at = afterStartLine(head);
        if (at >= 0) {
            started = true;
            clock.start();
            received = head.size() - at;
            head.clear();
        }
    });
    shell.write((catCommand(path) + u'\n').toUtf8());
    if (!QTest::qWaitFor([&] { return received >= FileSize; }, TimeoutMs))
        fail(QStringLiteral("shell: only %1 bytes arrived").arg(received));
    return mbPerSecond(FileSize, clock.nsecsElapsed());
}

// Nanoseconds of one ssh run with a PTY whose output goes to /dev/null.
qint64 openSshRun(SshdPeer &peer, const QString &command)
{
    QProcess ssh;
    QStringList arguments = openSshOptions(peer);
    arguments << QStringLiteral("-tt") << (SshdPeer::user() + QStringLiteral("@127.0.0.1")) << command;
    ssh.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    ssh.start(QStringLiteral("/usr/bin/ssh"), arguments);
    if (!ssh.waitForFinished(TimeoutMs) || ssh.exitCode() != 0)
        fail(QStringLiteral("ssh: ") + QString::fromLocal8Bit(ssh.readAllStandardError()));
    return clock.nsecsElapsed();
}

// The run with the cat minus a run without it (connection set-up and log-in).
double openSshShell(SshdPeer &peer, const QString &path)
{
    const qint64 setUp = openSshRun(peer, QStringLiteral("stty raw -echo; echo START"));
    const qint64 total = openSshRun(peer, catCommand(path));
    return mbPerSecond(FileSize, total - setUp);
}

double ourSftp(SftpClient &sftp, const QString &remote, const QString &local, bool upload)
{
    QElapsedTimer clock;
    clock.start();
    const SftpOpenFlags flags = upload ? (SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate)
                                       : SftpOpenFlags(SftpOpenFlag::Read);
    auto opened = test::await(sftp.open(remote, flags, 0644), TimeoutMs);
    if (!opened || !opened->ok())
        fail(QStringLiteral("sftp open: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    std::unique_ptr<SftpTransfer> transfer = upload ? opened->value()->upload(std::make_unique<QFile>(local))
                                                    : opened->value()->download(std::make_unique<QFile>(local));
    auto done = test::await(transfer->wait(), TimeoutMs);
    if (!done || !done->ok() || done->value() != FileSize)
        fail(QStringLiteral("sftp transfer: ") + (done && !done->ok() ? done->error().message : QStringLiteral("incomplete")));
    return mbPerSecond(FileSize, clock.nsecsElapsed());
}

qint64 openSshSftpRun(SshdPeer &peer, const QString &batch, const QString &folder)
{
    const QString batchPath = folder + QStringLiteral("/batch");
    QFile file(batchPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write the sftp batch"));
    file.write(batch.toUtf8());
    file.close();
    QProcess sftp;
    QStringList arguments = openSshOptions(peer);
    arguments[0] = QStringLiteral("-P"); // sftp spells the port option differently
    arguments << QStringLiteral("-q") << QStringLiteral("-b") << batchPath
              << (SshdPeer::user() + QStringLiteral("@127.0.0.1"));
    QElapsedTimer clock;
    clock.start();
    sftp.start(QStringLiteral("/usr/bin/sftp"), arguments);
    if (!sftp.waitForFinished(TimeoutMs) || sftp.exitCode() != 0)
        fail(QStringLiteral("sftp: ") + QString::fromLocal8Bit(sftp.readAllStandardError()));
    return clock.nsecsElapsed();
}

double openSshSftp(SshdPeer &peer, const QString &command, const QString &folder)
{
    const qint64 setUp = openSshSftpRun(peer, QStringLiteral("pwd\n"), folder);
    const qint64 total = openSshSftpRun(peer, command + u'\n', folder);
    return mbPerSecond(FileSize, total - setUp);
}

void printPair(const char *ours, double our, const char *theirs, double their, const char *ratio)
{
    print(ours, our, "MB/s");
    print(theirs, their, "MB/s");
    std::printf("%s %.2f x\n", ratio, their > 0 ? our / their : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SshdPeer peer;
    if (!peer.start())
        fail(peer.errorString());
    QTemporaryDir local;
    step("making the file");
    const QString source = peer.createScratchFile(QStringLiteral("bench-256m"), FileSize, 2024);
    if (source.isEmpty() || peer.clientKeyPath(SshdPeer::Key::Ed25519Plain).isEmpty())
        fail(QStringLiteral("cannot prepare the files"));

    const SshConnectOptions options = test::passwordOptions(peer);
    step("logging in");
    SshConnection connection;
    auto opened = test::await(connection.open(options), TimeoutMs);
    if (!opened || !opened->ok())
        fail(QStringLiteral("log-in: ") + (opened ? opened->error().message : QStringLiteral("timed out")));

    step("our shell");
    const double shell = ourShell(connection, source);
    step("ssh");
    const double sshShell = openSshShell(peer, source);
    printPair("shell_cat_256MiB_ours", shell, "shell_cat_256MiB_openssh_ssh", sshShell, "shell_cat_ratio");

    auto sftpOpened = test::await(connection.openSftp(), TimeoutMs);
    if (!sftpOpened || !sftpOpened->ok())
        fail(QStringLiteral("sftp channel"));
    SftpClient &sftp = *sftpOpened->value();
    const QString downloaded = local.filePath(QStringLiteral("down"));
    const double down = ourSftp(sftp, source, downloaded, false);
    QFile::remove(downloaded);
    const double sftpDown = openSshSftp(peer, QStringLiteral("get '%1' '%2'").arg(source, downloaded), local.path());
    QFile::remove(downloaded);
    printPair("sftp_download_256MiB_ours", down, "sftp_download_256MiB_openssh_sftp", sftpDown,
              "sftp_download_ratio");

    const QString uploaded = peer.scratchDir() + QStringLiteral("/bench-up");
    const double up = ourSftp(sftp, uploaded, source, true);
    const double sftpUp = openSshSftp(peer, QStringLiteral("put '%1' '%2'").arg(source, uploaded), local.path());
    printPair("sftp_upload_256MiB_ours", up, "sftp_upload_256MiB_openssh_sftp", sftpUp, "sftp_upload_ratio");
    QFile::remove(uploaded);
    QFile::remove(source);
    return 0;
}
