#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavrix {

// The host keys the user has accepted, one per address and port, in a text file of
// lines "[address]:port key-type base64-key". Reads and writes are serialised inside the
// process and every write replaces the file atomically, so connections that record keys
// at the same time do not lose each other's entries. Used on the I/O threads.
class SshKnownHosts {
public:
    struct Entry {
        QString keyType;
        QByteArray keyBase64;
    };

    explicit SshKnownHosts(QString path)
        : m_path(std::move(path))
    {
    }

    const QString &path() const { return m_path; }

    // The key recorded for address and port; nothing when none is.
    Result<std::optional<Entry>> lookup(const QString &address, quint16 port) const;
    // Records the key, replacing any other one for that address and port.
    Result<void> record(const QString &address, quint16 port, const Entry &entry) const;

    static QString hostPattern(const QString &address, quint16 port);

private:
    QString m_path;
};

} // namespace tavrix
