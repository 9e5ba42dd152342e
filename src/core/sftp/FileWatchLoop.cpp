/*
 * Carries edits of local copies back to their servers in timed passes, built as coroutines that
 * may resume after the loop object is gone. Each pass finds the changed copies, picks a
 * connection, compares the server's file with what the entry recorded, and then either writes the
 * copy back or hands the entry to a question that runs beside the pass. The entry is the shared
 * state: its recorded size, time, hash and modification time move on only after a successful
 * transfer, and its asking flag keeps passes away while a question is open. Code after an await
 * therefore reaches the loop through a guarded pointer.
 */
#include "FileWatchLoop.h"

#include "core/common/util/SafeText.h"
#include "core/common/util/Toast.h"
#include "core/session/TermModel.h"
#include "core/session/TermRow.h"
#include "core/sftp/EditCopies.h"
#include "core/sftp/SftpQuestions.h"
#include "core/sftp/WatchFiles.h"
#include "platform/common/Clock.h"
#include "platform/ssh/SftpClient.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace tavrix {

FileWatchLoop::FileWatchLoop(std::weak_ptr<const void> owner, Tabs tabs)
    : m_owner(std::move(owner))
    , m_tabs(tabs)
    , m_questions(std::make_shared<SftpQuestions>())
{
}

void FileWatchLoop::setQuestions(std::shared_ptr<SftpQuestions> questions)
{
    // Null is swapped for a default asker, so m_questions is never null. A question already open
    // keeps the asker it was started with.
    m_questions = questions ? std::move(questions) : std::make_shared<SftpQuestions>();
}

FileWatchLoop::~FileWatchLoop() = default;

void FileWatchLoop::startWatching()
{
    // The flag stays set through the pauses between passes, so a second call cannot start a
    // parallel chain of timers. It is cleared only when a pass finds the owner gone.
    if (m_running)
        return;
    m_running = true;
    periodicWatch();
}

void FileWatchLoop::print(const QPointer<FileWatchLoop> &loop, const QString &line)
{
    // The line is logged even when the loop is gone; only the signal needs the object.
    qDebug().noquote() << line;
    if (loop)
        Q_EMIT loop->printed(line);
}

std::shared_ptr<SftpClient> FileWatchLoop::clientFor(const Tabs &tabs, const WatchFiles &entry)
{
    std::shared_ptr<TermModel> tab = tabs.terms->value(entry.tabKey);
    if (!tab)
        tab = tabs.splitTerms->value(entry.tabKey);
    // A tab that still exists decides alone, even when its client is null or closed. The search
    // through other tabs of the host is only for entries whose tab is in neither row.
    if (tab)
        return tab->sftpClient();
    for (const TermRow *row : {tabs.terms, tabs.splitTerms}) {
        for (const std::shared_ptr<TermModel> &other : row->values()) {
            if (other->host && other->host->id == entry.hostId && other->sftpClient() && other->sftpClient()->isOpen())
                return other->sftpClient();
        }
    }
    return nullptr;
}

void FileWatchLoop::periodicWatch()
{
    // The lock keeps the tab rows and the edit list alive for the coming pass. When it fails, no
    // timer is set, and so the chain of passes ends here.
    std::shared_ptr<const void> owner = m_owner.lock();
    if (!owner) {
        m_running = false;
        return;
    }
    QPointer<FileWatchLoop> self = this;
    // The lambda captures nothing and takes its state as parameters, because the lambda object
    // dies at the end of this statement while the coroutine's own copies live on in its frame. The
    // returned task is dropped; a QCoro task starts at once and runs on without it.
    [](QPointer<FileWatchLoop> loop, std::shared_ptr<const void> keep, Tabs tabs) -> QCoro::Task<void> {
        // The strong owner pointer moves into the pass, so during the pause the loop itself holds
        // the owner only weakly and does not keep it from ending.
        QCoro::Task<void> pass = watchFilesFun(loop, std::move(keep), tabs);
        co_await std::move(pass);
        if (!loop)
            co_return;
        Q_EMIT loop->passEnded();
        // The pause runs from the end of a pass, so a slow write-back never overlaps the next.
        QTimer::singleShot(PauseMs, Qt::PreciseTimer, loop.data(), [loop] {
            if (loop)
                loop->periodicWatch();
        });
    }(self, std::move(owner), m_tabs);
}

void FileWatchLoop::printFailure(const QPointer<FileWatchLoop> &loop, const QString &localPath, const QString &why)
{
    print(loop, QStringLiteral("Error monitoring file: ") + localPath + QStringLiteral(", Error: ") + why);
}

QCoro::Task<Result<void>> FileWatchLoop::writeBack(QPointer<FileWatchLoop> loop, std::shared_ptr<SftpClient> client,
                                                   std::shared_ptr<WatchFiles> entry, QDateTime modified)
{
    auto file = std::make_unique<QFile>(entry->localPath);
    // The local copy is opened before the remote file, because opening that one truncates it: a
    // copy that cannot be read leaves the server's file untouched.
    if (!file->open(QIODevice::ReadOnly))
        co_return makeError(Error::Kind::FileSystem, file->errorString());
    // The bytes sent are hashed as they go, so a save during the write-back cannot make
    // the record differ from what the server got.
    const auto passed = std::make_shared<EditCopies::PassedBytes>();
    std::unique_ptr<QIODevice> source = EditCopies::hashingDevice(std::move(file), passed);
    if (!source->open(QIODevice::ReadOnly))
        co_return makeError(Error::Kind::FileSystem, source->errorString());
    const QString remotePath = entry->remotePath;
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(remotePath, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (!opened)
        co_return opened.error();
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    // The transfer closes the remote handle when it ends.
    const std::unique_ptr<SftpTransfer> transfer = remote->upload(std::move(source));
    QObject::connect(transfer.get(), &SftpTransfer::progress, transfer.get(),
                     [loop](qint64 bytes) { print(loop, QString::number(bytes)); });
    QCoro::Task<Result<qint64>> waiting = transfer->wait();
    const Result<qint64> moved = co_await std::move(waiting);
    if (!moved)
        co_return moved.error();
    print(loop, QStringLiteral("File uploaded to server: ") + entry->shown());
    // A failed transfer has returned before this point, so the entry's hash, size and times still
    // describe the last state known to match.
    entry->remoteSha256 = passed->sha256;
    // What the server has now is what the next write-back compares against.
    QCoro::Task<Result<SftpAttributes>> stating = client->stat(remotePath);
    const Result<SftpAttributes> now = co_await std::move(stating);
    if (now) {
        entry->remoteSize = now->size;
        entry->remoteModified = now->modifyTime;
    } else {
        // The connection went right after the write: what we wrote is all we know of it.
        print(loop, QStringLiteral("Cannot read the server file after writing it: ") + entry->shown() + QStringLiteral(", ")
                        + now.error().message);
        // The number of bytes moved stands in for the size, and the time is cleared instead of
        // keeping the one from before the write.
        entry->remoteSize = quint64(moved.value());
        entry->remoteModified.reset();
    }
    // A new download of the copy during the write-back has set a later time already.
    if (modified > entry->lastModified)
        entry->lastModified = modified;
    if (loop)
        Q_EMIT loop->writtenBack(entry->localPath);
    co_return Result<void>();
}

// The owner is held so that the tabs are still there when the user has answered.
QCoro::Task<void> FileWatchLoop::resolveChanged(QPointer<FileWatchLoop> loop,
                                                [[maybe_unused]] std::shared_ptr<const void> owner, Tabs tabs,
                                                std::shared_ptr<WatchFiles> entry, QDateTime modified,
                                                SftpFileFacts server, std::shared_ptr<SftpQuestions> questions,
                                                QDateTime now)
{
    const QString localPath = entry->localPath;
    const QString remotePath = entry->remotePath;
    SftpConflict conflict;
    conflict.name = QFileInfo(entry->shown()).fileName();
    conflict.where = entry->shown();
    conflict.local = SftpFileFacts{QFileInfo(localPath).size(), modified};
    conflict.remote = std::move(server);
    QCoro::Task<ServerChangedAnswer> asking = questions->serverChanged(conflict);
    const ServerChangedAnswer answer = co_await std::move(asking);
    // Looked up only after the answer, since the tab may have been closed or reconnected while the
    // question was open.
    const std::shared_ptr<SftpClient> client = clientFor(tabs, *entry);
    if (answer == ServerChangedAnswer::Later) {
        print(loop, QStringLiteral("Server file changed, write-back put off: ") + entry->shown());
        // Records the modification time the question was about, not the present one. If the copy
        // was saved at 10:00:00 and again at 10:00:05 with the question open, the later save is
        // past the put-off time and is asked about at the next pass.
        entry->deferredAt = modified;
    } else if (!client) {
        // Asked again at the next pass, once a connection is there.
        printFailure(loop, localPath, QStringLiteral("no open connection to the file's host"));
    } else if (answer == ServerChangedAnswer::Overwrite) {
        print(loop, QStringLiteral("Overwriting the changed server file: ") + entry->shown());
        // The modification time is read anew, so edits saved while the question was open are sent
        // and recorded with this write-back.
        QCoro::Task<Result<void>> writing = writeBack(loop, client, entry, QFileInfo(localPath).lastModified());
        const Result<void> written = co_await std::move(writing);
        if (!written)
            printFailure(loop, localPath, written.error().message);
    } else {
        // The user's copy is kept beside it before the server's file takes its place.
        const Result<QString> aside = EditCopies::saveAside(localPath, now);
        // The error here is only a placeholder until fstat answers. It is never read as
        // attributes, because fetched can succeed only after fstat has.
        Result<SftpAttributes> attributes = aside ? Result<SftpAttributes>(makeError(Error::Kind::Usage, {}))
                                                  : Result<SftpAttributes>(aside.error());
        // Collects the outcome of the whole chain: a failure of the side copy, the open, the fstat
        // or the fetch ends up here, so one check below covers them all. If the side copy fails,
        // nothing is fetched over the user's edits.
        Result<QByteArray> fetched = aside ? Result<QByteArray>(QByteArray()) : Result<QByteArray>(aside.error());
        if (aside) {
            QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(remotePath, SftpOpenFlag::Read);
            Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
            if (opened) {
                std::unique_ptr<SftpFile> remote = std::move(opened).value();
                // Asked of the open handle rather than the path, so the size and time belong to
                // the very file that is then read.
                QCoro::Task<Result<SftpAttributes>> stating = remote->fstat();
                attributes = co_await std::move(stating);
                if (attributes) {
                    QCoro::Task<Result<QByteArray>> fetching = EditCopies::fetchInto(std::move(remote), localPath);
                    fetched = co_await std::move(fetching);
                } else {
                    fetched = attributes.error();
                }
            } else {
                fetched = opened.error();
            }
        }
        if (!fetched) {
            printFailure(loop, localPath, fetched.error().message);
        } else {
            entry->remoteSize = attributes->size;
            entry->remoteModified = attributes->modifyTime;
            entry->remoteSha256 = fetched.value();
            // Taken after the fetch has rewritten the copy; with the older time the fetched file
            // would look like a new edit and be sent back.
            entry->lastModified = QFileInfo(localPath).lastModified();
            entry->deferredAt = QDateTime();
            print(loop, QStringLiteral("Kept the server's file; the copy was saved as ") + aside.value());
            Q_EMIT EditCopies::CopyEvents::instance().reloaded(localPath);
            // The copy lies in the program's cache folder, out of sight: the toast says where.
            showToastFlat(QStringLiteral("已保留服务器上的版本"),
                          QStringLiteral("你的修改已另存为 ") + safeLine(QDir::toNativeSeparators(aside.value())),
                          ToastKind::Info, SavedAsideToastMs);
        }
    }
    // Reached after every answer and every handled failure. Left set, the flag would make all
    // later passes skip this copy.
    entry->asking = false;
}

QCoro::Task<void> FileWatchLoop::watchFilesFun(QPointer<FileWatchLoop> loop, std::shared_ptr<const void> owner, Tabs tabs)
{
    // Entries registered during the pass wait for the next one.
    const QList<std::shared_ptr<WatchFiles>> entries = tabs.watchFiles->value();
    // The list is a copy of shared pointers, so an entry taken off the edit list while a step is
    // suspended stays valid here.
    for (const std::shared_ptr<WatchFiles> &entry : entries) {
        const QString localPath = entry->localPath;
        const std::function<void(const QString &)> failed = [&loop, &localPath](const QString &why) {
            print(loop, QStringLiteral("Error monitoring file: ") + localPath + QStringLiteral(", Error: ") + why);
        };
        if (entry->asking)
            continue;
        const QFileInfo info(localPath);
        if (!info.exists()) {
            print(loop, QStringLiteral("File does not exist: ") + localPath);
            continue;
        }
        // Read before the upload and recorded after it. If the copy of 10:00:00 is being sent and
        // a save lands at 10:00:05, the entry gets 10:00:00, so the newer save is still found at
        // the next pass.
        const QDateTime modified = info.lastModified();
        if (!entry->holdsUnsentEdits(modified))
            continue;
        // Put off by the user: nothing until the next save.
        if (entry->deferredAt.isValid() && !(modified > entry->deferredAt))
            continue;
        print(loop, QStringLiteral("File changed: ") + localPath);

        const std::shared_ptr<SftpClient> client = clientFor(tabs, *entry);
        if (!client) {
            failed(QStringLiteral("no open connection to the file's host"));
            continue;
        }
        // The server's file must still be the one the copy was made from; a file that is
        // gone holds nothing to lose and is written again.
        QCoro::Task<Result<SftpAttributes>> stating = client->stat(entry->remotePath);
        const Result<SftpAttributes> now = co_await std::move(stating);
        // A failed stat leaves this false and skips both comparisons; the kind of its error is
        // judged further down.
        bool changed = now && EditCopies::serverChanged(*entry, now.value());
        if (changed) {
            print(loop, QStringLiteral("Server file changed since it was downloaded: %1 (size %2 -> %3, time %4 -> %5)")
                            .arg(entry->shown())
                            .arg(entry->remoteSize ? qint64(*entry->remoteSize) : -1)
                            .arg(now->size ? qint64(*now->size) : -1)
                            .arg(entry->remoteModified ? qint64(*entry->remoteModified) : -1)
                            .arg(now->modifyTime ? qint64(*now->modifyTime) : -1));
        } else if (now && !entry->remoteSha256.isEmpty() && EditCopies::fitsSizeBound(now->size)) {
            // Size and whole-second time miss a change of the same size within the same
            // second, and one by a tool that keeps times (cp -p, rsync -t, tar x): the
            // content is what tells.
            const QString remotePath = entry->remotePath;
            const QByteArray sha256 = entry->remoteSha256;
            QCoro::Task<Result<bool>> reading = EditCopies::serverStillHas(client, remotePath, sha256);
            const Result<bool> same = co_await std::move(reading);
            // Content that cannot be read counts neither as the same nor as changed: nothing is
            // written, and the entry stays as it is for the next pass.
            if (!same) {
                failed(same.error().message);
                continue;
            }
            changed = !same.value();
            if (changed)
                print(loop, QStringLiteral("Server file changed since it was downloaded: %1 (same size and time, "
                                           "other content)")
                                .arg(entry->shown()));
        }
        if (changed) {
            // Set before the question starts, so that no later pass asks about the same copy a
            // second time.
            entry->asking = true;
            const std::shared_ptr<SftpQuestions> questions = loop ? loop->m_questions : std::make_shared<SftpQuestions>();
            const QDateTime stamp = Clock::now();
            // Answered on its own: the other copies are not held up by an open question.
            SftpFileFacts server;
            // A changed file implies that stat succeeded, so now holds attributes here; a size or
            // time the server did not give stays unset in the facts.
            if (now->size)
                server.size = qint64(*now->size);
            if (now->modifyTime)
                server.modified = QDateTime::fromSecsSinceEpoch(qint64(*now->modifyTime));
            // Not awaited: it takes its arguments by value, so it can outlast this iteration and
            // the whole pass.
            resolveChanged(loop, owner, tabs, entry, modified, server, questions, stamp);
            continue;
        }
        // A Remote error, such as a missing file, goes on to the write, which creates the file.
        // Any other kind leaves the copy unsent until the next pass.
        if (!now && now.error().kind != Error::Kind::Remote) {
            failed(now.error().message);
            continue;
        }
        // Awaited, so copies are written one after another, in list order.
        QCoro::Task<Result<void>> writing = writeBack(loop, client, entry, modified);
        const Result<void> written = co_await std::move(writing);
        if (!written)
            failed(written.error().message);
    }
}

} // namespace tavrix
