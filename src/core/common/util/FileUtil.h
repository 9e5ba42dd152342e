#pragma once

#include "platform/common/Result.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// File names and file operations of the SFTP panel, the editor's local copies and the
// downloads.
namespace tavrix {

// The path normalised (either separator, "." and ".." resolved) with characters Windows
// does not allow in a file name (< > : " / \ | ? * and U+0000-U+001F) replaced in its last
// segment, each run by one "_". A path ending in a separator is only normalised. Folder
// and segment are joined by the platform's separator. Not a guard for names that come
// from outside: ".." in them is resolved, not refused; use safeChildPath for those.
QString sanitizeWindowsFileName(const QString &path);

// A name that a server gave (a remote directory entry, an offered file, a download) as one
// file name: separators and the characters of sanitizeWindowsFileName replaced by "_";
// nothing for an empty name, "." and "..". On Windows, trailing dots and spaces go and
// device names (CON, NUL, COM1, ...) get a "_" so the name stays an ordinary file.
std::optional<QString> safeFileName(const QString &name);

// Where a file of that outside name goes inside folder: the folder joined with
// safeFileName(name), which always lies directly inside it. Nothing when the name is
// refused or the folder is empty.
std::optional<QString> safeChildPath(const QString &folder, const QString &name);

// Copies source over target (an existing target is replaced only once the copy is
// complete) on the thread pool. The outcome is only printed: the caller need not wait.
QCoro::Task<> copyFile(QString source, QString target);

// Makes the folder with every missing parent. Fails when it cannot be made.
QCoro::Task<Result<void>> ensureDirectoryExists(QString path);

} // namespace tavrix
