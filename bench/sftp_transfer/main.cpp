// Loopback throughput of the SFTP panel's transfer tasks against a real sshd, in one run
// and interleaved round by round, medians printed:
//   (a) 256 MiB down and up through the tasks, beside the bare streamed SftpFile transfer
//       that bench/ssh_throughput measures and beside OpenSSH's sftp;
//   (b) a folder of 2,000 small files by folder download (server archive, unpacked here)
//       beside "sftp -r";
//   (c) a 1 GiB folder download: resident memory above idle at its peak, and the longest
//       gap of a 5 ms timer on the loop that runs the tasks (the UI loop in the program).
// Prints "name value unit" lines. Needs root (the sshd peer creates a test account).

#include "core/sftp/FileManager.h"
#include "core/sftp/SftpTransfers.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SftpClient.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshTestUtil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace tavrix;
using tavrix::test::SshdPeer;

namespace {

// The cast comes before the shift, so the arithmetic is 64-bit: 268,435,456 bytes. bareSftp() also
// checks the transferred byte count against this value.
constexpr qint64 FileSize = qint64(256) << 20;
constexpr int Rounds = 5;
// Ten minutes, applied to each wait separately and not to the run as a whole.
constexpr int TimeoutMs = 600000;

// As it never returns, callers can use a result right after the check that calls it, without an
// else branch.
[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "sftp_transfer: %s\n", qPrintable(what));
    std::exit(1);
}

// Progress goes to standard error, so standard output holds nothing but the result lines.
void step(const QString &what)
{
    std::fprintf(stderr, "sftp_transfer: %s\n", qPrintable(what));
}

double mbPerSecond(qint64 bytes, qint64 nanoseconds)
{
    // Counts in units of 2^20 bytes: 256 MiB in 2 s gives 128. A time of zero or less gives 0,
    // which matters because openSshSftpNs() returns a difference of two runs.
    return nanoseconds > 0 ? (double(bytes) / (1 << 20)) / (double(nanoseconds) / 1e9) : 0.0;
}

// Takes the list by value because it sorts it. 3, 1, 2 gives 2; 4, 1, 2, 3 gives 2.5, the mean of
// the middle two; an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name, value, unit);
    // Flushed at once, so figures already measured are out even if a later stage calls fail().
    std::fflush(stdout);
}

QStringList openSshOptions(SshdPeer &peer)
{
    // BatchMode keeps sftp from stopping at a prompt nobody would answer, so log-in is by key. The
    // peer's host key is accepted unasked and written to /dev/null, which leaves the user's own
    // known hosts file alone.
    return {QStringLiteral("-P"), QString::number(peer.port()), QStringLiteral("-i"),
            peer.clientKeyPath(SshdPeer::Key::Ed25519Plain), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
            QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
}

qint64 openSshSftpRun(SshdPeer &peer, const QString &batch, const QString &folder)
{
    const QString batchPath = folder + QStringLiteral("/batch");
    QFile file(batchPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write the sftp batch"));
    file.write(batch.toUtf8());
    // Closing writes out the buffered text; sftp must not start before the batch is complete on
    // disk.
    file.close();
    QProcess sftp;
    QStringList arguments = openSshOptions(peer);
    arguments << QStringLiteral("-q") << QStringLiteral("-b") << batchPath
              << (SshdPeer::user() + QStringLiteral("@127.0.0.1"));
    QElapsedTimer clock;
    // Covers starting the process, connecting and logging in as well as the batch; openSshSftpNs()
    // takes that share off again.
    clock.start();
    sftp.start(QStringLiteral("/usr/bin/sftp"), arguments);
    // In batch mode sftp stops at a failed get or put with a non-zero exit code, so a broken
    // transfer ends here and is not counted as a fast one.
    if (!sftp.waitForFinished(TimeoutMs) || sftp.exitCode() != 0)
        fail(QStringLiteral("sftp: ") + QString::fromLocal8Bit(sftp.readAllStandardError()));
    return clock.nsecsElapsed();
}

// The batch run minus an empty batch run (connection set-up and log-in).
qint64 openSshSftpNs(SshdPeer &peer, const QString &command, const QString &folder)
{
    // The set-up is measured anew for each transfer, so both runs see much the same load on the
    // machine. With 300 ms of set-up and 2300 ms in total, 2000 ms are counted.
    const qint64 setUp = openSshSftpRun(peer, QStringLiteral("pwd\n"), folder);
    const qint64 total = openSshSftpRun(peer, command + u'\n', folder);
    return total - setUp;
}

// As bench/ssh_throughput times it: from the open to the last byte of the bare transfer.
double bareSftp(SftpClient &sftp, const QString &remote, const QString &local, bool upload)
{
    QElapsedTimer clock;
    clock.start();
    // Truncate makes an upload start from an empty remote file, even when one of that name is
    // already there.
    const SftpOpenFlags flags = upload ? (SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate)
                                       : SftpOpenFlags(SftpOpenFlag::Read);
    // The outcome has two layers: empty when the wait timed out, otherwise a result that can
    // itself hold an error. Both are checked before value() is used.
    auto opened = test::await(sftp.open(remote, flags, 0644), TimeoutMs);
    if (!opened || !opened->ok())
        fail(QStringLiteral("sftp open: ") + (opened ? opened->error().message : QStringLiteral("timed out")));
    std::unique_ptr<SftpTransfer> transfer = upload ? opened->value()->upload(std::make_unique<QFile>(local))
                                                    : opened->value()->download(std::make_unique<QFile>(local));
    auto done = test::await(transfer->wait(), TimeoutMs);
    // A transfer that ends without an error but with fewer bytes also fails, since the speed below
    // is worked out from FileSize.
    if (!done || !done->ok() || done->value() != FileSize)
        fail(QStringLiteral("bare sftp transfer incomplete"));
    return mbPerSecond(FileSize, clock.nsecsElapsed());
}

// A task as the panel makes it, from its start to done.
qint64 runTask(const std::shared_ptr<FileManager> &task, QCoro::Task<void> work)
{
    QElapsedTimer clock;
    clock.start();
    // Shared with the coroutine, which writes it on completion, so the flag lives as long as
    // either side needs it.
    auto finished = std::make_shared<bool>(false);
    // The lambda captures nothing and takes its values as parameters: those are kept in the
    // coroutine's frame, while captures would go away with the lambda object.
    auto watch = [](QCoro::Task<void> running, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await std::move(running);
        *flag = true;
    };
    // The returned Task is dropped; QCoro lets the coroutine run on, and the flag tells when it is
    // through.
    watch(std::move(work), finished);
    // qWaitFor() turns the event loop, which drives the transfer and also lets the timers of part
    // (c) tick. The end of the coroutine does not mean success, so the task's status must be Done
    // too.
    if (!QTest::qWaitFor([&] { return *finished; }, TimeoutMs) || task->status.value() != FileManager::Done)
        fail(QStringLiteral("task ended with status %1: %2").arg(task->status.value()).arg(task->errorText));
    return clock.nsecsElapsed();
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    // The second field of statm is the resident size in pages, counted here as 4096 bytes each:
    // 25,600 pages are 100 MiB. An unreadable file gives 0.
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // "--big-only" runs (c) alone, for a look at the stall figure.
    const bool bigOnly = app.arguments().contains(QStringLiteral("--big-only"));
    // Declared before the connection and the SFTP client, so it is destroyed after them and the
    // server outlasts its clients.
    SshdPeer peer;
    if (!peer.start())
        fail(peer.errorString());
    QTemporaryDir local;
    step(QStringLiteral("making the files"));
    const QString source = peer.createScratchFile(QStringLiteral("bench-256m"), FileSize, 2024);
    // The upload task is given a folder as its target and not a file name, so this name is the one
    // that turns up in the scratch folder and is removed there after each round.
    const QString localSource = local.filePath(QStringLiteral("up-256m"));
    // The server runs on this machine, so its files can be copied, and later removed, with plain
    // QFile calls on the remote paths.
    if (source.isEmpty() || !QFile::copy(source, localSource) || peer.clientKeyPath(SshdPeer::Key::Ed25519Plain).isEmpty())
        fail(QStringLiteral("cannot prepare the files"));

    auto connection = std::make_shared<SshConnection>();
    auto opened = test::await(connection->open(test::passwordOptions(peer)), TimeoutMs);
    if (!opened || !opened->ok())
        fail(QStringLiteral("log-in failed"));
    auto sftpOpened = test::await(connection->openSftp(), TimeoutMs);
    if (!sftpOpened || !sftpOpened->ok())
        fail(QStringLiteral("sftp channel"));
    // Shared because each task takes a reference to it. The bare transfers and the tasks therefore
    // use the same channel and differ only in the code above it.
    const std::shared_ptr<SftpClient> sftp(std::move(sftpOpened->value()));

    const QString downloads = local.filePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    const QString bareLocal = local.filePath(QStringLiteral("bare"));
    const QString remoteUp = peer.scratchDir() + QStringLiteral("/bench-up");

    // (a) one file each way, the three clients taking turns.
    QList<double> downBare, downTask, downOpenSsh, upBare, upTask, upOpenSsh;
    // Taking turns within a round spreads any drift in the machine's speed over all three clients.
    // With --big-only there are no rounds, and the lists stay empty.
    for (int round = 0; round < (bigOnly ? 0 : Rounds); ++round) {
        step(QStringLiteral("round %1 of %2").arg(round + 1).arg(Rounds));
        downBare.append(bareSftp(*sftp, source, bareLocal, false));
        // Removed after each transfer, so the next client creates its file anew instead of
        // overwriting one.
        QFile::remove(bareLocal);
        {
            auto task = std::make_shared<FileManager>(QStringLiteral("bench-256m"), source, sftp, FileManager::Download);
            // The same task object goes to both calls: download() works on it, and runTask() reads
            // its final status and error text.
            downTask.append(mbPerSecond(FileSize, runTask(task, SftpTransfers::download(task, downloads, {}))));
            QFile::remove(downloads + QStringLiteral("/bench-256m"));
        }
        downOpenSsh.append(mbPerSecond(
            FileSize, openSshSftpNs(peer, QStringLiteral("get '%1' '%2'").arg(source, bareLocal), local.path())));
        QFile::remove(bareLocal);

        upBare.append(bareSftp(*sftp, remoteUp, localSource, true));
        QFile::remove(remoteUp);
        {
            auto task = std::make_shared<FileManager>(localSource, peer.scratchDir(), sftp, FileManager::Upload);
            upTask.append(mbPerSecond(FileSize, runTask(task, SftpTransfers::upload(task, {}))));
            QFile::remove(peer.scratchDir() + QStringLiteral("/up-256m"));
        }
        upOpenSsh.append(mbPerSecond(
            FileSize, openSshSftpNs(peer, QStringLiteral("put '%1' '%2'").arg(localSource, remoteUp), local.path())));
        QFile::remove(remoteUp);
    }
    if (!bigOnly) {
        print("task_download_256MiB", median(downTask), "MB/s");
        print("bare_sftp_download_256MiB", median(downBare), "MB/s");
        print("openssh_sftp_download_256MiB", median(downOpenSsh), "MB/s");
        // A ratio of speeds, so higher is better for the task: 90 against 100 MB/s prints 0.90.
        print("task_download_vs_bare", median(downTask) / median(downBare), "x");
        print("task_upload_256MiB", median(upTask), "MB/s");
        print("bare_sftp_upload_256MiB", median(upBare), "MB/s");
        print("openssh_sftp_upload_256MiB", median(upOpenSsh), "MB/s");
        print("task_upload_vs_bare", median(upTask) / median(upBare), "x");
    }
    QFile::remove(source);
    QFile::remove(localSource);

    // (b) 2,000 small files: one archive against one request chain per file.
    const QString smallName = QStringLiteral("small-files");
    const QString smallFolder = peer.scratchDir() + u'/' + smallName;
    QDir().mkpath(smallFolder);
    // The sizes used below run from 2048 to 6143 bytes: file 100 gets 2048 + 3700 = 5748, while
    // file 111 wraps round to 2048 + 11 = 2059.
    for (int i = 0; i < (bigOnly ? 0 : 2000); ++i)
        peer.createScratchFile(smallName + QStringLiteral("/f%1.txt").arg(i), 2048 + (i * 37) % 4096, quint32(i));
    QList<double> folderOurs, folderOpenSsh;
    for (int round = 0; round < (bigOnly ? 0 : 3); ++round) {
        step(QStringLiteral("small files, round %1 of 3").arg(round + 1));
        {
            auto task = std::make_shared<FileManager>(QString(), QString(), sftp, FileManager::Download);
            folderOurs.append(double(runTask(task, SftpTransfers::downloadFolder(task, connection, smallFolder,
                                                                                 downloads, {})))
                              / 1e6);
            // Only the unpacked folder goes, so the next round starts without its files; the
            // downloads folder itself is used again in part (c).
            QDir(downloads + u'/' + smallName).removeRecursively();
        }
        const QString target = local.filePath(QStringLiteral("sftp-r"));
        // The target is made anew each round, because it is removed with its contents once the
        // time is taken.
        QDir().mkpath(target);
        folderOpenSsh.append(double(openSshSftpNs(peer, QStringLiteral("get -r '%1' '%2'").arg(smallFolder, target),
                                                  local.path()))
                             / 1e6);
        QDir(target).removeRecursively();
    }
    if (!bigOnly) {
        print("folder_download_2000_files", median(folderOurs), "ms");
        print("openssh_sftp_r_2000_files", median(folderOpenSsh), "ms");
        // These are times, not speeds, so the division is the other way round from part (a): 3000
        // ms for sftp against 1000 ms here prints 3.00.
        print("folder_download_vs_sftp_r", median(folderOpenSsh) / median(folderOurs), "x faster");
    }
    QDir(smallFolder).removeRecursively();

    // (c) 1 GiB folder: memory and the longest stall of the loop that runs the tasks.
    const QString bigName = QStringLiteral("big-folder");
    QDir().mkpath(peer.scratchDir() + u'/' + bigName);
    // 16 files of 64 MiB make up the 1 GiB. This part has no bigOnly condition, so it runs either
    // way.
    for (int i = 0; i < 16; ++i)
        peer.createScratchFile(bigName + QStringLiteral("/part%1.bin").arg(i), qint64(64) << 20, quint32(100 + i));
    step(QStringLiteral("1 GiB folder"));
    // The loop turns for half a second first, so work left over from the earlier parts can finish
    // before the idle memory is read.
    QTest::qWait(500);
    const qint64 idle = residentBytes();
    // Starts at the idle value, so the rise printed at the end cannot be negative.
    qint64 peak = idle;
    qint64 longestGapNs = 0;
    QString phaseAtLongestGap;
    QElapsedTimer gap;
    gap.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    auto task = std::make_shared<FileManager>(QString(), QString(), sftp, FileManager::Download);
    task->status.set(FileManager::Compressing); // as the panel makes a folder download
    // The ticks run on the same thread as the task. When the task holds the loop, the next tick
    // comes late, and the time since the last one shows for how long.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = gap.nsecsElapsed();
        if (now > longestGapNs) {
            longestGapNs = now;
            const int status = task->status.value();
            // The phase is read when the late tick finally arrives, so it is the state the task
            // was in at the end of the gap. A task still Running with every byte transferred
            // counts as unpacking.
            phaseAtLongestGap = status == FileManager::Compressing              ? QStringLiteral("packing on the server")
                              : status != FileManager::Running                  ? QStringLiteral("status %1").arg(status)
                              : task->transferred.value() < task->total.value() ? QStringLiteral("downloading")
                                                                                : QStringLiteral("unpacking");
        }
        // Restarted after the bookkeeping, so the handler's own work is not part of the next gap.
        gap.restart();
    });
    ticker.start(5);
    // Memory on a timer of its own, so reading it does not count as a stall.
    QTimer memory;
    // The peak is the highest of samples 50 ms apart, taken on this same loop, so a stall also
    // delays the sampling.
    QObject::connect(&memory, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
    memory.start(50);
    const qint64 bigNs = runTask(task, SftpTransfers::downloadFolder(task, connection, peer.scratchDir() + u'/' + bigName, downloads, {}));
    ticker.stop();
    memory.stop();
    print("folder_download_1GiB", double(bigNs) / 1e9, "s");
    print("folder_download_1GiB_resident_idle", double(idle) / (1 << 20), "MB");
    print("folder_download_1GiB_resident_peak", double(peak) / (1 << 20), "MB");
    print("folder_download_1GiB_resident_above_idle", double(peak - idle) / (1 << 20), "MB");
    // The 5 ms between ticks are expected and taken off: a gap of 12 ms prints 7, and one below 5
    // ms prints 0.
    print("folder_download_1GiB_longest_loop_stall", double(std::max<qint64>(longestGapNs - 5000000, 0)) / 1e6, "ms");
    // Goes to standard error because it is words and not a "name value unit" line.
    std::fprintf(stderr, "sftp_transfer: the longest stall came while %s\n", qPrintable(phaseAtLongestGap));
    QDir(downloads).removeRecursively();
    QDir(peer.scratchDir() + u'/' + bigName).removeRecursively();
    return 0;
}
