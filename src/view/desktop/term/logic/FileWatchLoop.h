#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace tavrix {

class SftpClient;
class TermState;
class WatchFiles;

// The one loop that writes edited local copies back to their servers: a pass looks at
// every entry of the terminal state's edit list as it stood when the pass began, writes
// each copy whose modification time has moved past the entry's back to its remote path,
// then the next pass starts one second after this one ended. A failed write-back is
// printed and tried again at the next pass. Owned by the terminal controller, so there
// is one for the whole program; it ends with its owner.
class FileWatchLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int PauseMs = 1000;

    explicit FileWatchLoop(std::weak_ptr<TermState> state);
    ~FileWatchLoop() override;

    // Starts the loop; a loop already running goes on alone.
    void startWatching();
    bool isRunning() const { return m_running; }

    // The connection a write-back of that entry goes over: the SFTP client the entry's tab
    // has now (so a reconnected tab goes on), or, once that tab is closed, the open client
    // of another tab of the same host. None when there is neither.
    static std::shared_ptr<SftpClient> clientFor(const TermState &state, const WatchFiles &entry);

Q_SIGNALS:
    // Every console line of the loop, as printed.
    void printed(const QString &line);
    // A pass has ended.
    void passEnded();

private:
    void periodicWatch();
    // One pass over the entries; the loop may be gone when it resumes.
    static QCoro::Task<void> watchFilesFun(QPointer<FileWatchLoop> loop, std::shared_ptr<TermState> state);
    static void print(const QPointer<FileWatchLoop> &loop, const QString &line);

    std::weak_ptr<TermState> m_state;
    bool m_running = false;
};

} // namespace tavrix
