/*
 * Keeps host keys in a text file that is read afresh on every call. Lookup and record take the
 * same process-wide mutex, split the content into lines and compare the first field with the
 * pattern from hostPattern(). Recording rebuilds the content in memory and puts it in place
 * through QSaveFile, so a failed write leaves the former file as it was. With an empty path both
 * succeed without touching the disk.
 */
#include "platform/ssh/io/SshKnownHosts.h"

#include "platform/common/OwnerOnly.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

namespace tavrix {

namespace {

// Shared by all SshKnownHosts objects, because two of them may name the same file; a mutex per
// object would not keep them apart.
QMutex &fileMutex()
{
    static QMutex mutex;
    return mutex;
}

struct Line {
    QByteArray host;
    QByteArray keyType;
    QByteArray key;
};

std::optional<Line> parseLine(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return std::nullopt;
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3)
        return std::nullopt;
    // Fields after the third, such as a trailing comment, are ignored.
    return Line{fields[0], fields[1], fields[2]};
}

Result<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    // A file that does not exist yet reads as empty: a lookup finds nothing and the first record
    // starts the file.
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("Cannot read the known hosts file: %1").arg(file.errorString()));
    return file.readAll();
}

} // namespace

QString SshKnownHosts::hostPattern(const QString &address, quint16 port)
{
    // Lower case makes the match independent of how the user typed the name: "Example.org" with
    // port 22 gives "[example.org]:22". The port is written even when it is the default.
    return QStringLiteral("[%1]:%2").arg(address.toLower()).arg(port);
}

Result<std::optional<SshKnownHosts::Entry>> SshKnownHosts::lookup(const QString &address,
                                                                  quint16 port) const
{
    if (m_path.isEmpty())
        return std::optional<Entry>();
    QMutexLocker lock(&fileMutex());
    auto content = readAll(m_path);
    if (!content)
        return content.error();
    const QByteArray host = hostPattern(address, port).toUtf8();
    for (const QByteArray &raw : content.value().split('\n')) {
        auto line = parseLine(raw);
        if (line && line->host == host)
            return std::optional<Entry>(Entry{QString::fromLatin1(line->keyType), line->key});
    }
    return std::optional<Entry>();
}

Result<void> SshKnownHosts::record(const QString &address, quint16 port, const Entry &entry) const
{
    if (m_path.isEmpty())
        return {};
    // Held from the read to the commit; otherwise two connections could start from the same
    // content and the later commit would drop the earlier one's key.
    QMutexLocker lock(&fileMutex());
    auto content = readAll(m_path);
    if (!content)
        return content.error();
    const QByteArray host = hostPattern(address, port).toUtf8();
    QByteArray out;
    for (const QByteArray &raw : content.value().split('\n')) {
        if (raw.trimmed().isEmpty())
            continue;
        auto line = parseLine(raw);
        // Drops every line for this host, duplicates included. Comments and lines that do not
        // parse are carried over.
        if (line && line->host == host)
            continue;
        out += raw + '\n';
    }
    out += host + ' ' + entry.keyType.toLatin1() + ' ' + entry.keyBase64 + '\n';

    if (!OwnerOnly::makeFolder(QFileInfo(m_path).absolutePath()))
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("Cannot create the folder of the known hosts file"));
    QSaveFile file(m_path);
    // Owner-only whatever the umask: the file tells which servers this user logs in to.
    if (!file.open(QIODevice::WriteOnly) || !OwnerOnly::narrow(file.handle()) || file.write(out) != out.size()
        || !file.commit())
        return makeError(Error::Kind::FileSystem,
                         QStringLiteral("Cannot write the known hosts file: %1").arg(file.errorString()));
    return {};
}

} // namespace tavrix
