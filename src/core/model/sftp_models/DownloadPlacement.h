#pragma once

#include "core/model/sftp_models/SftpQuestions.h"
#include "platform/common/Result.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QFile;

// How a download takes its place in the download folder without replacing what the user
// has there unseen: the bytes go to a hidden file of ours made exclusively beside the
// target, the finished file or folder moves in only under a free name unless the user
// said to replace, and "keep both" finds the next free numbered name.
namespace tavrix::DownloadPlacement {

// A new hidden file beside the target, ".<name>.<random>.part": made exclusively, so it
// is never a file that was there (the user's own "<name>.part" included) nor a link.
Result<std::pair<QString, std::unique_ptr<QFile>>> newPartFile(const QString &folder, const QString &name);

// A new private folder (owner-only) in folder, ".<name>.<random>.unpack".
Result<QString> newPrivateFolder(const QString &folder, const QString &name);

// "name (n).ext": the number before the extension (the part from the last "." on, with a
// ".tar" before it; none for a name whose only "." comes first), or at the end of a folder name.
QString numberedName(const QString &name, int number, bool isFolder);

// What lies at the path, never following a link: nothing, or its size and time.
std::optional<SftpFileFacts> localFacts(const QString &path);
// Whether anything (a link too, even a broken one) has that path.
bool occupied(const QString &path);
// Whether the path is a real folder (not a link to one).
bool isRealFolder(const QString &path);

enum class Moved { Done, Occupied };
// Moves from into to only while nothing has that name; an error for anything else.
Result<Moved> moveIfFree(const QString &from, const QString &to);
// Moves a file over to, replacing what is there (a link is replaced, never followed).
Result<void> moveReplacing(const QString &from, const QString &to);
// Moves from into the folder as the first free "name (n)"; the path it got.
Result<QString> moveKeepingBoth(const QString &from, const QString &folder, const QString &name, bool isFolder);

} // namespace tavrix::DownloadPlacement
