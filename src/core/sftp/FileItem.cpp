/*
 * Turns an SFTP directory entry into the item a file list shows, and looks up an icon and colour
 * for its type. fromEntry sets the type word, and icon() and color() later search the TypeLooks
 * table for that word, so a new look needs only a new row there.
 */
#include "FileItem.h"

#include "SftpFileRules.h"
#include "platform/codec/WireText.h"
#include "platform/ssh/io/SftpTypes.h"

#include <limits>

namespace tavrix {

namespace {

// The type must be written in lower case, because lookOf lowers the word it searches for before
// comparing. The colour includes its alpha byte, so an opaque shade starts with 0xFF.
struct TypeLook {
    const char *type;
    FileIcon icon;
    QRgb color; // 0: none of its own
};

// Material shades: blue, blue accent, green, orange, red, purple, teal, amber, brown,
// cyan, grey.
constexpr TypeLook TypeLooks[] = {
    {"folder", FileIcon::Folder, 0xFF2196F3},
    {"word", FileIcon::TextDocument, 0xFF448AFF},
    {"excel", FileIcon::Grid, 0xFF4CAF50},
    {"powerpoint", FileIcon::SlideShow, 0xFFFF9800},
    {"pdf", FileIcon::PdfDocument, 0xFFF44336},
    {"image", FileIcon::Picture, 0xFF9C27B0},
    {"video", FileIcon::Film, 0xFF009688},
    {"audio", FileIcon::MusicNote, 0xFFFFC107},
    {"zip", FileIcon::ZippedFolder, 0xFF795548},
    {"code", FileIcon::CodeBrackets, 0xFF00BCD4},
    {"system", FileIcon::MemoryChip, 0xFF9E9E9E},
};

// The pointer leads into the constant table, so it stays valid and is not to be freed.
const TypeLook *lookOf(const QString &type)
{
    const QString word = type.toLower();
    for (const TypeLook &look : TypeLooks) {
        if (word == QLatin1String(look.type))
            return &look;
    }
    return nullptr;
}

} // namespace

FileIcon FileItem::icon() const
{
    const TypeLook *look = lookOf(type);
    // A type without a row, the empty one included, gets the plain file icon, while color() gives
    // no colour for it.
    return look ? look->icon : FileIcon::PlainFile;
}

std::optional<QColor> FileItem::color() const
{
    const TypeLook *look = lookOf(type);
    if (!look || look->color == 0)
        return std::nullopt;
    return QColor::fromRgba(look->color);
}

FileItem FileItem::fromEntry(const SftpEntry &entry, const QString &encodingName)
{
    FileItem item;
    // The name fields are filled first, because item.shown() is used below to find the type.
    item.name = entry.name;
    if (codec::WireText::holdsRawBytes(entry.name))
        item.shownName = codec::WireText::shown(entry.name, encodingName);
    const bool folder = entry.attributes.isDirectory();
    item.type = folder ? QStringLiteral("folder") : SftpFileRules::getFileType(item.shown());
    // A size past what a signed 64-bit count holds is shown as the largest one.
    const quint64 size = entry.attributes.size.value_or(0);
    // A plain cast of anything above 9223372036854775807 would turn negative. A missing size
    // becomes 0.
    item.size = size > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(size);
    // A missing time counts as 0 seconds, so the item shows the start of 1970 in local time.
    item.modified = QDateTime::fromSecsSinceEpoch(qint64(entry.attributes.modifyTime.value_or(0)), Qt::LocalTime);
    // Relies on "folder" being the first row of TypeLooks, so reordering the table would change
    // the colour of folders.
    if (folder)
        item.iconColor = QColor::fromRgba(TypeLooks[0].color);
    return item;
}

} // namespace tavrix
