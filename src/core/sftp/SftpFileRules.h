#pragma once

#include "core/sftp/FileItem.h"

#include <QList>
#include <QString>

#include <memory>

namespace tavrix {
struct SftpEntry;
}

// The listing rules of the SFTP panel: type words, size and date texts, the order of the
// rows, and how remote paths are formed. Pure functions; the transfers and the remote
// editing form their paths with the same RemotePath rules.
namespace tavrix::SftpFileRules {

// The type word of a name by its extension (from the last "." of the text after its
// last "/", dot included, lower-cased); a name without one, or whose only "." is its
// first character (".bashrc"), is "unknown".
QString getFileType(const QString &name);

// "1023 B", then one decimal: "1.0 KB", "1.5 MB", "1.0 GB" (the largest unit).
QString formatFileSize(qint64 bytes);

// The local date as year-MM-dd, the year without padding ("2024-03-07").
QString formatDate(const QDateTime &time);

// Negative when a lists before b: "." and "..", hidden folders, folders, files, hidden
// files; hidden ones compare without their leading dot; names by UTF-16 code units.
int compare(const FileItem &a, const FileItem &b);
void sort(QList<std::shared_ptr<FileItem>> &items);

// The entries of a folder's listing other than "." and "..", which a server need not list.
qsizetype childCount(const QList<SftpEntry> &entries);

} // namespace tavrix::SftpFileRules

// Remote paths of the SFTP panel. Names from a listing are joined literally: on the
// server "\" is an ordinary character of a name, so it is never read as a separator.
namespace tavrix::RemotePath {

// folder, "/" unless the folder is empty or already ends with "/", then name.
QString join(const QString &folder, const QString &name);
// The text before the last "/" once trailing ones are dropped; "/" when only the root
// is left; "." when there is no "/".
QString parent(const QString &path);
// A path the user typed into the path field: "\" taken as the separator, so that
// "C:\temp" reads C:/temp and "\etc" reads /etc.
QString fromTyped(const QString &text);

} // namespace tavrix::RemotePath
