#pragma once

#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <limits>
#include <memory>
#include <optional>

// Where the local copies of remote files being edited live, and the rules of their
// names. The copies may hold a server's secrets, so their folder is the user's own:
// owner-only, never reached through a symbolic link, and each remote folder of each host
// has a subfolder of its own so two remote files of one base name never share a copy.
namespace tavrix {
class SftpClient;
class SftpFile;
struct SftpAttributes;
class WatchFiles;
}

class QIODevice;

namespace tavrix::EditCopies {

// A remote file of this many bytes or more is not opened for editing.
inline constexpr quint64 SizeBound = 10240001;

// Whether a remote file of that size (none when the server gives none) may be edited.
bool fitsSizeBound(std::optional<quint64> size);

// "Tavrix_edit" in the temporary folder on Windows (the user's own there); elsewhere,
// where the temporary folder is shared by every user, in the user's cache folder.
QString editFolder();

// Makes the folder (its parents as needed) owner-only, or checks the one already there:
// it must be a real folder, not a symbolic link, owned by this user. A folder of ours
// that others could enter is closed to them. Fails, leaving everything as it is, when
// the folder is not ours.
Result<void> preparePrivateFolder(const QString &path);

// The subfolder name of one remote folder of one host: a short hash of both.
QString copyFolderName(const QString &hostId, const QString &remoteFolder);

// Whether a remote file of that name can have a copy here: an error saying why when its
// name is longer than the file system takes. Asked before anything is downloaded.
Result<void> copyNameFits(const QString &name);

// The backup beside a copy: its path, ".bak" and the local year, month, day, hour and
// minute without padding (2024-03-07 09:05 gives ".bak20243795"), then "-number" for a
// number above 0. The copy's name is shortened in it as far as the file system's limit needs.
QString backupPath(const QString &copyPath, const QDateTime &now, int number = 0);

// Restricts a file we wrote to its owner.
void makeOwnerOnly(const QString &path);

// Saves the copy's bytes beside it under a backup name of its own: backupPath, or with
// "-1", "-2", ... after it when that is taken, so no earlier backup is replaced.
Result<QString> saveAside(const QString &copyPath, const QDateTime &now);

// Downloads the open remote file into the copy: into a new owner-only file beside it,
// renamed over the copy only when complete. The SHA-256 of the bytes it got.
QCoro::Task<Result<QByteArray>> fetchInto(std::unique_ptr<SftpFile> remote, QString copyPath);

// Replaces the copy's bytes as a save does: into a new hidden file beside it, flushed to
// the disk and renamed over it, so a failed save leaves the copy whole; the copy keeps its
// mode (a new one is owner-only). It works for every name the file system takes, which
// QSaveFile does not: it needs seven bytes more beside a name it replaces.
Result<void> saveCopy(const QString &copyPath, const QByteArray &bytes);

// Whether the server's file (these attributes) differs from what the copy last matched,
// by size and time. The same size within the same second, or a time kept by the tool that
// changed the file, passes this: serverStillHas looks at the content.
bool serverChanged(const WatchFiles &entry, const SftpAttributes &now);

// Reads the server's file back, hashing as it streams, and tells whether it still holds
// the bytes of that SHA-256. A file that grows past the size bound does not.
QCoro::Task<Result<bool>> serverStillHas(std::shared_ptr<SftpClient> client, QString remotePath, QByteArray sha256);

// What passes through a hashing device: the SHA-256 of its bytes, set when it closes.
struct PassedBytes {
    QByteArray sha256;
    qint64 count = 0;
    // More than the device's cap was written: it refused the rest.
    bool overflowed = false;
};

// A device for a transfer that keeps the SHA-256 of every byte that passes: it reads from
// or writes to inner (writes go nowhere without one), refuses writes past cap, and fills
// passed when it closes. It owns inner, so both move to the transfer's thread together.
std::unique_ptr<QIODevice> hashingDevice(std::unique_ptr<QIODevice> inner, std::shared_ptr<PassedBytes> passed,
                                         qint64 cap = std::numeric_limits<qint64>::max());

// Tells whoever shows a copy that its file was replaced by the server's (an editor
// showing it loads it again).
class CopyEvents : public QObject {
    Q_OBJECT
public:
    static CopyEvents &instance();

Q_SIGNALS:
    void reloaded(const QString &copyPath);
};

} // namespace tavrix::EditCopies
