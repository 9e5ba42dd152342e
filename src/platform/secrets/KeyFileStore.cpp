#include "KeyFileStore.h"

#include "platform/common/OwnerOnly.h"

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

KeyFileStore::KeyFileStore(QString path)
    : m_path(std::move(path))
{
}

QString KeyFileStore::defaultPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Tavrix/master.key");
}

Result<std::optional<QByteArray>> KeyFileStore::readKey()
{
    m_refused = false;
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return fileError(QStringLiteral("Could not read the master key file"), m_path);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("Could not read the master key file %1: %2").arg(m_path, file.errorString()));
    }
    // The key opens every stored secret: a file somebody else could have read or put
    // there is not trusted with it. Checked on the open file, so it is the file read.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fileError(QStringLiteral("Could not read the master key file"), m_path);
    if (st.st_uid != ::geteuid()) {
        m_refused = true;
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("The master key file %1 belongs to another user and is refused. Remove it, or "
                                        "give it to yourself: chown $(id -u) '%1' && chmod 600 '%1'")
                             .arg(m_path));
    }
    if ((st.st_mode & 077) != 0) {
        m_refused = true;
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("The master key file %1 can be read by other users (mode %2) and is refused. "
                                        "Make it private: chmod 600 '%1'")
                             .arg(m_path)
                             .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    return std::optional<QByteArray>(file.readAll());
}

Result<void> KeyFileStore::writeKey(const QByteArray &key) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!OwnerOnly::makeFolder(folder))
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
