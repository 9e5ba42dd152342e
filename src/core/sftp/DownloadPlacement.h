#pragma once

#include "core/sftp/SftpQuestions.h"
#include "platform/common/Result.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QFile;

// How a download takes its place in the download folder without replacing what the user
// has there unseen: the bytes go to a hidden file of ours made exclusively beside the
// target, the finished file or folder moves in only under a free name unless the user
// said to replace, and "keep both" finds the next free numbered name. Every name made
// here keeps within the file system's limit (LocalNames).
namespace tavrix::DownloadPlacement {

// Where a file or folder of that outside name goes in folder: the folder joined with its
// safe form (safeChildPath). An error that says why when the name cannot be a local name:
// refused by the rule, or longer than the file system takes.
Result<QString> finalPath(const QString &folder, const QString &name);

// A new hidden file beside the target, ".<name>.<random>.part" (the name shortened when
// the whole would pass the limit): made exclusively, so it is never a file that was there
// (the user's own "<name>.part" included) nor a link. Owner-only when asked, else as the
// umask lets a new file be. A failure other than a taken name ends the tries at once and
// says why.
Result<std::pair<QString, std::unique_ptr<QFile>>> newPartFile(const QString &folder, const QString &name,
                                                               bool ownerOnly = false);

// A new private folder (owner-only) in folder, ".<name>.<random>.unpack", the name
// shortened like a part file's.
Result<QString> newPrivateFolder(const QString &folder, const QString &name);

// "name (n).ext": the number before the extension (the part from the last "." on, with a
// ".tar" before it; none for a name whose only "." comes first), or at the end of a folder
// name. When the whole would pass the limit, the part before the number is shortened; an
// extension too long to leave room for any of it is not kept apart.
QString numberedName(const QString &name, int number, bool isFolder);

// What makes the file at a path the one the user was shown: an answer given about it
// holds only while these are unchanged.
struct LocalIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const LocalIdentity &, const LocalIdentity &) = default;
};

// What lies at a path, never following a link: what the user is shown of it, and what
// identifies it.
struct LocalFile {
    SftpFileFacts facts;
    LocalIdentity identity;
};
std::optional<LocalFile> localFile(const QString &path);

// What lies at the path, never following a link: nothing, or its size and time.
std::optional<SftpFileFacts> localFacts(const QString &path);
// Whether anything (a link too, even a broken one) has that path.
bool occupied(const QString &path);
// Whether the path is a real folder (not a link to one).
bool isRealFolder(const QString &path);

enum class Moved { Done,
                   Occupied };
// Moves from into to only while nothing has that name; an error for anything else.
Result<Moved> moveIfFree(const QString &from, const QString &to);
// Moves a file over to, replacing what is there (a link is replaced, never followed).
Result<void> moveReplacing(const QString &from, const QString &to);
// Moves from into the folder as the first free "name (n)"; the path it got.
Result<QString> moveKeepingBoth(const QString &from, const QString &folder, const QString &name, bool isFolder);

} // namespace tavrix::DownloadPlacement
