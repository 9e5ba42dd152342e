#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix {

// The data folder, its boxes, logs and known hosts, and the key file are for their owner
// alone: folders 0700, files 0600, whatever the umask says. The umask can only narrow a
// mode given at creation, so these set the modes explicitly.
struct OwnerOnly {
    static constexpr mode_t FolderMode = 0700;
    static constexpr mode_t FileMode = 0600;

    // Makes the folder and its missing parents; every folder made here is the owner's
    // alone. An existing folder is left as it is.
    static bool makeFolder(const QString &folder)
    {
        if (QFileInfo(folder).isDir())
            return true;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent != folder && !makeFolder(parent))
            return false;
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), FolderMode) != 0)
            return errno == EEXIST && QFileInfo(folder).isDir();
        return ::chmod(name.constData(), FolderMode) == 0;
    }

    // Makes the folder when missing and narrows it to 0700 when it was made wider before.
    // A symbolic link is followed to its folder only for the check, never chmod'ed
    // through: the link's target may be somebody else's.
    static bool makePrivateFolder(const QString &folder)
    {
        if (!makeFolder(folder))
            return false;
        const QByteArray name = QFile::encodeName(folder);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0)
            return false;
        if (!S_ISDIR(st.st_mode))
            return QFileInfo(folder).isDir();
        if ((st.st_mode & 07777) == FolderMode)
            return true;
        return ::chmod(name.constData(), FolderMode) == 0;
    }

    // Narrows an open file to 0600.
    static bool narrow(int fd) { return fd >= 0 && ::fchmod(fd, FileMode) == 0; }

    // Narrows a regular file to 0600 when group or others have any right to it; links and
    // other kinds of files are left alone.
    static bool narrow(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        if ((st.st_mode & 077) == 0)
            return true;
        return ::chmod(name.constData(), st.st_mode & FileMode) == 0;
    }
};

} // namespace tavrix
