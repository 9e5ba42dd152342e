/*
 * Holds the live state of one SFTP transfer and turns the raw byte reports into fields the panel
 * can follow. Reports wait behind a single-shot timer, which passes the latest one on to the byte
 * count and the percentage. Pause and cancel change the status first and then tell the writer.
 */
#include "FileManager.h"

#include "platform/ssh/SftpClient.h"

#include <QFileInfo>

#include <cmath>

namespace tavrix {

FileManager::FileManager(QString source_, QString target_, std::shared_ptr<SftpClient> client, int type)
    : transferType(type)
    , sftpClient(std::move(client))
{
    source.set(std::move(source_));
    target.set(std::move(target_));
    // The base name of the local file for an upload, of the remote path for a download.
    const QString &from = transferType == Upload ? source.value() : target.value();
    // Without a slash lastIndexOf gives -1, so the whole text is the name; "a/b.txt" gives
    // "b.txt".
    name = from.mid(from.lastIndexOf(u'/') + 1);
    m_progressTimer.setSingleShot(true);
    m_progressTimer.setInterval(ProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { flushProgress(); });
}

FileManager::~FileManager() = default;

QString FileManager::title() const
{
    return useCustomName.value() == 1 ? customName.value() : name;
}

void FileManager::reportProgress(qint64 bytes)
{
    // Only the latest report is kept, and a running timer is not restarted, so steady reports
    // cannot put the update off.
    m_pendingProgress = bytes;
    if (!m_progressTimer.isActive())
        m_progressTimer.start();
}

void FileManager::flushProgress()
{
    m_progressTimer.stop();
    if (m_pendingProgress < 0)
        return;
    // -1 marks nothing pending, so a second flush changes nothing.
    const qint64 bytes = std::exchange(m_pendingProgress, -1);
    setProgress(bytes);
}

void FileManager::setProgress(qint64 bytes)
{
    transferred.set(bytes);
    percent.set(percentOf(bytes, total.value()));
}

void FileManager::togglePause()
{
    if (!sftpFileWriter || status.value() == Done)
        return;
    if (status.value() == Running) {
        status.set(Paused);
        sftpFileWriter->pause();
    } else {
        status.set(Running);
        sftpFileWriter->resume();
    }
}

void FileManager::cancel()
{
    // Set before the abort, so whatever the abort wakes already finds the task cancelled.
    status.set(Cancelled);
    if (sftpFileWriter && !sftpFileWriter->isFinished())
        sftpFileWriter->abort();
}

double FileManager::percentOf(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    // Scaled to hundredths before rounding: 1 of 3 gives 3333.33, then 3333, then 33.33.
    return std::round(double(done) / double(total) * 100.0 * 100.0) / 100.0;
}

QString FileManager::progressText(qint64 done, qint64 total)
{
    auto kb = [](qint64 bytes) {
        // 1536 bytes give 2, while 0 and an unknown total of -1 give 1.
        const qint64 counted = bytes <= 1024 ? 1024 : bytes;
        return qint64(std::llround(double(counted) / 1024.0));
    };
    return QString::number(kb(done)) + QStringLiteral("kb/") + QString::number(kb(total)) + QStringLiteral("kb");
}

} // namespace tavrix
