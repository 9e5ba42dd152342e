#pragma once

#include "platform/common/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

namespace tavrix {

// Unpacks a .tar.gz file that came from a server into a local folder, streaming it from
// disk (never the whole archive in memory). Every entry is hostile: each segment of its
// name goes through the caller's file-name rule, an entry with ".." or an absolute name
// (or a segment the rule refuses, or outside the one top folder asked for) is skipped,
// and only plain files and folders are made: symbolic and hard links, FIFOs, sockets and
// device nodes are skipped and counted, as is a file whose local name an earlier file of
// another name has taken, which would otherwise be silently replaced. Modes keep only the permission bits (no set-uid,
// set-gid or sticky) under the umask. The bytes unpacked are capped; reaching the cap
// ends the unpacking with an error and leaves what was written for the caller to remove.
// Blocking: run it on a worker thread. The writer resolves names against the thread's
// working folder, so the call gives its thread a working folder of its own (Linux)
// before it moves into the output.
class TarGzExtractor {
public:
    // What an entry costs of the cap at least, and the unit its size is rounded up to:
    // an empty file or a folder takes a block of the disk all the same.
    static constexpr qint64 BlockBytes = 4096;

    struct Outcome {
        int entries = 0;
        // Entries left out because their name would leave the output folder, or the top
        // folder when one was asked for.
        QStringList skipped;
        // Entries left out because they are not a plain file or folder.
        QStringList notPlain;
        // Files left out because an earlier file of another name in the archive took the
        // same local name (two server names the rule makes one): the first one stays.
        QStringList clashed;
    };

    // One path segment of an entry as a local file name; nothing refuses the entry. The
    // segment is a wire text (codec::WireText) of the archive's bytes.
    using SegmentRule = std::function<std::optional<QString>(const QString &segment)>;

    struct Options {
        SegmentRule segmentRule;
        // When not empty, only this folder (the first segment after the rule) and what lies
        // in it are unpacked.
        QString topFolder;
        // The most the unpacked entries may take, counted in BlockBytes per entry at least.
        qint64 maxTotalBytes = std::numeric_limits<qint64>::max();
    };

    static Result<Outcome> extract(const QString &archivePath, const QString &outputFolder, const Options &options);
    static Result<Outcome> extract(const QString &archivePath, const QString &outputFolder,
                                   const SegmentRule &segmentRule)
    {
        return extract(archivePath, outputFolder, Options{segmentRule, {}, std::numeric_limits<qint64>::max()});
    }

    // The entry name as a relative path inside the output folder: "." and empty segments
    // dropped, every other segment through the rule; nothing when the entry must be
    // skipped, the empty text for the output folder itself.
    static std::optional<QString> safeRelativePath(const QString &entryName, const SegmentRule &segmentRule);

    // What an entry of that size counts against the cap.
    static qint64 costOf(qint64 size);
};

} // namespace tavrix
