/*
 * Searches the raw bytes of the *.box files in a folder for UTF-8 texts that begin with a prefix,
 * decoding no frames, and stops once the limit is reached.
 */
#include "BoxFileScan.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace tavrix {

QStringList BoxFileScan::textsStartingWith(const QString &folder, const QByteArray &prefix, int limit)
{
    QStringList found;
    if (prefix.isEmpty() || limit <= 0)
        return found;
    const QStringList boxes = QDir(folder).entryList({QStringLiteral("*.box")}, QDir::Files);
    for (const QString &name : boxes) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        // A text value is the tag byte 4, a 4-byte little-endian length, then the bytes;
        // the prefix only counts where it starts such a value.
        for (qsizetype at = data.indexOf(prefix); at >= 0; at = data.indexOf(prefix, at + 1)) {
            // Five bytes must fit in front of a match, one for the tag and four for the length.
            if (at < 5 || data.at(at - 5) != 4)
                continue;
            const auto *len = reinterpret_cast<const uchar *>(data.constData() + at - 4);
            // With the bytes 4, 3, 0, 0, 0 just before a match at offset 5, the length is 3 and
            // the text is bytes 5 to 7.
            const qsizetype length = qsizetype(len[0]) | qsizetype(len[1]) << 8 | qsizetype(len[2]) << 16
                                   | qsizetype(len[3]) << 24;
            if (length < prefix.size() || at + length > data.size())
                continue;
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8(QByteArrayView(data.constData() + at, length));
            // Bytes that only look like a tagged text by chance are dropped here if they are not
            // valid UTF-8.
            if (utf8.hasError())
                continue;
            found.append(text);
            if (found.size() >= limit)
                return found;
        }
    }
    return found;
}

} // namespace tavrix
