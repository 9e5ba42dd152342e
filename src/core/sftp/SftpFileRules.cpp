/*
 * Works out the type words, size and date texts and row order of a remote listing, and joins and
 * splits remote paths as plain text. sort orders rows through compare, which first ranks a pair by
 * class (special, hidden folder, folder, file, hidden file) and looks at names only within one
 * class. No function here contacts a server or keeps state, so call order does not matter.
 */
#include "SftpFileRules.h"

#include "platform/ssh/io/SftpTypes.h"

#include <algorithm>

namespace tavrix::SftpFileRules {

namespace {

struct TypeExtensions {
    const char *type;
    std::initializer_list<const char *> extensions;
};

// Extensions must be lower case and keep their dot, because getFileType lower-cases the name's
// extension and compares it whole; a row with ".PDF" would never match.
const TypeExtensions ExtensionTable[] = {
    {"word", {".doc", ".docx", ".odt"}},
    {"excel", {".xls", ".xlsx", ".ods"}},
    {"powerpoint", {".ppt", ".pptx", ".odp"}},
    {"pdf", {".pdf"}},
    {"text", {".txt", ".log", ".md"}},
    {"zip", {".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz"}},
    {"image", {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".svg", ".webp"}},
    {"video", {".mp4", ".mkv", ".avi", ".mov", ".flv", ".wmv", ".webm"}},
    {"audio", {".mp3", ".wav", ".flac", ".aac", ".ogg", ".m4a"}},
    {"code", {".js", ".dart", ".cpp", ".c", ".h", ".java", ".jar", ".py", ".sh", ".rb", ".php", ".html", ".css", ".xml", ".json", ".yaml", ".yml", ".sql"}},
    {"system", {".exe", ".bin", ".iso", ".dll", ".deb", ".rpm", ".apk"}},
};

bool isSpecial(const FileItem &item)
{
    return item.name == QLatin1String(".") || item.name == QLatin1String("..");
}

// Also true for "." and "..", so compare has to settle those two before it asks this.
bool isHidden(const FileItem &item)
{
    return item.name.startsWith(u'.');
}

int compareNames(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseSensitive);
}

QString oneDecimal(qint64 bytes, double unit, const char *suffix)
{
    return QString::number(double(bytes) / unit, 'f', 1) + u' ' + QLatin1String(suffix);
}

} // namespace

QString getFileType(const QString &name)
{
    const QStringView segment = QStringView(name).mid(name.lastIndexOf(u'/') + 1);
    // For "/srv/Notes.TXT" the segment is "Notes.TXT" and dot is 5, so ".txt" is looked up and
    // gives "text"; "a.tar.gz" is looked up as ".gz" only.
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("unknown");
    const QString extension = segment.mid(dot).toString().toLower();
    for (const TypeExtensions &row : ExtensionTable) {
        for (const char *known : row.extensions) {
            if (extension == QLatin1String(known))
                return QString::fromLatin1(row.type);
        }
    }
    return QStringLiteral("unknown");
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 Kb = 1024;
    constexpr qint64 Mb = Kb * 1024;
    constexpr qint64 Gb = Mb * 1024;
    if (bytes < Kb)
        return QString::number(bytes) + QStringLiteral(" B");
    // The unit is chosen from the exact byte count, before rounding: 1048575 bytes is still below
    // Mb and reads "1024.0 KB".
    if (bytes < Mb)
        return oneDecimal(bytes, double(Kb), "KB");
    if (bytes < Gb)
        return oneDecimal(bytes, double(Mb), "MB");
    return oneDecimal(bytes, double(Gb), "GB");
}

QString formatDate(const QDateTime &time)
{
    // Converted before the date is taken, since a time late in the UTC evening can already be the
    // next day locally.
    const QDate date = time.toLocalTime().date();
    return QString::number(date.year()) + u'-' + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) + u'-'
         + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

int compare(const FileItem &a, const FileItem &b)
{
    const bool aSpecial = isSpecial(a);
    const bool bSpecial = isSpecial(b);
    if (aSpecial && bSpecial)
        return compareNames(a.name, b.name);
    if (aSpecial != bSpecial)
        return aSpecial ? -1 : 1;

    const bool aFolder = a.isFolder();
    const bool bFolder = b.isFolder();
    const bool aHiddenFolder = aFolder && isHidden(a);
    const bool bHiddenFolder = bFolder && isHidden(b);
    if (aHiddenFolder && bHiddenFolder)
        return compareNames(QStringView(a.name).mid(1), QStringView(b.name).mid(1));
    // Past this point neither item is a hidden folder, so the folder checks below deal with plain
    // ones.
    if (aHiddenFolder != bHiddenFolder)
        return aHiddenFolder ? -1 : 1;

    if (aFolder && bFolder)
        return compareNames(a.name, b.name);
    if (aFolder != bFolder)
        return aFolder ? -1 : 1;

    // Both are files now: hidden ones go last.
    const bool aHidden = isHidden(a);
    const bool bHidden = isHidden(b);
    if (aHidden && bHidden)
        return compareNames(QStringView(a.name).mid(1), QStringView(b.name).mid(1));
    if (aHidden != bHidden)
        return aHidden ? 1 : -1;
    return compareNames(a.name, b.name);
}

void sort(QList<std::shared_ptr<FileItem>> &items)
{
    // compare returns 0 for two rows of one class and name, and the stable sort keeps those in the
    // order they came. The pointers are dereferenced unchecked, so the list must hold no null.
    std::stable_sort(items.begin(), items.end(),
                     [](const std::shared_ptr<FileItem> &a, const std::shared_ptr<FileItem> &b) {
                         return compare(*a, *b) < 0;
                     });
}

qsizetype childCount(const QList<SftpEntry> &entries)
{
    return std::count_if(entries.begin(), entries.end(), [](const SftpEntry &entry) {
        return entry.name != QLatin1String(".") && entry.name != QLatin1String("..");
    });
}

} // namespace tavrix::SftpFileRules

namespace tavrix::RemotePath {

QString join(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString parent(const QString &path)
{
    qsizetype end = path.size();
    // Stops at one character so that "/" survives. "/var/log//" shrinks to end 8, the last slash
    // before that is at 4, and the result is "/var".
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    const qsizetype slash = QStringView(path).left(end).lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString fromTyped(const QString &text)
{
    QString path = text;
    path.replace(u'\\', u'/');
    return path;
}

} // namespace tavrix::RemotePath
