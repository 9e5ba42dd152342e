/*
 * Manages the local copies of remote files under edit: their private folder, their names, and the
 * downloading, saving, backing up and comparing of their bytes. Both fetchInto and saveCopy write
 * to an owner-only part file beside the copy and rename it over the copy as the last step, so a
 * failure before that leaves the old copy as it was. Downloads pass through a HashingDevice, which
 * leaves its results in a shared PassedBytes because the device itself is handed over to the
 * transfer. The hash is there only once that device has closed.
 */
#include "core/sftp/EditCopies.h"

#include "core/sftp/DownloadPlacement.h"
#include "core/sftp/WatchFiles.h"
#include "platform/codec/WireText.h"
#include "platform/common/LocalNames.h"
#include "platform/ssh/SftpClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrix::EditCopies {

// The bound itself is excluded: 10240000 bytes fit, 10240001 do not. An unknown size passes, so a
// caller cannot take true as proof of a small file.
bool fitsSizeBound(std::optional<quint64> size)
{
    return !size || *size < SizeBound;
}

QString editFolder()
{
#ifdef Q_OS_WIN
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Tavrix_edit"));
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Tavrix_edit"));
#endif
}

Result<void> preparePrivateFolder(const QString &path)
{
    const auto refused = [&path](const QString &why) {
        return makeError(Error::Kind::FileSystem, QStringLiteral("编辑目录不可用: ") + path + QStringLiteral(" (") + why + u')');
    };
#ifdef Q_OS_WIN
    if (!QDir().mkpath(path))
        return refused(QStringLiteral("无法创建"));
    return {};
#else
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat is used so that a symbolic link shows up as one. With stat, a link to a folder would
    // look like the folder and pass the checks below.
    if (::lstat(native.constData(), &info) != 0) {
        // Only the parents go through mkpath. The last folder is made by mkdir with its mode
        // given, so it is never open to others, not even for a moment.
        const QString parent = QFileInfo(path).path();
        if (!QDir().mkpath(parent))
            return refused(QStringLiteral("无法创建"));
        // Created with the owner's bits only, whatever the umask lets through; a name that
        // someone made in the meantime fails here and is checked below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return refused(QStringLiteral("无法创建"));
        // Read again whether mkdir made the folder or found a name there, so that the checks below
        // judge what is there now.
        if (::lstat(native.constData(), &info) != 0)
            return refused(QStringLiteral("无法读取"));
    }
    if (S_ISLNK(info.st_mode))
        return refused(QStringLiteral("是符号链接"));
    if (!S_ISDIR(info.st_mode))
        return refused(QStringLiteral("不是目录"));
    // The owner is checked before the chmod below, so the mode is changed only on a real folder
    // that belongs to this user.
    if (info.st_uid != ::geteuid())
        return refused(QStringLiteral("属于其他用户"));
    // The mask 07777 includes the setuid, setgid and sticky bits, so 0755 and 01700 are both set
    // to 0700, while an exact 0700 needs no call.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return refused(QStringLiteral("无法设置权限"));
    return {};
#endif
}

QString copyFolderName(const QString &hostId, const QString &remoteFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(hostId.toUtf8());
    // A zero byte separates the two parts, so host "ab" with folder "c" and host "a" with folder
    // "bc" hash differently. The length is given because the view would otherwise end at the zero
    // and add nothing.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(codec::WireText::toBytes(remoteFolder));
    // The first 8 bytes of the hash give a name of 16 hex digits. Changing what is hashed, or its
    // order, gives every remote folder a new subfolder and leaves existing copies behind under the
    // old names.
    return QString::fromLatin1(hash.result().left(8).toHex());
}

Result<void> copyNameFits(const QString &name)
{
    if (!LocalNames::fits(name))
        return makeError(Error::Kind::FileSystem, LocalNames::tooLongText(name)
                                                      + QStringLiteral("。可以先在服务器上重命名再打开。"));
    return {};
}

QString backupPath(const QString &copyPath, const QDateTime &now, int number)
{
    const QDate day = now.date();
    const QTime time = now.time();
    // Without padding, different days can share a stamp: January 11 and November 1 of 2024 both
    // start with "2024111". The number added by saveAside keeps such backups apart.
    QString stamp = QStringLiteral(".bak") + QString::number(day.year()) + QString::number(day.month())
                  + QString::number(day.day()) + QString::number(time.hour()) + QString::number(time.minute());
    if (number > 0)
        stamp += u'-' + QString::number(number);
    const QFileInfo copy(copyPath);
    const QString name = LocalNames::fitted({}, copy.fileName(), stamp);
    // Only the last part of the path is exchanged, so the folder stays spelled as the caller gave
    // it: "/c/a.txt" keeps "/c/" and gets "a.txt.bak20243795".
    return copyPath.left(copyPath.size() - copy.fileName().size()) + name;
}

void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Result<QString> saveAside(const QString &copyPath, const QDateTime &now)
{
    // The first try has number 0 and thus no suffix, the last one ends in "-999".
    for (int number = 0; number < 1000; ++number) {
        const QString path = backupPath(copyPath, now, number);
        // QFile::copy never replaces a file that is there.
        if (QFile::copy(copyPath, path)) {
            // QFile::copy carries over the permissions of its source, so the backup is narrowed
            // afterwards.
            makeOwnerOnly(path);
            return path;
        }
        // A failed copy is retried only when the name turns out to be taken. exists() follows
        // links and is false for a broken one, so isSymLink() is asked as well. When neither
        // holds, the copy failed for another reason, and another number would not help.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return makeError(Error::Kind::FileSystem, QStringLiteral("无法保存副本: ") + path);
    }
    return makeError(Error::Kind::FileSystem, QStringLiteral("无法保存副本: ") + backupPath(copyPath, now));
}

// Passes the bytes of a transfer through, hashing them; see hashingDevice.
class HashingDevice : public QIODevice {
public:
    // The raw pointer takes over from the unique_ptr, and the parent set below becomes the owner.
    // Being a child, inner also follows when this device is moved to another thread.
    HashingDevice(std::unique_ptr<QIODevice> inner, std::shared_ptr<PassedBytes> passed, qint64 cap)
        : m_inner(inner.release())
        , m_passed(std::move(passed))
        , m_cap(cap)
    {
        if (m_inner)
            m_inner->setParent(this);
    }
    // Named with its class because a destructor does not reach overrides further down, and
    // QIODevice's own destructor would not run this close(). A device dropped while open still
    // fills passed this way.
    ~HashingDevice() override { HashingDevice::close(); }

    bool open(OpenMode mode) override
    {
        // An inner device that is already open is used as it is, which fetchInto needs:
        // newPartFile hands over an open file.
        if (m_inner && !m_inner->isOpen() && !m_inner->open(mode)) {
            setErrorString(m_inner->errorString());
            return false;
        }
        // Unbuffered, so exactly the bytes the transfer takes or gives are hashed.
        return QIODevice::open(mode | Unbuffered);
    }
    void close() override
    {
        // The guard makes a second close() harmless. Without it, the destructor would go through
        // the results again after an explicit close.
        if (!isOpen())
            return;
        m_passed->sha256 = m_hash.result();
        m_passed->count = m_count;
        if (m_inner)
            m_inner->close();
        QIODevice::close();
    }
    bool isSequential() const override { return !m_inner || m_inner->isSequential(); }
    qint64 size() const override { return m_inner ? m_inner->size() : m_count; }

protected:
    // Reads are hashed but not held to the cap, which applies to writes only. Without an inner
    // device there is nothing to read, so the answer is an error.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_inner)
            return -1;
        const qint64 n = m_inner->read(data, maxSize);
        if (n < 0)
            setErrorString(m_inner->errorString());
        else
            take(QByteArrayView(data, n));
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Compared by subtraction because m_count + size could overflow with the default cap, the
        // largest qint64. A write that would pass the cap is refused whole, so m_count never
        // exceeds the cap through writing.
        if (size > m_cap - m_count) {
            m_passed->overflowed = true;
            setErrorString(QStringLiteral("more than %1 bytes").arg(m_cap));
            return -1;
        }
        // A short write by inner counts as a failure, and its bytes are not hashed, so the hash
        // covers only blocks that inner took in full.
        if (m_inner && m_inner->write(data, size) != size) {
            setErrorString(m_inner->errorString());
            return -1;
        }
        take(QByteArrayView(data, size));
        return size;
    }

private:
    void take(QByteArrayView bytes)
    {
        m_hash.addData(bytes);
        m_count += bytes.size();
    }

    QIODevice *m_inner = nullptr; // a child: moves and goes with this device
    std::shared_ptr<PassedBytes> m_passed;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_cap;
    qint64 m_count = 0;
};

std::unique_ptr<QIODevice> hashingDevice(std::unique_ptr<QIODevice> inner, std::shared_ptr<PassedBytes> passed,
                                         qint64 cap)
{
    return std::make_unique<HashingDevice>(std::move(inner), std::move(passed), cap);
}

// The parameters are taken by value because they must live on in the coroutine while it is
// suspended. A reference could outlast what the caller passed.
QCoro::Task<Result<QByteArray>> fetchInto(std::unique_ptr<SftpFile> remote, QString copyPath)
{
    const QFileInfo copy(copyPath);
    // Checked first because newPartFile shortens long names and would succeed, so the whole file
    // would be downloaded before the rename failed.
    if (const Result<void> fits = copyNameFits(copy.fileName()); !fits)
        co_return fits.error();
    // Exclusive and owner-only, so never through a symbolic link or into a file that was there.
    Result<std::pair<QString, std::unique_ptr<QFile>>> part = DownloadPlacement::newPartFile(copy.path(), copy.fileName(), true);
    if (!part)
        co_return part.error();
    // The path is copied out before the file is moved into the sink, as the cleanup and the rename
    // below still need it.
    const QString partPath = part->first;
    const auto passed = std::make_shared<PassedBytes>();
    std::unique_ptr<QIODevice> sink = hashingDevice(std::move(part->second), passed);
    if (!sink->open(QIODevice::WriteOnly)) {
        QFile::remove(partPath);
        co_return makeError(Error::Kind::FileSystem, QStringLiteral("无法写入 ") + partPath + QStringLiteral(": ")
                                                         + sink->errorString());
    }
    const std::unique_ptr<SftpTransfer> transfer = remote->download(std::move(sink));
    QCoro::Task<Result<qint64>> waiting = transfer->wait();
    const Result<qint64> moved = co_await std::move(waiting);
    if (!moved) {
        QFile::remove(partPath);
        co_return moved.error();
    }
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(copyPath).constData()) != 0) {
        // Saved at once, because removing the part file may set errno anew.
        const int error = errno;
        QFile::remove(partPath);
        co_return makeError(Error::Kind::FileSystem, QStringLiteral("无法写入 ") + copyPath + QStringLiteral(": ")
                                                         + QString::fromLocal8Bit(std::strerror(error)));
    }
    const QByteArray sha256 = passed->sha256;
    co_return sha256;
}

Result<void> saveCopy(const QString &copyPath, const QByteArray &bytes)
{
    const QFileInfo copy(copyPath);
    Result<std::pair<QString, std::unique_ptr<QFile>>> part = DownloadPlacement::newPartFile(copy.path(), copy.fileName(), true);
    if (!part)
        return part.error();
    const QString partPath = part->first;
    QFile &file = *part->second;
    // For failures while the part file is still open: it closes and removes the file. The reason
    // is worked out before the call, so closing cannot change the error it reports.
    const auto failed = [&](const QString &why) {
        file.close();
        QFile::remove(partPath);
        return makeError(Error::Kind::FileSystem, QStringLiteral("无法保存 ") + copyPath + QStringLiteral(": ") + why);
    };
#ifndef Q_OS_WIN
    struct stat before {};
    // A copy with mode 0640 gives a part file with 0640. When there is no copy yet, stat fails and
    // the part file keeps the 0600 it was made with.
    if (::stat(QFile::encodeName(copyPath).constData(), &before) == 0 && ::fchmod(file.handle(), before.st_mode & 07777) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    // flush() hands QFile's own buffer to the system, and fsync below brings it to the disk. In
    // the other order, buffered bytes would miss the sync.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failed(file.errorString());
#ifndef Q_OS_WIN
    // Done before the rename, so that after a crash the copy's name does not lead to a file whose
    // bytes never reached the disk.
    if (::fsync(file.handle()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    file.close();
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(copyPath).constData()) != 0) {
        const int error = errno;
        QFile::remove(partPath);
        return makeError(Error::Kind::FileSystem, QStringLiteral("无法保存 ") + copyPath + QStringLiteral(": ")
                                                      + QString::fromLocal8Bit(std::strerror(error)));
    }
    return {};
}

QCoro::Task<Result<bool>> serverStillHas(std::shared_ptr<SftpClient> client, QString remotePath, QByteArray sha256)
{
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> opening = client->open(remotePath, SftpOpenFlag::Read);
    Result<std::unique_ptr<SftpFile>> opened = co_await std::move(opening);
    if (!opened)
        co_return opened.error();
    std::unique_ptr<SftpFile> remote = std::move(opened).value();
    const auto passed = std::make_shared<PassedBytes>();
    // Nothing of it is kept: only its hash is wanted, and past the size bound it is not the copy's.
    std::unique_ptr<QIODevice> sink = hashingDevice(nullptr, passed, qint64(SizeBound) - 1);
    sink->open(QIODevice::WriteOnly);
    const std::unique_ptr<SftpTransfer> transfer = remote->download(std::move(sink));
    QCoro::Task<Result<qint64>> waiting = transfer->wait();
    const Result<qint64> read = co_await std::move(waiting);
    // Looked at before the transfer's own result, since a refused write can also end the transfer
    // with an error. A file that is too large is an answer, false, and not a failure.
    if (passed->overflowed)
        co_return false;
    if (!read)
        co_return read.error();
    const bool same = passed->sha256 == sha256;
    co_return same;
}

bool serverChanged(const WatchFiles &entry, const SftpAttributes &now)
{
    // A value counts only when both sides have it. With size and time each missing on one side,
    // the result is false, which means no difference seen and not proven equality.
    return (entry.remoteSize && now.size && *entry.remoteSize != *now.size)
        || (entry.remoteModified && now.modifyTime && *entry.remoteModified != *now.modifyTime);
}

CopyEvents &CopyEvents::instance()
{
    // Made on the first call and kept until the program ends. As a QObject it belongs to the
    // thread that makes that first call.
    static CopyEvents events;
    return events;
}

} // namespace tavrix::EditCopies
