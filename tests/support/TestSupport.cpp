/*
 * Helpers for tests that need fixture paths, a drained event loop, repeatable bytes or a device
 * that is really full. SmallFilesystem mounts a tmpfs inside a temporary folder, and its space is
 * steered through one filler file: fill() grows it, release() cuts its tail and releaseAll()
 * deletes it. mount() has to succeed before the paths and sizes mean anything. Failing steps
 * report false and leave the reason in m_error.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tavrix::test {

QString sourcePath(const QString &relative)
{
    return QStringLiteral(TAVRIX_TESTS_DIR "/") + relative;
}

bool passLoopTurns(int turns, int timeoutMs)
{
    for (int i = 0; i < turns; ++i) {
        // The flags are shared with the callbacks because after a timeout these may still run when
        // this function has returned.
        auto queued = std::make_shared<bool>(false);
        auto timed = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [queued] { *queued = true; }, Qt::QueuedConnection);
        QTimer::singleShot(0, QCoreApplication::instance(), [timed] { *timed = true; });
        // The limit counts for each turn, so 3 turns of 30000 ms may take up to 90 seconds.
        if (!QTest::qWaitFor([&] { return *queued && *timed; }, timeoutMs))
            return false;
    }
    return true;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Bytes are drawn one after another, so with the same seed a shorter result is the beginning
    // of a longer one.
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

SmallFilesystem::SmallFilesystem(qint64 sizeBytes)
    : m_size(sizeBytes)
{
}

SmallFilesystem::~SmallFilesystem()
{
    // This runs before m_parent is destroyed, so the device is gone by the time the temporary
    // folder is removed.
    if (m_mounted && !unmount())
        qWarning().noquote() << m_error;
}

QString SmallFilesystem::path() const
{
    return m_parent ? m_parent->filePath(QStringLiteral("device")) : QString();
}

QString SmallFilesystem::filePath(const QString &name) const
{
    return path() + u'/' + name;
}

bool SmallFilesystem::mount()
{
    if (m_mounted)
        return true;
    // A mount after an unmount gets a new folder, so paths taken from the earlier one no longer
    // hold.
    m_parent.emplace();
    if (!m_parent->isValid() || !QDir().mkpath(path())) {
        m_error = QStringLiteral("Could not make a mount point in %1").arg(m_parent->path());
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(m_size) + ",mode=0700";
    if (::mount("tavrix-test", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        m_error = QStringLiteral("Could not mount a tmpfs of %1 bytes on %2: %3")
                      .arg(m_size)
                      .arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_mounted = true;
    return true;
}

bool SmallFilesystem::unmount()
{
    if (!m_mounted)
        return true;
    // Cleared before the attempt, so the destructor does not try again after a failure.
    m_mounted = false;
    const QByteArray where = QFile::encodeName(path());
    if (::umount2(where.constData(), 0) == 0)
        return true;
    // The message is built before the second umount2, which may change errno.
    m_error = QStringLiteral("Could not unmount %1 (%2); it was detached, so something still had a file open on it")
                  .arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
    // Never leave a mount behind, whatever the test did.
    ::umount2(where.constData(), MNT_DETACH);
    return false;
}

qint64 SmallFilesystem::blockSize() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path()).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bsize);
}

qint64 SmallFilesystem::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path()).constData(), &info) != 0)
        return -1;
    // f_bavail counts in units of f_frsize, not of the f_bsize that blockSize() returns.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool SmallFilesystem::fill()
{
    if (!m_mounted) {
        m_error = QStringLiteral("Nothing is mounted to fill.");
        return false;
    }
    // O_APPEND lets a later fill() go on at the end that release() left. O_CLOEXEC keeps child
    // programs from inheriting the descriptor and holding the device busy.
    const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("Could not open the filler: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray block(4096, 'F');
    int error = 0;
    for (;;) {
        // A short write is no end: the loop goes on until write itself fails.
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        if (written < 0) {
            error = errno;
            if (error == EINTR)
                continue;
            break;
        }
    }
    ::close(fd);
    if (error != ENOSPC) {
        m_error = QStringLiteral("Filling stopped with another error than a full device: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    // This also catches the -1 of a failed statvfs.
    if (freeBytes() != 0) {
        m_error = QStringLiteral("The device is filled but still reports %1 bytes free.").arg(freeBytes());
        return false;
    }
    return true;
}

bool SmallFilesystem::release(qint64 bytes)
{
    struct stat info {};
    const QByteArray filler = QFile::encodeName(fillerPath());
    if (::stat(filler.constData(), &info) != 0 || info.st_size < bytes) {
        m_error = QStringLiteral("The filler holds less than %1 bytes.").arg(bytes);
        return false;
    }
    // Only whole blocks come back: with blocks of 4096 bytes and a filler of 16384, releasing 4096
    // frees one block, while releasing 100 leaves 16284 bytes that still take four.
    if (::truncate(filler.constData(), info.st_size - bytes) != 0) {
        m_error = QStringLiteral("Could not shrink the filler: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool SmallFilesystem::releaseAll()
{
    // A filler that is not there counts as released, so this may be called before fill() or twice.
    if (::unlink(QFile::encodeName(fillerPath()).constData()) != 0 && errno != ENOENT) {
        m_error = QStringLiteral("Could not delete the filler: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace tavrix::test
