#pragma once

#include "core/reactive/Observable.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace tavrix {

class SftpClient;
class SftpTransfer;

// One SFTP transfer task: an upload of a local file into a remote folder, or a download of
// a remote file (or of a folder, as one archive) into the download folder. The tasks of
// all tabs live in one list (TermState::fileManagers), which owns them; a task keeps the
// SFTP client of the tab that made it, so it goes on while the panel shows another tab.
// Its fields are observable so that the panel's badge and the transfer sheet follow them.
class FileManager : public QObject {
    Q_OBJECT
public:
    enum Status : int {
        Created = -1,
        Running = 0,
        Paused = 1, // uploads only
        Done = 2,
        Cancelled = 3,
        Compressing = 4, // a folder download while the server packs the folder
        // Ours: a transfer, archive command or unpacking that went wrong. It stays
        // unfinished until cancelled, like an upload that could not start.
        Failed = 5,
    };
    enum TransferType : int { Upload = 0,
                              Download = 1 };

    // Progress reaches the observable fields at most this often; the last value at once
    // when the transfer ends.
    static constexpr int ProgressIntervalMs = 200;

    FileManager(QString source, QString target, std::shared_ptr<SftpClient> sftpClient, int transferType);
    ~FileManager() override;

    Observable<QString> source;
    Observable<QString> target;
    const int transferType;
    Observable<qint64> transferred{0};
    Observable<int> status{Created};
    const std::shared_ptr<SftpClient> sftpClient;
    Observable<qint64> total{-1};
    // The upload's streaming writer, set once it starts; downloads keep theirs here too so
    // that a cancel can stop it.
    std::unique_ptr<SftpTransfer> sftpFileWriter;
    Observable<double> percent{0};
    QString name;
    Observable<int> useCustomName{0};
    Observable<QString> customName;
    // Ours: where a finished download lies (the file, or the unpacked folder), and why a
    // failed task failed.
    QString localPath;
    QString errorText;

    bool isUnfinished() const { return status.value() != Done; }
    bool isDownload() const { return transferType == Download; }
    bool isCancelled() const { return status.value() == Cancelled; }
    // What the sheet shows as the row's title.
    QString title() const;

    // A progress report of the transfer; applied at most every ProgressIntervalMs.
    void reportProgress(qint64 bytes);
    // Applies the last report now.
    void flushProgress();
    void setProgress(qint64 bytes);

    // The sheet's pause/resume button of an upload: running pauses, paused (or any status
    // but done) resumes. Without a writer nothing changes.
    void togglePause();
    // The sheet's cancel button: the task is marked cancelled (so steps not yet taken are
    // not taken) and its transfer stopped; the caller removes it from the list.
    void cancel();

    // percent's value: 100 × done / total, two decimals; 0 while the total is unknown or 0.
    static double percentOf(qint64 done, qint64 total);
    // "<done>kb/<total>kb": each figure bytes / 1024 rounded half away from zero, and every
    // value of 1024 bytes or less (an unknown total too) counted as 1024.
    static QString progressText(qint64 done, qint64 total);

private:
    QTimer m_progressTimer;
    qint64 m_pendingProgress = -1;
};

} // namespace tavrix
