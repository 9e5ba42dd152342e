#include "TarGzExtractor.h"

#include "platform/codec/WireText.h"

#include <QDebug>
#include <QHash>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace tavrix {

namespace {

struct TarGzReadCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct TarGzWriteCloser {
    void operator()(archive *a) const { archive_write_free(a); }
};

QString tarGzErrorText(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

// Where the process has no per-thread working folder, extractions take turns moving it.
std::mutex &tarGzFolderLock()
{
    static std::mutex lock;
    return lock;
}

// The calling thread's working folder, moved into the output folder for the extraction
// and back when it ends.
class TarGzWorkingFolder {
public:
    explicit TarGzWorkingFolder(const QString &folder)
    {
#ifdef __linux__
        // A thread of its own filesystem context: its chdir does not move the UI thread's.
        m_private = ::unshare(CLONE_FS) == 0;
#endif
        if (!m_private)
            m_guard = std::unique_lock(tarGzFolderLock());
        m_previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_entered = ::chdir(QFile::encodeName(folder).constData()) == 0;
    }
    ~TarGzWorkingFolder()
    {
        if (m_previous >= 0) {
            if (::fchdir(m_previous) != 0)
                qWarning() << "Cannot return to the previous working folder after unpacking";
            ::close(m_previous);
        }
    }
    bool entered() const { return m_entered; }

private:
    std::unique_lock<std::mutex> m_guard;
    int m_previous = -1;
    bool m_private = false;
    bool m_entered = false;
};

} // namespace

std::optional<QString> TarGzExtractor::safeRelativePath(const QString &entryName, const SegmentRule &segmentRule)
{
    if (entryName.startsWith(u'/'))
        return std::nullopt;
    QStringList out;
    for (const QString &segment : entryName.split(u'/')) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String(".."))
            return std::nullopt;
        const std::optional<QString> safe = segmentRule(segment);
        if (!safe || safe->isEmpty())
            return std::nullopt;
        out.append(*safe);
    }
    return out.join(u'/');
}

qint64 TarGzExtractor::costOf(qint64 size)
{
    const qint64 blocks = std::max<qint64>(1, (std::max<qint64>(size, 0) + BlockBytes - 1) / BlockBytes);
    return blocks > std::numeric_limits<qint64>::max() / BlockBytes ? std::numeric_limits<qint64>::max()
                                                                    : blocks * BlockBytes;
}

Result<TarGzExtractor::Outcome> TarGzExtractor::extract(const QString &archivePath, const QString &outputFolder,
                                                        const Options &options)
{
    const std::unique_ptr<archive, TarGzReadCloser> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // 64 KiB at a time from the file: the archive is streamed, never held whole.
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return makeError(Error::Kind::FileSystem, QStringLiteral("无法打开压缩包: ") + tarGzErrorText(reader.get()));

    const std::unique_ptr<archive, TarGzWriteCloser> writer(archive_write_disk_new());
    // No ARCHIVE_EXTRACT_PERM or OWNER: the umask applies and the entry's owner is not taken.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    archive_write_disk_set_standard_lookup(writer.get());

    const TarGzWorkingFolder folder(outputFolder);
    if (!folder.entered())
        return makeError(Error::Kind::FileSystem, QStringLiteral("无法进入输出目录: ") + outputFolder);

    Outcome outcome;
    qint64 used = 0;
    // The archive name each local file was made from.
    QHash<QString, QString> filesMade;
    archive_entry *entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN)
            return makeError(Error::Kind::Decode, QStringLiteral("压缩包已损坏: ") + tarGzErrorText(reader.get()));
        // The packing server's bytes, whatever its encoding: the rule decides what local
        // name each segment becomes.
        const char *rawName = archive_entry_pathname(entry);
        const QString name = codec::WireText::fromBytes(rawName ? QByteArrayView(rawName) : QByteArrayView());
        const std::optional<QString> path = safeRelativePath(name, options.segmentRule);
        // "./" names the output folder itself: there is nothing to make.
        if (path && path->isEmpty())
            continue;
        const bool inTop = options.topFolder.isEmpty()
                        || (path && path->section(u'/', 0, 0) == options.topFolder);
        if (!path || !inTop) {
            outcome.skipped.append(name);
            qWarning().noquote() << "Skipped an archive entry outside the download folder:" << name;
            continue;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
            outcome.notPlain.append(name);
            qWarning().noquote() << "Skipped an archive entry that is not a plain file or folder:" << name;
            continue;
        }
        if (type == AE_IFREG) {
            const auto made = filesMade.constFind(*path);
            if (made != filesMade.constEnd() && *made != name) {
                outcome.clashed.append(name);
                qWarning().noquote() << "Skipped an archive entry whose local name" << *path << "an earlier one took";
                continue;
            }
            filesMade.insert(*path, name);
        }
        const qint64 cost = costOf(archive_entry_size(entry));
        if (cost > options.maxTotalBytes - used)
            return makeError(Error::Kind::FileSystem,
                             QStringLiteral("解压后的内容超过了允许的大小 (%1 MB)，已停止解压")
                                 .arg(options.maxTotalBytes / (1024 * 1024)));
        used += cost;
        archive_entry_set_pathname(entry, QFile::encodeName(*path).constData());
        // Only the permission bits; a folder stays the owner's to enter and fill, so what
        // is unpacked can be moved and merged.
        mode_t perm = archive_entry_perm(entry) & 0777;
        if (type == AE_IFDIR)
            perm |= 0700;
        archive_entry_set_perm(entry, perm);
        const int written = archive_write_header(writer.get(), entry);
        if (written < ARCHIVE_WARN) {
            // The secure flags refuse an entry that would go through a link; the rest goes on.
            if (written == ARCHIVE_FAILED) {
                outcome.skipped.append(name);
                qWarning().noquote() << "Refused an archive entry" << name << ":" << tarGzErrorText(writer.get());
                continue;
            }
            return makeError(Error::Kind::FileSystem, QStringLiteral("解压失败: ") + tarGzErrorText(writer.get()));
        }
        if (archive_entry_size(entry) > 0) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    return makeError(Error::Kind::Decode,
                                     QStringLiteral("压缩包已损坏: ") + tarGzErrorText(reader.get()));
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return makeError(Error::Kind::FileSystem,
                                     QStringLiteral("解压失败: ") + tarGzErrorText(writer.get()));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return makeError(Error::Kind::FileSystem, QStringLiteral("解压失败: ") + tarGzErrorText(writer.get()));
        ++outcome.entries;
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return makeError(Error::Kind::FileSystem, QStringLiteral("解压失败: ") + tarGzErrorText(writer.get()));
    return outcome;
}

} // namespace tavrix
