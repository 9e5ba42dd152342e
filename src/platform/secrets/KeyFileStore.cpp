#include "KeyFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::secrets {

namespace {

Error fileError(const QString &what, const QString &path)
{
    return makeError(Error::Kind::FileSystem,
                     QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

// Makes the folder and its missing parents; the folders made here are for the owner only.
bool makeOwnerFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makeOwnerFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

KeyFileStore::KeyFileStore(QString path) : m_path(std::move(path)) {}

QString KeyFileStore::defaultPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Tavrix/master.key");
}

Result<std::optional<QByteArray>> KeyFileStore::readKey() const
{
    QFile file(m_path);
    if (!file.exists())
        return std::optional<QByteArray>();
    if (!file.open(QIODevice::ReadOnly))
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("Could not read the master key file %1: %2").arg(m_path, file.errorString()));
    return std::optional<QByteArray>(file.readAll());
}

Result<void> KeyFileStore::writeKey(const QByteArray &key) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makeOwnerFolder(folder))
        return fileError(QStringLiteral("Could not create the folder"), folder);

    const QString temp = m_path + QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData()); // a leftover of an interrupted write
    // Created owner-only from the start: the key is never readable by others, not even
    // for a moment.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileError(QStringLiteral("Could not create the master key file"), temp);
    bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) {
        Error e = fileError(QStringLiteral("Could not write the master key file"), temp);
        ::unlink(tempName.constData());
        return e;
    }
    if (::rename(tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        Error e = fileError(QStringLiteral("Could not put the master key file in place"), m_path);
        ::unlink(tempName.constData());
        return e;
    }
    return {};
}

QCoro::Task<Result<std::optional<QByteArray>>> KeyFileStore::load()
{
    co_return readKey();
}

QCoro::Task<Result<void>> KeyFileStore::save(QByteArray key)
{
    co_return writeKey(key);
}

QString KeyFileStore::describe() const
{
    return QStringLiteral("the owner-only file %1").arg(m_path);
}

} // namespace tavrix::secrets
