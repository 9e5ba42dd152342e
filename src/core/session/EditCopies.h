#pragma once

#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Where the local copies of remote files being edited live, and the rules of their
// names. The copies may hold a server's secrets, so their folder is the user's own:
// owner-only, never reached through a symbolic link, and each remote folder of each host
// has a subfolder of its own so two remote files of one base name never share a copy.
namespace tavrix {
class SftpFile;
struct SftpAttributes;
class WatchFiles;
}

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

// The backup beside a copy: its path, ".bak" and the local year, month, day, hour and
// minute without padding (2024-03-07 09:05 gives ".bak20243795").
QString backupPath(const QString &copyPath, const QDateTime &now);

// Restricts a file we wrote to its owner.
void makeOwnerOnly(const QString &path);

// Saves the copy's bytes beside it under a backup name of its own: backupPath, or with
// "-1", "-2", ... after it when that is taken, so no earlier backup is replaced.
Result<QString> saveAside(const QString &copyPath, const QDateTime &now);

// Downloads the open remote file into the copy: into a new owner-only file beside it,
// renamed over the copy only when complete.
QCoro::Task<Result<void>> fetchInto(std::unique_ptr<SftpFile> remote, QString copyPath);

// Whether the server's file (these attributes) differs from what the copy last matched.
bool serverChanged(const WatchFiles &entry, const SftpAttributes &now);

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
