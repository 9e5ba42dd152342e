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
// exactly as given (it may hold any character but "/"): a wire text of its bytes, which
// every request about the entry sends back. The records belong to their tab's listing and
// are replaced with it.
class FileItem {
public:
    QString name;
    // The name as the user reads it (codec::WireText::shown by the host's encoding); empty
    // when it is the name itself.
    QString shownName;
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
    // What a row and a dialog show (before safeLine), and what a local file made from the
    // entry is named after.
    const QString &shown() const { return shownName.isEmpty() ? name : shownName; }

    // A folder when the permissions' file-type bits are those of a directory; a file
    // otherwise, also when the server sends no permissions. A name that is not UTF-8 is
    // read by the host's encoding (the type word too).
    static FileItem fromEntry(const SftpEntry &entry, const QString &encodingName = QStringLiteral("utf-8"));
};

} // namespace tavrix
