#pragma once

#include <QFile>
#include <QString>
#include <QTextBoundaryFinder>

// The length rule for the names the program gives files and folders on this computer.
// A Linux file system takes at most 255 bytes per name, counted in the encoding file
// names are written in (QFile::encodeName, UTF-8 here), so a name of 80 Chinese
// characters already uses 240 of them. Names of our own (hidden part files, unpack
// folders, numbered free names) are built around a name the user knows: that name is
// shortened, between two characters as a reader sees them, so the whole stays within the
// limit, and what we add (a random tag, a number, a suffix) is always kept whole.
namespace tavrix::LocalNames {

inline constexpr qsizetype MaxBytes = 255;

inline qsizetype bytesOf(const QString &name)
{
    return QFile::encodeName(name).size();
}

inline bool fits(const QString &name)
{
    return bytesOf(name) <= MaxBytes;
}

// The longest start of text of at most room bytes, cut at a grapheme boundary: never
// inside a character, nor between a letter and its accents. Empty when not even the
// first character fits.
inline QString cutToBytes(const QString &text, qsizetype room)
{
    if (bytesOf(text) <= room)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype used = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        used += bytesOf(text.mid(kept, end - kept));
        if (used > room)
            break;
        kept = end;
    }
    return text.left(kept);
}

// prefix + stem + suffix, the stem shortened as far as the limit needs; prefix and suffix
// stay whole.
inline QString fitted(const QString &prefix, const QString &stem, const QString &suffix)
{
    return prefix + cutToBytes(stem, MaxBytes - bytesOf(prefix) - bytesOf(suffix)) + suffix;
}

// A hidden working name beside a file the user knows by name: ".<name>.<tag><suffix>".
inline QString hiddenName(const QString &name, const QString &tag, const QString &suffix)
{
    return fitted(QStringLiteral("."), name, u'.' + tag + suffix);
}

// What the user reads when a name is longer than the limit.
inline QString tooLongText(const QString &name)
{
    return QStringLiteral("名称过长（%1 字节，本机文件系统最多 %2 字节）: ").arg(bytesOf(name)).arg(MaxBytes) + name;
}

} // namespace tavrix::LocalNames
