#include "core/sftp/DownloadPlacement.h"
#include "platform/common/LocalNames.h"
#include "support/NamesOfBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Sets or clears the immutable flag of a folder: even root cannot make a file in it then.
bool setImmutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

QStringList placementNamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// Where downloads and edit copies put their bytes, and the names they give them: within
// the file system's 255 bytes a name, the random tag and the suffix of a working name
// always whole, the shown name shortened only where it must be.
class TestDownloadPlacement : public QObject {
    Q_OBJECT

    void lengthRows()
    {
        QTest::addColumn<QString>("name");
        for (const int bytes : {230, 236, 240, 254, 255}) {
            QTest::addRow("%d bytes, Chinese", bytes) << nameOfBytes(bytes, true);
            QTest::addRow("%d bytes, ASCII", bytes) << nameOfBytes(bytes, false);
        }
    }

private Q_SLOTS:
    // The cut falls between characters as a reader sees them.
    void cutToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("kept");
        QTest::newRow("fits") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
        QTest::newRow("ASCII") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd");
        QTest::newRow("not inside a Chinese character") << QStringLiteral("中文字") << 8 << QStringLiteral("中文");
        QTest::newRow("not inside a surrogate pair") << QStringLiteral("a\U0001F600b") << 4 << QStringLiteral("a");
        QTest::newRow("accent stays with its letter") << QStringLiteral("ae\u0301x") << 2 << QStringLiteral("a");
        QTest::newRow("letter and accent whole") << QStringLiteral("ae\u0301x") << 4 << QStringLiteral("ae\u0301");
        QTest::newRow("nothing fits") << QStringLiteral("中") << 2 << QString();
    }
    void cutToBytes()
    {
        QFETCH(QString, text);
        QFETCH(int, room);
        QFETCH(QString, kept);
        QCOMPARE(LocalNames::cutToBytes(text, room), kept);
    }

    // A hidden part file and an unpack folder beside a name of any length the file system
    // takes: made, at most 255 bytes, the shown name's start, the tag and the suffix whole.
    void workingNames_data() { lengthRows(); }
    void workingNames()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The file system takes the name itself.
        QFile own(folder.filePath(name));
        QVERIFY2(own.open(QIODevice::WriteOnly), qPrintable(own.errorString()));
        own.close();
        const Result<QString> final = DownloadPlacement::finalPath(folder.path(), name);
        QVERIFY2(final.ok(), qPrintable(final.ok() ? QString() : final.error().message));
        QCOMPARE(final.value(), folder.filePath(name));

        const QRegularExpression shape(QStringLiteral("^\\.(.*)\\.([0-9a-z]+)\\.(part|unpack)$"));
        Result<std::pair<QString, std::unique_ptr<QFile>>> part = DownloadPlacement::newPartFile(folder.path(), name);
        QVERIFY2(part.ok(), qPrintable(part.ok() ? QString() : part.error().message));
        QCOMPARE(part->second->write("bytes"), qint64(5));
        part->second->close();
        const Result<QString> unpack = DownloadPlacement::newPrivateFolder(folder.path(), name);
        QVERIFY2(unpack.ok(), qPrintable(unpack.ok() ? QString() : unpack.error().message));
        for (const QString &path : {part->first, unpack.value()}) {
            const QString made = QFileInfo(path).fileName();
            QVERIFY2(bytesOfName(made) <= 255, qPrintable(QString::number(bytesOfName(made))));
            const QRegularExpressionMatch match = shape.match(made);
            QVERIFY2(match.hasMatch(), qPrintable(made));
            QVERIFY(!match.captured(1).isEmpty());
            QVERIFY(name.startsWith(match.captured(1)));
            QVERIFY(match.captured(2).size() >= 8);
            // Shortened only when the whole would not fit.
            if (bytesOfName(name) + 2 + match.captured(2).size() + match.captured(3).size() + 1 <= 255)
                QCOMPARE(match.captured(1), name);
            QCOMPARE(QString::fromUtf8(QFile::encodeName(made)), made);
        }
        QCOMPARE(QFileInfo(part->first).size(), qint64(5));
        QVERIFY(QFileInfo(unpack.value()).isDir());
        QCOMPARE(placementNamesIn(folder.path()).size(), 3);
    }

    // A name the server may have but this file system cannot hold is refused, saying why.
    void tooLongRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("256 bytes, Chinese") << nameOfBytes(256, true);
        QTest::newRow("256 bytes, ASCII") << nameOfBytes(256, false);
        QTest::newRow("300 bytes, no extension") << nameOfBytes(300, true, QString());
    }
    void tooLongRefused()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        const Result<QString> final = DownloadPlacement::finalPath(folder.path(), name);
        QVERIFY(!final.ok());
        const QString why = final.error().message;
        QVERIFY2(why.contains(QStringLiteral("名称过长")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("%1 字节").arg(bytesOfName(name))), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("255")), qPrintable(why));
        QVERIFY(why.contains(name));
        QVERIFY(placementNamesIn(folder.path()).isEmpty());
    }

    // "name (n).ext" as people number copies; the rules for ".tar.gz" and for names that
    // begin with their only dot matter.
    void numberedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("extension") << "notes.txt" << 1 << false << "notes (1).txt";
        QTest::newRow("two digits") << "notes.txt" << 12 << false << "notes (12).txt";
        QTest::newRow("no extension") << "Makefile" << 1 << false << "Makefile (1)";
        QTest::newRow("tar.gz kept together") << "backup.tar.gz" << 1 << false << "backup (1).tar.gz";
        QTest::newRow("tar.gz in capitals") << "BACKUP.TAR.GZ" << 2 << false << "BACKUP (2).TAR.GZ";
        QTest::newRow("tar.xz") << "x.tar.xz" << 1 << false << "x (1).tar.xz";
        QTest::newRow("tar alone") << "a.tar" << 1 << false << "a (1).tar";
        QTest::newRow("tar not before the last extension") << "my.tar.file.gz" << 1 << false << "my.tar.file (1).gz";
        QTest::newRow("only dot first") << ".bashrc" << 1 << false << ".bashrc (1)";
        QTest::newRow("dot first and an extension") << ".config.json" << 1 << false << ".config (1).json";
        QTest::newRow("dot first, tar.gz") << ".tar.gz" << 1 << false << ".tar (1).gz";
        QTest::newRow("folder with a dot") << "site.d" << 1 << true << "site.d (1)";
    }
    void numberedName()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(bool, folder);
        QFETCH(QString, numbered);
        QCOMPARE(DownloadPlacement::numberedName(name, number, folder), numbered);
    }

    // Near the limit the part before the number is shortened, the number and the
    // extension stay, and the whole never passes 255 bytes.
    void numberedLongName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("ending");
        for (const int bytes : {230, 236, 240, 254, 255}) {
            QTest::addRow("%d bytes, Chinese", bytes) << nameOfBytes(bytes, true) << false << " (7).txt";
            QTest::addRow("%d bytes, ASCII", bytes) << nameOfBytes(bytes, false) << false << " (7).txt";
        }
        QTest::newRow("255 bytes, tar.gz") << nameOfBytes(255, true, QStringLiteral(".tar.gz")) << false << " (7).tar.gz";
        QTest::newRow("255 bytes, folder") << nameOfBytes(255, true, QString()) << true << " (7)";
        QTest::newRow("255 bytes, dot first") << u'.' + nameOfBytes(254, false, QString()) << false << " (7)";
        QTest::newRow("an extension of 250 bytes") << u'a' + nameOfBytes(254, false, QString()).replace(0, 1, u'.')
                                                   << false << " (7)";
    }
    void numberedLongName()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, ending);
        const QString numbered = DownloadPlacement::numberedName(name, 7, folder);
        QVERIFY2(bytesOfName(numbered) <= 255, qPrintable(QString::number(bytesOfName(numbered))));
        QVERIFY2(numbered.endsWith(ending), qPrintable(numbered));
        const QString before = numbered.chopped(ending.size());
        QVERIFY(!before.isEmpty());
        QVERIFY(name.startsWith(before));
        if (bytesOfName(name) + 4 <= 255)
            QCOMPARE(numbered, name.chopped(ending.size() - 4) + ending);
        // Each number its own name.
        QVERIFY(DownloadPlacement::numberedName(name, 8, folder) != numbered);
    }

    // "Keep both" beside a file of a long name finds a free numbered name the file
    // system takes.
    void keepBothBesideLongName_data() { lengthRows(); }
    void keepBothBesideLongName()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QFile mine(folder.filePath(name));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        Result<std::pair<QString, std::unique_ptr<QFile>>> part = DownloadPlacement::newPartFile(folder.path(), name);
        QVERIFY(part.ok());
        part->second->write("theirs");
        part->second->close();
        const Result<QString> kept = DownloadPlacement::moveKeepingBoth(part->first, folder.path(), name, false);
        QVERIFY2(kept.ok(), qPrintable(kept.ok() ? QString() : kept.error().message));
        QCOMPARE(QFileInfo(kept.value()).fileName(), DownloadPlacement::numberedName(name, 1, false));
        QVERIFY(bytesOfName(QFileInfo(kept.value()).fileName()) <= 255);
        QFile theirs(kept.value());
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("theirs"));
        QCOMPARE(placementNamesIn(folder.path()).size(), 2);
    }

    // A part file that cannot be made says why, with the system's reason, the name and the
    // folder, and the first such failure ends the tries. As root a mode does not stop
    // anyone, so the folder is made immutable instead, which root cannot write either.
    void partFileFailureSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no such folder") << "missing";
        QTest::newRow("folder without write permission") << "unwritable";
    }
    void partFileFailureSaysWhy()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        QString folder = root.filePath(QStringLiteral("downloads"));
        int expected = ENOENT;
        bool immutable = false;
        if (kind == QLatin1String("unwritable")) {
            QVERIFY(QDir().mkpath(folder));
            if (::geteuid() == 0) {
                if (!setImmutable(folder, true))
                    QSKIP("This file system has no immutable folders, and as root a mode does not stop a write");
                immutable = true;
                expected = EPERM;
            } else {
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
                expected = EACCES;
            }
        }
        const QString name = nameOfBytes(240, true);
        Result<std::pair<QString, std::unique_ptr<QFile>>> part = DownloadPlacement::newPartFile(folder, name);
        const Result<QString> unpack = DownloadPlacement::newPrivateFolder(folder, name);
        if (immutable)
            QVERIFY(setImmutable(folder, false));
        QVERIFY(!part.ok());
        QVERIFY(!unpack.ok());
        const QString reason = QString::fromLocal8Bit(std::strerror(expected));
        for (const QString &why : {part.error().message, unpack.error().message}) {
            QVERIFY2(why.contains(reason), qPrintable(why));
            QVERIFY2(why.contains(folder), qPrintable(why));
            QVERIFY2(why.contains(LocalNames::cutToBytes(name, 200)), qPrintable(why));
            QVERIFY2(!why.contains(QStringLiteral("随机名称都已被占用")), qPrintable(why));
        }
        if (kind == QLatin1String("unwritable"))
            QVERIFY(placementNamesIn(folder).isEmpty());
    }

    // What identifies a file: a new file in its place, or one written in place, is another.
    void identity()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.txt"));
        QVERIFY(!DownloadPlacement::localFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
        file.close();
        const std::optional<DownloadPlacement::LocalFile> first = DownloadPlacement::localFile(path);
        QVERIFY(first);
        QCOMPARE(first->facts.size, std::optional<qint64>(4));
        QCOMPARE(DownloadPlacement::localFile(path)->identity, first->identity);

        // The same size and the same second, written in place.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("MINE");
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(first->facts.modified->addMSecs(1), QFileDevice::FileModificationTime));
        file.close();
        const std::optional<DownloadPlacement::LocalFile> inPlace = DownloadPlacement::localFile(path);
        QVERIFY(inPlace && !(inPlace->identity == first->identity));

        // Another file put in its place with the very same size and time.
        const QString other = folder.filePath(QStringLiteral("other"));
        QVERIFY(QFile::copy(path, other));
        QFile copied(other);
        QVERIFY(copied.open(QIODevice::ReadWrite));
        QVERIFY(copied.setFileTime(QFileInfo(path).fileTime(QFileDevice::FileModificationTime),
                                   QFileDevice::FileModificationTime));
        copied.close();
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        const std::optional<DownloadPlacement::LocalFile> replaced = DownloadPlacement::localFile(path);
        QVERIFY(replaced && !(replaced->identity == inPlace->identity));
        QCOMPARE(replaced->facts.size, inPlace->facts.size);
    }
};

QTEST_MAIN(TestDownloadPlacement)
#include "tst_downloadplacement.moc"
