#include "core/session/EditCopies.h"

#include "core/session/WatchFiles.h"
#include "platform/ssh/SftpClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrix::EditCopies {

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
    if (::lstat(native.constData(), &info) != 0) {
        const QString parent = QFileInfo(path).path();
        if (!QDir().mkpath(parent))
            return refused(QStringLiteral("无法创建"));
        // Created with the owner's bits only, whatever the umask lets through; a name that
        // someone made in the meantime fails here and is checked below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return refused(QStringLiteral("无法创建"));
        if (::lstat(native.constData(), &info) != 0)
            return refused(QStringLiteral("无法读取"));
    }
    if (S_ISLNK(info.st_mode))
        return refused(QStringLiteral("是符号链接"));
    if (!S_ISDIR(info.st_mode))
        return refused(QStringLiteral("不是目录"));
    if (info.st_uid != ::geteuid())
        return refused(QStringLiteral("属于其他用户"));
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return refused(QStringLiteral("无法设置权限"));
    return {};
#endif
}

QString copyFolderName(const QString &hostId, const QString &remoteFolder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(hostId.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(remoteFolder.toUtf8());
    return QString::fromLatin1(hash.result().left(8).toHex());
}

QString backupPath(const QString &copyPath, const QDateTime &now)
{
    const QDate day = now.date();
    const QTime time = now.time();
    return copyPath + QStringLiteral(".bak") + QString::number(day.year()) + QString::number(day.month())
           + QString::number(day.day()) + QString::number(time.hour()) + QString::number(time.minute());
}

void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Result<QString> saveAside(const QString &copyPath, const QDateTime &now)
{
    const QString base = backupPath(copyPath, now);
    for (int number = 0; number < 1000; ++number) {
        const QString path = number == 0 ? base : base + u'-' + QString::number(number);
        // QFile::copy never replaces a file that is there.
        if (QFile::copy(copyPath, path)) {
            makeOwnerOnly(path);
            return path;
        }
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return makeError(Error::Kind::FileSystem, QStringLiteral("无法保存副本: ") + path);
    }
    return makeError(Error::Kind::FileSystem, QStringLiteral("无法保存副本: ") + base);
}

QCoro::Task<Result<void>> fetchInto(std::unique_ptr<SftpFile> remote, QString copyPath)
{
    const QFileInfo copy(copyPath);
    std::unique_ptr<QFile> part;
    QString partPath;
    for (int attempt = 0; attempt < 8 && !part; ++attempt) {
        partPath = copy.path() + QStringLiteral("/.") + copy.fileName() + u'.'
                   + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
        auto file = std::make_unique<QFile>(partPath);
        // Exclusive, so never through a symbolic link or into a file that was there.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            part = std::move(file);
    }
    if (!part)
        co_return makeError(Error::Kind::FileSystem, QStringLiteral("无法创建文件: ") + copyPath);
    const std::unique_ptr<SftpTransfer> transfer = remote->download(std::move(part));
    QCoro::Task<Result<qint64>> waiting = transfer->wait();
    const Result<qint64> moved = co_await std::move(waiting);
    if (!moved) {
        QFile::remove(partPath);
        co_return moved.error();
    }
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(copyPath).constData()) != 0) {
        QFile::remove(partPath);
        co_return makeError(Error::Kind::FileSystem, QStringLiteral("无法写入 ") + copyPath);
    }
    co_return Result<void>();
}

bool serverChanged(const WatchFiles &entry, const SftpAttributes &now)
{
    return (entry.remoteSize && now.size && *entry.remoteSize != *now.size)
           || (entry.remoteModified && now.modifyTime && *entry.remoteModified != *now.modifyTime);
}

CopyEvents &CopyEvents::instance()
{
    static CopyEvents events;
    return events;
}

} // namespace tavrix::EditCopies
