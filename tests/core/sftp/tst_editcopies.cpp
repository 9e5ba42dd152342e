/*
 * Exercises the helpers behind local edit copies one by one: backup paths, the limit on a copy's
 * name, the device that hashes bytes on their way through, the size bound, the folder name per
 * host and the preparation of the private folder. A slot ending in _data fills the table for the
 * slot of the same name, which then runs once per row. Long names are measured in bytes, not
 * characters, hence the Chinese and ASCII rows. The folder tests work on real directories under a
 * temporary root and read the modes back from the file system.
 */
#include "core/sftp/EditCopies.h"
#include "support/NamesOfBytes.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits, which lets the result be compared with a plain 0700. A path that cannot be read
// gives 0, the same as a folder with no permissions at all.
mode_t editCopiesMode(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

// The names and the folder of the local copies of remote files being edited.
class TestEditCopies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupStamp_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("backup");
        // The stamp is year, month, day, hour and minute joined without leading zeros: 2024, 3, 7,
        // 9, 5 gives 20243795.
        QTest::newRow("no padding") << QDateTime(QDate(2024, 3, 7), QTime(9, 5)) << "/e/nginx.conf.bak20243795";
        QTest::newRow("two-digit fields") << QDateTime(QDate(2024, 12, 31), QTime(23, 59)) << "/e/nginx.conf.bak202412312359";
        // Hour and minute 0 still add one digit apiece, so 2025, 1, 1, 0, 0 gives 20251100; the
        // two adjacent literals join into that one string.
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << "/e/nginx.conf.bak2025110"
                                                                                  "0";
    }
    void backupStamp()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, backup);
        QCOMPARE(EditCopies::backupPath(QStringLiteral("/e/nginx.conf"), now), backup);
    }

    // Near the limit the copy's name is shortened in its backup's, the stamp and the
    // number kept whole; a shorter name is kept whole.
    void backupOfLongName_data()
    {
        QTest::addColumn<QString>("name");
        // The lengths straddle the limit. The stamp takes 16 bytes, so 236 + 16 = 252 fits while
        // 240 + 16 = 256 does not; with "-999" it takes 20, and then 236 is too long as well but
        // 230 still fits.
        for (const int bytes : {230, 236, 240, 254, 255}) {
            QTest::addRow("%d bytes, Chinese", bytes) << nameOfBytes(bytes, true);
            QTest::addRow("%d bytes, ASCII", bytes) << nameOfBytes(bytes, false);
        }
    }
    void backupOfLongName()
    {
        QFETCH(QString, name);
        const QDateTime now(QDate(2024, 12, 31), QTime(23, 59));
        // Number 0 means no number in the name; 1 and 999 append "-1" and "-999" after the stamp.
        for (const int number : {0, 1, 999}) {
            const QString backup = EditCopies::backupPath(QStringLiteral("/e/") + name, now, number);
            QVERIFY(backup.startsWith(QStringLiteral("/e/")));
            const QString backupName = backup.mid(3);
            const QString stamp = QStringLiteral(".bak202412312359") + (number ? u'-' + QString::number(number) : QString());
            QVERIFY2(bytesOfName(backupName) <= 255, qPrintable(QString::number(bytesOfName(backupName))));
            QVERIFY2(backupName.endsWith(stamp), qPrintable(backupName));
            const QString kept = backupName.chopped(stamp.size());
            QVERIFY(!kept.isEmpty());
            QVERIFY(name.startsWith(kept));
            // Without this check, a version that shortened every name would pass, since a
            // shortened name is also a start of the full one.
            if (bytesOfName(name + stamp) <= 255)
                QCOMPARE(kept, name);
        }
        // The copy itself may use the full 255 bytes, even where its backup's name has to be
        // shortened.
        QVERIFY(EditCopies::copyNameFits(name).ok());
    }

    void copyNameTooLong()
    {
        const QString name = nameOfBytes(256, true);
        const Result<void> fits = EditCopies::copyNameFits(name);
        QVERIFY(!fits.ok());
        QVERIFY2(fits.error().message.contains(QStringLiteral("名称过长（256 字节")), qPrintable(fits.error().message));
        QVERIFY(fits.error().message.contains(name));
    }

    // What a hashing device passes on is what it hashed; past its cap it refuses.
    void hashingDevice()
    {
        const QByteArray bytes = QByteArray("copy of a remote file\n").repeated(1000);
        const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);

        auto into = std::make_unique<QBuffer>();
        // Ownership of the buffer moves into the device on the way in, so this plain pointer is
        // the way back to the written bytes. It is used while sink is still alive.
        QBuffer *written = into.get();
        auto passedIn = std::make_shared<EditCopies::PassedBytes>();
        std::unique_ptr<QIODevice> sink = EditCopies::hashingDevice(std::move(into), passedIn);
        QVERIFY(sink->open(QIODevice::WriteOnly));
        // 22 bytes repeated 1000 times make 22000, written as 22 chunks of 1000, so the digest has
        // to build up across writes. The min allows for a shorter last chunk should the test data
        // change.
        for (qsizetype at = 0; at < bytes.size(); at += 1000)
            QCOMPARE(sink->write(bytes.mid(at, 1000)), qint64(std::min<qsizetype>(1000, bytes.size() - at)));
        sink->close();
        QCOMPARE(written->data(), bytes);
        // Digest and count are read from the shared PassedBytes after the device is closed, once
        // no more bytes can arrive.
        QCOMPARE(passedIn->sha256, expected);
        QCOMPARE(passedIn->count, qint64(bytes.size()));

        auto from = std::make_unique<QBuffer>();
        from->setData(bytes);
        auto passedOut = std::make_shared<EditCopies::PassedBytes>();
        std::unique_ptr<QIODevice> source = EditCopies::hashingDevice(std::move(from), passedOut);
        QVERIFY(source->open(QIODevice::ReadOnly));
        QCOMPARE(source->size(), qint64(bytes.size()));
        QByteArray read;
        // 777 does not divide 22000, so the reading cannot end on a full chunk; the last piece
        // must be hashed and returned too.
        while (!source->atEnd())
            read += source->read(777);
        source->close();
        QCOMPARE(read, bytes);
        QCOMPARE(passedOut->sha256, expected);

        auto passedCapped = std::make_shared<EditCopies::PassedBytes>();
        // With no inner device the bytes have nowhere to go and are just counted and checked
        // against the cap of 10.
        std::unique_ptr<QIODevice> capped = EditCopies::hashingDevice(nullptr, passedCapped, 10);
        QVERIFY(capped->open(QIODevice::WriteOnly));
        // Exactly 10 bytes are still accepted. The next one fails with -1, sets overflowed and
        // leaves the count at 10, so refused bytes are not counted.
        QCOMPARE(capped->write("0123456789"), qint64(10));
        QCOMPARE(capped->write("x"), qint64(-1));
        capped->close();
        QVERIFY(passedCapped->overflowed);
        QCOMPARE(passedCapped->count, qint64(10));
    }

    void sizeBound_data()
    {
        // -1: the server gives no size.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("no size given") << qint64(-1) << true;
        QTest::newRow("empty") << qint64(0) << true;
        QTest::newRow("one below the bound") << qint64(10240000) << true;
        // The bound is exclusive: 10240000 is the largest size that fits.
        QTest::newRow("the bound") << qint64(10240001) << false;
        QTest::newRow("far above") << (qint64(1) << 40) << false;
    }
    void sizeBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, fits);
        // The negative marker must become an empty optional before the cast; as a quint64, -1
        // would be the largest possible size and be refused.
        QCOMPARE(EditCopies::fitsSizeBound(size < 0 ? std::nullopt : std::optional<quint64>(quint64(size))), fits);
    }

    // A copy belongs to one remote folder of one host.
    void subfolderPerHostAndFolder()
    {
        const QString a = EditCopies::copyFolderName(QStringLiteral("h1"), QStringLiteral("/a"));
        QCOMPARE(EditCopies::copyFolderName(QStringLiteral("h1"), QStringLiteral("/a")), a);
        // In the last of these, "h1/" with "a" joins to the same text as "h1" with "/a", so plain
        // concatenation of host and folder would give two places one name.
        const QStringList others{EditCopies::copyFolderName(QStringLiteral("h1"), QStringLiteral("/b")),
                                 EditCopies::copyFolderName(QStringLiteral("h2"), QStringLiteral("/a")),
                                 // The two parts cannot slide into one another.
                                 EditCopies::copyFolderName(QStringLiteral("h1/"), QStringLiteral("a"))};
        for (const QString &other : others)
            QVERIFY(other != a);
        // A fixed 16 characters without a slash keep the name a single path component, however
        // long or deep the remote folder is.
        QCOMPARE(a.size(), 16);
        QVERIFY(!a.contains(u'/'));
    }

    // Made owner-only whatever the umask; one of ours that others could enter is closed.
    void folderIsPrivate()
    {
        QTemporaryDir root;
        // The umask belongs to the whole process. At 0 it masks nothing, so the 0700 checked below
        // must come from the code under test. It is put back before the first check, because a
        // failing QVERIFY returns from the function at once.
        const mode_t old = ::umask(0);
        // The parent "deep" does not exist yet, so the call has to create the missing levels too.
        const QString made = root.filePath(QStringLiteral("deep/Tavrix_edit"));
        const Result<void> first = EditCopies::preparePrivateFolder(made);
        ::umask(old);
        QVERIFY2(first.ok(), qPrintable(first.ok() ? QString() : first.error().message));
        QCOMPARE(editCopiesMode(made), mode_t(0700));

        // Loosened by hand, to see that a second call tightens an existing folder instead of
        // accepting it as found.
        QVERIFY(::chmod(QFile::encodeName(made).constData(), 0755) == 0);
        QVERIFY(EditCopies::preparePrivateFolder(made).ok());
        QCOMPARE(editCopiesMode(made), mode_t(0700));
    }

    // Something else in the folder's place makes it unusable and is left as it is.
    void foreignFolderRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link to a folder") << "link";
        QTest::newRow("a file") << "file";
        QTest::newRow("folder of another owner") << "owner";
    }
    void foreignFolderRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString target = root.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(target));
        // Open to others, so that a wrongful tightening through the link would show as a changed
        // mode.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        const QString place = root.filePath(QStringLiteral("Tavrix_edit"));
        if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, place));
        } else if (kind == QLatin1String("file")) {
            QFile file(place);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // Changing a folder's owner is a privileged operation, so this row is skipped for
            // ordinary users.
            if (::geteuid() != 0)
                QSKIP("Giving a folder to another owner needs root");
            QVERIFY(QDir().mkpath(place));
            QVERIFY(::chown(QFile::encodeName(place).constData(), 65534, 65534) == 0);
        }
        // For the link, the mode to watch is the target's: lstat on the place itself would
        // describe the link and miss a chmod that followed it.
        const mode_t before = editCopiesMode(kind == QLatin1String("link") ? target : place);
        const Result<void> prepared = EditCopies::preparePrivateFolder(place);
        QVERIFY(!prepared.ok());
        QVERIFY(prepared.error().message.contains(place));
        QCOMPARE(editCopiesMode(kind == QLatin1String("link") ? target : place), before);
        // Nothing may have been created through the link either.
        QVERIFY(QDir(target).isEmpty());
    }
};

QTEST_MAIN(TestEditCopies)
#include "tst_editcopies.moc"
