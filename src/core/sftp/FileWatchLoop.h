#pragma once

#include "core/reactive/Observable.h"
#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

class SftpClient;
class SftpQuestions;
struct SftpFileFacts;
class TermRow;
class WatchFiles;

// The one loop that writes edited local copies back to their servers: a pass looks at
// every entry of the terminal's edit list as it stood when the pass began, writes
// each copy whose modification time has moved past the entry's back to its remote path,
// then the next pass starts one second after this one ended. A failed write-back is
// printed and tried again at the next pass. Before each write-back the server's file is
// looked at again: when it changed since the copy matched it (its size or time, or, when
// those are the same, its content, read back and hashed), nothing is written and the
// user is asked (the pass goes on with the other copies meanwhile). Owned by the terminal controller, so there
// is one for the whole program; it ends with its owner.
class FileWatchLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int PauseMs = 1000;
    // A toast that names where a copy was saved aside stays long enough to read the path.
    static constexpr int SavedAsideToastMs = 8000;

    // What a pass reads of the terminal's state: both rows of tabs and the copies open for
    // editing. They live as long as the owner the loop is handed, which the loop holds
    // weakly and a pass holds while it runs.
    struct Tabs {
        const TermRow *terms = nullptr;
        const TermRow *splitTerms = nullptr;
        const ObservableList<std::shared_ptr<WatchFiles>> *watchFiles = nullptr;
    };

    FileWatchLoop(std::weak_ptr<const void> owner, Tabs tabs);
    ~FileWatchLoop() override;

    // Starts the loop; a loop already running goes on alone.
    void startWatching();
    bool isRunning() const { return m_running; }

    // The connection a write-back of that entry goes over: the SFTP client the entry's tab
    // has now (so a reconnected tab goes on), or, once that tab is closed, the open client
    // of another tab of the same host. None when there is neither.
    static std::shared_ptr<SftpClient> clientFor(const Tabs &tabs, const WatchFiles &entry);

    // Who is asked when the server's file changed under a saved copy; without one the
    // question is put off ("later") each time.
    void setQuestions(std::shared_ptr<SftpQuestions> questions);
    std::shared_ptr<SftpQuestions> questions() const { return m_questions; }

Q_SIGNALS:
    // Every console line of the loop, as printed.
    void printed(const QString &line);
    // A pass has ended.
    void passEnded();
    // The copy at localPath has been written to the server, whose size and time for it
    // are now in its entry.
    void writtenBack(const QString &localPath);

private:
    void periodicWatch();
    // One pass over the entries; the loop may be gone when it resumes.
    static QCoro::Task<void> watchFilesFun(QPointer<FileWatchLoop> loop, std::shared_ptr<const void> owner, Tabs tabs);
    static void print(const QPointer<FileWatchLoop> &loop, const QString &line);
    static void printFailure(const QPointer<FileWatchLoop> &loop, const QString &localPath, const QString &why);
    // Writes the copy over the remote file and records what the server then has.
    static QCoro::Task<Result<void>> writeBack(QPointer<FileWatchLoop> loop, std::shared_ptr<SftpClient> client,
                                               std::shared_ptr<WatchFiles> entry, QDateTime modified);
    // The server's file changed under a saved copy: asks, then does what the user said.
    static QCoro::Task<void> resolveChanged(QPointer<FileWatchLoop> loop, std::shared_ptr<const void> owner,
                                            Tabs tabs, std::shared_ptr<WatchFiles> entry, QDateTime modified,
                                            SftpFileFacts server, std::shared_ptr<SftpQuestions> questions,
                                            QDateTime now);

    std::weak_ptr<const void> m_owner;
    Tabs m_tabs;
    std::shared_ptr<SftpQuestions> m_questions;
    bool m_running = false;
};

} // namespace tavrix
