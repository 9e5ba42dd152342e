/*
 * Creates temporary files and folders, works out final and numbered names, and moves finished
 * items into place with plain system calls. Where it can, the call that creates or moves an entry
 * is also the test for a taken name, so the random-name loops and moveKeepingBoth react to its
 * result and go on to another name. The moves are renames, which never copy data and fail across
 * file systems, so the source has to lie on the same file system as the target. The functions
 * share no state, and failures come back as Result errors carrying the system's text.
 */
#include "core/sftp/DownloadPlacement.h"

#include "core/common/util/FileUtil.h"
#include "platform/common/LocalNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::DownloadPlacement {

namespace {

// Writes 64 random bits in base 36, which gives at most 13 digits and lower-case letters, so the
// suffix adds little to a name's length.
QString randomSuffix()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Takes the errno value as an argument, so the string building in here cannot change it before it
// is turned into text.
Error fileError(const QString &what, const QString &path, int error)
{
    return Error{Error::Kind::FileSystem, what + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

Result<QString> finalPath(const QString &folder, const QString &name)
{
    const std::optional<QString> path = safeChildPath(folder, name);
    if (!path)
        return makeError(Error::Kind::FileSystem, QStringLiteral("无效的文件名: ") + name);
    // The limit is checked on the safe form, since that is the name that would reach the disk and
    // it may differ from the one given.
    const QString shown = QFileInfo(*path).fileName();
    if (!LocalNames::fits(shown))
        return makeError(Error::Kind::FileSystem,
                         LocalNames::tooLongText(shown) + QStringLiteral("。可以先在服务器上重命名再下载。"));
    return *path;
}

Result<std::pair<QString, std::unique_ptr<QFile>>> newPartFile(const QString &folder, const QString &name,
                                                               bool ownerOnly)
{
    // Only a taken name leads to another try with a fresh suffix. The bound of 16 keeps the loop
    // finite.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString partName = LocalNames::hiddenName(name, randomSuffix(), QStringLiteral(".part"));
        const QString path = QDir(folder).filePath(partName);
        // O_EXCL: a new file or a failure, never one that was there, never through a link.
        const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              ownerOnly ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return makeError(Error::Kind::FileSystem, QStringLiteral("无法在 ") + folder + QStringLiteral(" 中创建临时文件 ")
                                                          + partName + QStringLiteral(": ")
                                                          + QString::fromLocal8Bit(std::strerror(errno)));
        }
        // The QFile gets the path for its name and messages, but works on the descriptor opened
        // above. Opening it again by path would lose the guarantee that O_EXCL gave.
        auto file = std::make_unique<QFile>(path);
        // With AutoCloseHandle the QFile closes the descriptor from here on. When this open fails
        // the descriptor is still ours, so it is closed here and the empty file just made is
        // removed.
        if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(native(path).constData());
            return makeError(Error::Kind::FileSystem, QStringLiteral("无法在 ") + folder + QStringLiteral(" 中创建临时文件 ")
                                                          + partName + QStringLiteral(": ") + file->errorString());
        }
        return std::pair<QString, std::unique_ptr<QFile>>(path, std::move(file));
    }
    return makeError(Error::Kind::FileSystem,
                     QStringLiteral("无法在 ") + folder + QStringLiteral(" 中创建临时文件: 16 个随机名称都已被占用"));
}

Result<QString> newPrivateFolder(const QString &folder, const QString &name)
{
    // The same scheme as in newPartFile: EEXIST draws a new name, another error ends the tries.
    // The umask can only take bits away from 0700, so nobody but the owner gets access.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QDir(folder).filePath(LocalNames::hiddenName(name, randomSuffix(), QStringLiteral(".unpack")));
        // mkdir makes a new folder or fails: never one that was there, never through a link.
        if (::mkdir(native(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            return fileError(QStringLiteral("无法创建解压目录 "), path, errno);
    }
    return makeError(Error::Kind::FileSystem,
                     QStringLiteral("无法在 ") + folder + QStringLiteral(" 中创建解压目录: 16 个随机名称都已被占用"));
}

QString numberedName(const QString &name, int number, bool isFolder)
{
    const QString mark = QStringLiteral(" (") + QString::number(number) + u')';
    // A dot of -1 means that there is no extension to keep apart. Folders always get it, so "v1.2"
    // becomes "v1.2 (1)" and not "v1 (1).2".
    qsizetype dot = isFolder ? -1 : name.lastIndexOf(u'.');
    if (dot > 0) {
        // "backup.tar.gz" becomes "backup (1).tar.gz", as people name such files.
        const qsizetype tar = name.lastIndexOf(QLatin1String(".tar."), -1, Qt::CaseInsensitive);
        // ".tar." must end exactly at the last dot: in "backup.tar.gz" it starts at 6 and the last
        // dot is at 10, so the extension becomes ".tar.gz". The test for tar > 0 keeps a name
        // before the number: ".tar.gz" stays split at its last dot and gives ".tar (1).gz".
        if (tar > 0 && tar + 4 == dot)
            dot = tar;
    }
    // A dot at 0 belongs to a hidden name and starts no extension, so ".bashrc" becomes ".bashrc
    // (1)".
    if (dot <= 0)
        return LocalNames::fitted({}, name, mark);
    const QString extension = name.mid(dot);
    const QString numbered = LocalNames::fitted({}, name.left(dot), mark + extension);
    // An extension so long that nothing of the name before it fits is shortened with it.
    if (numbered.size() == mark.size() + extension.size())
        return LocalNames::fitted({}, name, mark);
    return numbered;
}

std::optional<LocalFile> localFile(const QString &path)
{
    struct stat info {};
    // lstat describes a link itself, so size, time and inode below are the link's own and not its
    // target's.
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    LocalFile file;
    // A folder's size is left unset, because st_size does not tell how much the folder holds.
    if (!S_ISDIR(info.st_mode))
        file.facts.size = qint64(info.st_size);
    file.facts.modified = QDateTime::fromSecsSinceEpoch(qint64(info.st_mtime));
    file.identity.device = quint64(info.st_dev);
    file.identity.inode = quint64(info.st_ino);
    file.identity.size = qint64(info.st_size);
    // The facts keep whole seconds, while the identity keeps nanoseconds: 5 s and 7 ns give
    // 5000000007. Two changes within one second can thus still be told apart.
    file.identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    return file;
}

std::optional<SftpFileFacts> localFacts(const QString &path)
{
    const std::optional<LocalFile> file = localFile(path);
    if (!file)
        return std::nullopt;
    return file->facts;
}

bool occupied(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

bool isRealFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<Moved> moveIfFree(const QString &from, const QString &to)
{
#ifdef RENAME_NOREPLACE
    // The kernel checks the target and renames in one step, so an entry that appears at the last
    // moment is reported as Occupied and not replaced.
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return Moved::Done;
    if (errno == EEXIST)
        return Moved::Occupied;
    // A file system without the flag: the check below, then a plain rename.
    if (errno != EINVAL && errno != ENOSYS)
        return fileError(QStringLiteral("无法移动到 "), to, errno);
#endif
    if (occupied(to))
        return Moved::Occupied;
    if (std::rename(native(from).constData(), native(to).constData()) != 0)
        return fileError(QStringLiteral("无法移动到 "), to, errno);
    return Moved::Done;
}

Result<void> moveReplacing(const QString &from, const QString &to)
{
    if (std::rename(native(from).constData(), native(to).constData()) != 0)
        return fileError(QStringLiteral("无法替换 "), to, errno);
    return {};
}

Result<QString> moveKeepingBoth(const QString &from, const QString &folder, const QString &name, bool isFolder)
{
    // Each number is tried by moving, not by looking first, so a name taken in the meantime just
    // leads to the next one. An error other than a taken name would meet every number, so it ends
    // the loop at once.
    for (int number = 1; number < 10000; ++number) {
        const QString to = QDir(folder).filePath(numberedName(name, number, isFolder));
        const Result<Moved> moved = moveIfFree(from, to);
        if (!moved)
            return moved.error();
        if (moved.value() == Moved::Done)
            return to;
    }
    return makeError(Error::Kind::FileSystem, QStringLiteral("找不到空闲的文件名: ") + name);
}

} // namespace tavrix::DownloadPlacement
