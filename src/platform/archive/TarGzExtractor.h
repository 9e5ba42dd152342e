#pragma once

#include "platform/common/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavrix {

// Unpacks a .tar.gz file that came from a server into a local folder, streaming it from
// disk (never the whole archive in memory). Every entry name is hostile: each of its
// segments goes through the caller's file-name rule, an entry with ".." or an absolute
// name (or a segment the rule refuses) is skipped, and libarchive's disk writer refuses to write through a symbolic link made
// by an earlier entry. Links are made as links, so a hard link of GNU tar (an empty
// entry naming the first copy) arrives with its content. Blocking: run it on a worker
// thread. The writer resolves names against the thread's working folder, so the call
// gives its thread a working folder of its own (Linux) before it moves into the output.
class TarGzExtractor {
public:
    struct Outcome {
        int entries = 0;
        // Entries left out because their name would leave the output folder.
        QStringList skipped;
    };

    // One path segment of an entry as a local file name; nothing refuses the entry.
    using SegmentRule = std::function<std::optional<QString>(const QString &segment)>;

    static Result<Outcome> extract(const QString &archivePath, const QString &outputFolder,
                                   const SegmentRule &segmentRule);

    // The entry name as a relative path inside the output folder: "." and empty segments
    // dropped, every other segment through the rule; nothing when the entry must be
    // skipped, the empty text for the output folder itself.
    static std::optional<QString> safeRelativePath(const QString &entryName, const SegmentRule &segmentRule);
};

} // namespace tavrix
