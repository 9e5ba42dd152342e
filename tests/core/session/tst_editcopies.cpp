/*
 * Checks how EditCopies names backups and local copy folders, which remote sizes it accepts and
 * how it prepares the folder that holds the copies. The naming and size tests call pure functions
 * with fixed inputs. The folder tests work on real files under a temporary directory that vanishes
 * with each test, and read the permission bits back from disk instead of relying on the returned
 * result alone.
 */
#include "core/session/EditCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;

namespace {

// Uses lstat, so a symbolic link reports its own mode and not that of the folder it leads to. A
// path that cannot be examined gives 0, which matches no mode expected here. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky.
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
        // The fields are joined without leading zeros: 2024, 3, 7, 9 and 5 become 20243795.
        QTest::newRow("no padding") << QDateTime(QDate(2024, 3, 7), QTime(9, 5)) << "/e/nginx.conf.bak20243795";
        QTest::newRow("two-digit fields") << QDateTime(QDate(2024, 12, 31), QTime(23, 59)) << "/e/nginx.conf.bak202412312359";
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << "/e/nginx.conf.bak2025110" "0";
    }
    void backupStamp()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, backup);
        QCOMPARE(EditCopies::backupPath(QStringLiteral("/e/nginx.conf"), now), backup);
    }

    void sizeBound_data()
    {
        // -1: the server gives no size.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("no size given") << qint64(-1) << true;
        QTest::newRow("empty") << qint64(0) << true;
        // The bound itself is refused, so 10240000 is the largest size that fits.
        QTest::newRow("one below the bound") << qint64(10240000) << true;
        QTest::newRow("the bound") << qint64(10240001) << false;
        // 2 to the power 40 has only zeros in its low 32 bits, so a size cut to 32 bits would
        // wrongly fit.
        QTest::newRow("far above") << (qint64(1) << 40) << false;
    }
    void sizeBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, fits);
        QCOMPARE(EditCopies::fitsSizeBound(size < 0 ? std::nullopt : std::optional<quint64>(quint64(size))), fits);
    }

    // A copy belongs to one remote folder of one host.
    void subfolderPerHostAndFolder()
    {
        const QString a = EditCopies::copyFolderName(QStringLiteral("h1"), QStringLiteral("/a"));
        QCOMPARE(EditCopies::copyFolderName(QStringLiteral("h1"), QStringLiteral("/a")), a);
        // The last pair joins to h1/a just as the first does, so plain concatenation of host and
        // folder would give both the same name.
        const QStringList others{EditCopies::copyFolderName(QStringLiteral("h1"), QStringLiteral("/b")),
                                 EditCopies::copyFolderName(QStringLiteral("h2"), QStringLiteral("/a")),
                                 // The two parts cannot slide into one another.
                                 EditCopies::copyFolderName(QStringLiteral("h1/"), QStringLiteral("a"))};
        for (const QString &other : others)
            QVERIFY(other != a);
        // The name has a fixed length and no slash, so it stays a single path component however
        // long or deep the remote folder is.
        QCOMPARE(a.size(), 16);
        QVERIFY(!a.contains(u'/'));
    }

    // Made owner-only whatever the umask; one of ours that others could enter is closed.
    void folderIsPrivate()
    {
        QTemporaryDir root;
        // With a umask of 0 the system removes no bits, so 0700 has to come from the code under
        // test. The umask belongs to the whole process and is put back before the first check that
        // could leave the function.
        const mode_t old = ::umask(0);
        const QString made = root.filePath(QStringLiteral("deep/Tavrix_edit"));
        const Result<void> first = EditCopies::preparePrivateFolder(made);
        ::umask(old);
        QVERIFY2(first.ok(), qPrintable(first.ok() ? QString() : first.error().message));
        QCOMPARE(editCopiesMode(made), mode_t(0700));

        // The second call meets an existing folder with mode 0755 and must tighten it.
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
        // Mode 0755 makes a change visible: a permission change that followed the link would turn
        // it into 0700.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        const QString place = root.filePath(QStringLiteral("Tavrix_edit"));
        if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, place));
        } else if (kind == QLatin1String("file")) {
            QFile file(place);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            if (::geteuid() != 0)
                QSKIP("Giving a folder to another owner needs root");
            QVERIFY(QDir().mkpath(place));
            QVERIFY(::chown(QFile::encodeName(place).constData(), 65534, 65534) == 0);
        }
        // For the link case the target is measured, since that is the folder a careless call would
        // alter.
        const mode_t before = editCopiesMode(kind == QLatin1String("link") ? target : place);
        const Result<void> prepared = EditCopies::preparePrivateFolder(place);
        QVERIFY(!prepared.ok());
        QVERIFY(prepared.error().message.contains(place));
        QCOMPARE(editCopiesMode(kind == QLatin1String("link") ? target : place), before);
        QVERIFY(QDir(target).isEmpty());
    }
};

QTEST_MAIN(TestEditCopies)
#include "tst_editcopies.moc"
