#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrix {

struct SftpEntry;

// The picture a row of the SFTP panel shows for a type word; the view paints it.
enum class FileIcon {
    Folder,
    TextDocument,
    Grid,
    SlideShow,
    PdfDocument,
    Picture,
    Film,
    MusicNote,
    ZippedFolder,
    CodeBrackets,
    MemoryChip,
    PlainFile,
};

// One entry of a remote folder as the SFTP panel lists it. The name is the server's, kept
// exactly as given (it may hold any character but "/"); the records belong to their tab's
// listing and are replaced with it.
class FileItem {
public:
    QString name;
    // "folder", or the word the file-type table gives for the name.
    QString type;
    // Bytes, from the entry's attributes; 0 when the server gives none.
    qint64 size = 0;
    // Local time of the entry's modification; the epoch when the server gives none.
    QDateTime modified;
    // Set for folders only; files take color().
    std::optional<QColor> iconColor;

    // By type word, lower-cased first; "text", "unknown" and any other word give the
    // plain file and no colour of their own (the theme's icon colour is shown).
    FileIcon icon() const;
    std::optional<QColor> color() const;
    // What a row shows: iconColor, else color(), else nothing (the theme decides).
    std::optional<QColor> shownColor() const { return iconColor ? iconColor : color(); }

    bool isFolder() const { return type == QLatin1String("folder"); }

    // A folder when the permissions' file-type bits are those of a directory; a file
    // otherwise, also when the server sends no permissions.
    static FileItem fromEntry(const SftpEntry &entry);
};

} // namespace tavrix
