/*
 * Polls the edited local copies for a newer modification time and uploads the changed ones over
 * SFTP. startWatching() begins a chain in which periodicWatch() runs one watchFilesFun() pass and
 * a single-shot timer calls periodicWatch() again. The coroutines hold the loop only through a
 * QPointer but keep the terminal state alive, so a pass may go on after the loop is gone and must
 * check the pointer before using it. Each entry's lastModified moves forward only after a
 * completed upload, which is what brings a failed one back in the next pass.
 */
#include "FileWatchLoop.h"

#include "core/model/term/TermModel.h"
#include "core/model/term/WatchFiles.h"
#include "platform/ssh/SftpClient.h"
#include "view/desktop/term/logic/TermState.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace tavrix {

FileWatchLoop::FileWatchLoop(std::weak_ptr<TermState> state) : m_state(std::move(state)) {}

FileWatchLoop::~FileWatchLoop() = default;

// The flag is set before the first pass because periodicWatch() may clear it again at once when
// the state is gone. Without the check, a second call would start a second chain of passes over
// the same entries.
void FileWatchLoop::startWatching()
{
    if (m_running)
        return;
    m_running = true;
    periodicWatch();
}

void FileWatchLoop::print(const QPointer<FileWatchLoop> &loop, const QString &line)
{
    qDebug().noquote() << line;
    if (loop)
        Q_EMIT loop->printed(line);
}

// The entry's own tab decides as long as it exists in either row: its client is returned even if
// it is not open, and no other tab is tried. Only the search by host id requires an open client.
std::shared_ptr<SftpClient> FileWatchLoop::clientFor(const TermState &state, const WatchFiles &entry)
{
    std::shared_ptr<TermModel> tab = state.terms.value(entry.tabKey);
    if (!tab)
        tab = state.splitTerms.value(entry.tabKey);
    if (tab)
        return tab->sftpClient();
    for (const TermRow *row : {&state.terms, &state.splitTerms}) {
        for (const std::shared_ptr<TermModel> &other : row->values()) {
            if (other->host && other->host->id == entry.hostId && other->sftpClient() && other->sftpClient()->isOpen())
                return other->sftpClient();
        }
    }
    return nullptr;
}

void FileWatchLoop::periodicWatch()
{
    const std::shared_ptr<TermState> state = m_state.lock();
    // With the state gone the chain ends here, and clearing the flag lets isRunning() tell so.
    if (!state) {
        m_running = false;
        return;
    }
    QPointer<FileWatchLoop> self = this;
    // The lambda captures nothing and takes its values as parameters: these are copied into the
    // coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<FileWatchLoop> loop, std::shared_ptr<TermState> termState) -> QCoro::Task<void> {
        QCoro::Task<void> pass = watchFilesFun(loop, std::move(termState));
        co_await std::move(pass);
        if (!loop)
            co_return;
        Q_EMIT loop->passEnded();
        // The pause runs from the end of a pass, so a slow write-back never overlaps the next.
        QTimer::singleShot(PauseMs, Qt::PreciseTimer, loop.data(), [loop] {
            if (loop)
                loop->periodicWatch();
        });
    }(self, state);
}

QCoro::Task<void> FileWatchLoop::watchFilesFun(QPointer<FileWatchLoop> loop, std::shared_ptr<TermState> state)
{
    // Entries registered during the pass wait for the next one.
    const QList<std::shared_ptr<WatchFiles>> entries = state->watchFiles.value();
    for (const std::shared_ptr<WatchFiles> &entry : entries) {
        const QString localPath = entry->localPath;
        const std::function<void(const QString &)> failed = [&loop, &localPath](const QString &why) {
            print(loop, QStringLiteral("Error monitoring file: ") + localPath + QStringLiteral(", Error: ") + why);
        };
        const QFileInfo info(localPath);
        if (!info.exists()) {
            print(loop, QStringLiteral("File does not exist: ") + localPath);
            continue;
        }
        // Read before the upload and recorded after it. If the copy is saved at 10:00:05 and again
        // at 10:00:07 while it is being sent, the entry gets 10:00:05 and the next pass sends the
        // later save.
        const QDateTime modified = info.lastModified();
        if (!(modified > entry->lastModified))
            continue;
        print(loop, QStringLiteral("File changed: ") + localPath);

        const std::shared_ptr<SftpClient> client = clientFor(*state, *entry);
        if (!client) {
            failed(QStringLiteral("no open connection to the file's host"));
            continue;
        }
        // The local copy is opened before the remote file because opening the remote one truncates
        // it: a copy that cannot be read must not empty the file on the server.
        auto source = std::make_unique<QFile>(localPath);
        if (!source->open(QIODevice::ReadOnly)) {
            failed(source->errorString());
            continue;
        }
        const QString remotePath = entry->remotePath;
        QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening =
            client->open(remotePath, SftpOpenFlag::Write | SftpOpenFlag::Create | SftpOpenFlag::Truncate);
        Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
        if (!opened) {
            failed(opened.error().message);
            continue;
        }
        std::unique_ptr<SftpFile> remote = std::move(opened).value();
        // The transfer closes the remote handle when it ends.
        const std::unique_ptr<SftpTransfer> transfer = remote->upload(std::move(source));
        // The transfer is also the connection's context, so progress lines stop when it is
        // destroyed at the end of this round. The loop is captured as a QPointer, since it may go
        // away during the wait.
        QObject::connect(transfer.get(), &SftpTransfer::progress, transfer.get(),
                         [loop](qint64 bytes) { print(loop, QString::number(bytes)); });
        QCoro::Task<Result<qint64>> waiting = transfer->wait();
        const Result<qint64> moved = co_await std::move(waiting);
        // lastModified is left alone, so the next pass finds the copy still newer and uploads it
        // from the start.
        if (!moved) {
            failed(moved.error().message);
            continue;
        }
        print(loop, QStringLiteral("File uploaded to server: ") + remotePath);
        // A new download of the copy during the write-back has set a later time already.
        if (modified > entry->lastModified)
            entry->lastModified = modified;
    }
}

} // namespace tavrix
