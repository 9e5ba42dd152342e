#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

namespace tavrix {

// File attributes as SFTP version 3 carries them; every field is optional on the wire.
struct SftpAttributes {
    std::optional<quint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<quint32> permissions; // includes the file-type bits (0xF000)
    std::optional<quint32> accessTime;  // seconds since 1970-01-01 UTC
    std::optional<quint32> modifyTime;

    bool isDirectory() const { return permissions && (*permissions & 0xF000u) == 0x4000u; }
};

struct SftpEntry {
    // The server's bytes as a wire text (codec::WireText): pass it back as it is, and
    // show it through WireText::shown.
    QString name;
    QString longName; // the server's "ls -l" style line
    SftpAttributes attributes;
};

// Open flags of SFTP version 3 (SSH_FXF_*), with their wire values.
enum class SftpOpenFlag : quint32 {
    Read = 0x01,
    Write = 0x02,
    Append = 0x04,
    Create = 0x08,
    Truncate = 0x10,
    Exclusive = 0x20,
};
Q_DECLARE_FLAGS(SftpOpenFlags, SftpOpenFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(SftpOpenFlags)

} // namespace tavrix
