#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavrix::zmodem {

// What a ZFILE frame says about a file: the subpacket holds the pathname, a NUL, then
// length (decimal), modification time (octal seconds since 1970), mode (octal), serial
// number (octal), files remaining and bytes remaining (decimal), separated by spaces;
// every field after the pathname may be missing.
struct FileInfo {
    QString pathname; // as the sender wrote it, UTF-8
    std::optional<qint64> length;
    std::optional<qint64> modificationTime;
    QString mode; // octal text, empty when absent
    std::optional<qint64> filesRemaining;
    std::optional<qint64> bytesRemaining;

    static FileInfo parse(QByteArrayView subpacket);
    QByteArray serialize() const;
};

} // namespace tavrix::zmodem
