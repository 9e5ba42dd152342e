#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrix {

// One remote file open for editing in a local copy. The entries of all tabs live in the
// terminal state's list, which owns them for the life of the program; the status bar
// lists them to open a copy again, and the watch loop writes a copy back when its
// modification time moves past lastModified.
class WatchFiles {
public:
    static constexpr int OpenWithDefaultProgram = 0;
    static constexpr int OpenInEditor = 1;

    // The remote path, with "/" separators: a wire text of the server's bytes
    // (codec::WireText), which the write-back addresses.
    QString remotePath;
    // The local copy.
    QString localPath;
    // 0 opened with the system's default program, 1 in the built-in editor.
    int openMode = OpenWithDefaultProgram;
    // The copy's modification time that the server already has.
    QDateTime lastModified;
    // The tab the file was opened from and that tab's host: the write-back goes over
    // that tab's connection of the moment, or another open tab of the host once it is closed.
    QString tabKey;
    QString hostId;
    // The server's file as the copy last matched it (downloaded or written back): before
    // a write-back the server must still have this, or the user is asked.
    std::optional<quint64> remoteSize;
    std::optional<quint32> remoteModified;
    // The SHA-256 of those bytes: a change of the same size within the same second, or
    // one whose tool kept the time, shows only in the content.
    QByteArray remoteSha256;
    // The copy's time when the user chose to decide later: asked again after a new save.
    QDateTime deferredAt;
    // A question about this copy is open; the loop leaves it alone meanwhile.
    bool asking = false;
    // The remote path as the user reads it (by the host's encoding), when that differs;
    // titles, questions and lines show it.
    QString shownPath;

    const QString &shown() const { return shownPath.isEmpty() ? remotePath : shownPath; }

    // Whether a save of the copy has not reached the server yet.
    bool holdsUnsentEdits(const QDateTime &copyModified) const { return copyModified > lastModified; }
};

} // namespace tavrix
