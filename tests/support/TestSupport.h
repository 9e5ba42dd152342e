#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tavrix::test {

// Absolute path of a file under tests/ in the source tree (fixtures, peer configs).
QString sourcePath(const QString &relative);

// A point in time as the local clock shows it (stored records keep local times).
inline QDateTime localTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

// Lets the event loop run until a call queued now and a zero timer started now have both
// run, that many times over: whatever the loop held before (posted events, queued signals,
// zero timers, and what those queued in turn, up to that depth) has run by then. A check
// that nothing follows an event counts up to this marker instead of sleeping. False only
// when the loop did not get there within timeoutMs.
bool passLoopTurns(int turns = 3, int timeoutMs = 30000);

// Reproducible bytes of every value: the same size and seed give the same bytes.
QByteArray randomBytes(qsizetype size, quint32 seed);

// A tmpfs of a few pages of its own, so that a test can make writes really fail with
// "no space left" at the point it chooses: fill it, free some of it again. Mounting
// needs root, which the tests have; a test that cannot mount must fail, never skip:
//     SmallFilesystem fs(64 * 1024);
//     QVERIFY2(fs.mount(), qPrintable(fs.errorString()));
// Everything opened on it must be closed before the object goes, which unmounts it.
class SmallFilesystem {
public:
    explicit SmallFilesystem(qint64 sizeBytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool mount();
    // False (and errorString) when it was busy and had to be detached instead.
    bool unmount();
    bool isMounted() const { return m_mounted; }
    QString errorString() const { return m_error; }

    QString path() const;
    QString filePath(const QString &name) const;
    // The unit the device hands out space in: a file takes whole blocks.
    qint64 blockSize() const;
    qint64 freeBytes() const;

    // Writes a filler file until the device refuses more; true once it is full.
    bool fill();
    // Gives back that many bytes (whole blocks) of the filler.
    bool release(qint64 bytes);
    // Deletes the filler.
    bool releaseAll();

private:
    QString fillerPath() const { return filePath(QStringLiteral(".filler")); }

    qint64 m_size;
    std::optional<QTemporaryDir> m_parent;
    QString m_error;
    bool m_mounted = false;
};

} // namespace tavrix::test

// Data-driven tests pass an optional text (a password or none) through QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
