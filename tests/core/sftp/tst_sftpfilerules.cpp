#include "core/sftp/FileItem.h"
#include "core/sftp/SftpFileRules.h"
#include "platform/ssh/io/SftpTypes.h"

#include <QtTest>

#include <ctime>

using namespace tavrix;

namespace {

std::shared_ptr<FileItem> item(const QString &name, bool folder)
{
    SftpEntry entry;
    entry.name = name;
    if (folder)
        entry.attributes.permissions = 0040755;
    return std::make_shared<FileItem>(FileItem::fromEntry(entry));
}

QStringList names(const QList<std::shared_ptr<FileItem>> &items)
{
    QStringList out;
    for (const auto &i : items)
        out.append(i->name);
    return out;
}

} // namespace

// The listing rules of the SFTP panel, without a server.
class TestSftpFileRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sortOrder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("mixed") << QStringList{"..", ".git", "etc", "."} << QStringList{"b", "B", ".bashrc", "a.txt"}
                               << QStringList{".", "..", ".git", "etc", "B", "a.txt", "b", ".bashrc"};
        QTest::newRow("hidden ones compare without their dot")
            << QStringList{"zz", ".b", "a", ".a"} << QStringList{".y", "x", ".c"}
            << QStringList{".a", ".b", "a", "zz", "x", ".c", ".y"};
        QTest::newRow("a prefix first, upper case first") << QStringList{} << QStringList{"ab", "a", "Ab", "A"}
                                                          << QStringList{"A", "Ab", "a", "ab"};
        QTest::newRow("a file named '.' still lists first") << QStringList{".."} << QStringList{"."}
                                                            << QStringList{".", ".."};
    }
    void sortOrder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QList<std::shared_ptr<FileItem>> items;
        for (const QString &name : folders)
            items.append(item(name, true));
        for (const QString &name : files)
            items.append(item(name, false));
        SftpFileRules::sort(items);
        QCOMPARE(names(items), expected);
        // The order is one, whatever the server's order was.
        std::reverse(items.begin(), items.end());
        SftpFileRules::sort(items);
        QCOMPARE(names(items), expected);
    }

    void fileType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("icon");
        QTest::newRow("upper-case extension") << "notes.TXT"
                                              << "text" << int(FileIcon::PlainFile);
        QTest::newRow("last extension") << "backup.tar.gz"
                                        << "zip" << int(FileIcon::ZippedFolder);
        QTest::newRow("leading dot only") << ".bashrc"
                                          << "unknown" << int(FileIcon::PlainFile);
        QTest::newRow("no dot") << "Makefile"
                                << "unknown" << int(FileIcon::PlainFile);
        QTest::newRow("shell script") << "run.sh"
                                      << "code" << int(FileIcon::CodeBrackets);
        QTest::newRow("dot at the end") << "file."
                                        << "unknown" << int(FileIcon::PlainFile);
        QTest::newRow("hidden with extension") << ".config.json"
                                               << "code" << int(FileIcon::CodeBrackets);
        QTest::newRow("word") << "a.DOCX"
                              << "word" << int(FileIcon::TextDocument);
        QTest::newRow("system") << "x.deb"
                                << "system" << int(FileIcon::MemoryChip);
        QTest::newRow("backslash is part of the name") << "a.txt\\b"
                                                       << "unknown" << int(FileIcon::PlainFile);
    }
    void fileType()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(int, icon);
        QCOMPARE(SftpFileRules::getFileType(name), type);
        const auto file = item(name, false);
        QCOMPARE(file->type, type);
        QCOMPARE(int(file->icon()), icon);
        QVERIFY(!file->iconColor);
    }

    // Folders are blue by their own colour; plain files have none and take the theme's.
    void colours()
    {
        const auto folder = item(QStringLiteral("etc"), true);
        QCOMPARE(folder->type, QStringLiteral("folder"));
        QCOMPARE(folder->icon(), FileIcon::Folder);
        QVERIFY(folder->iconColor);
        QCOMPARE(folder->shownColor(), folder->iconColor);
        QVERIFY(!item(QStringLiteral("notes.txt"), false)->shownColor());
        QVERIFY(item(QStringLiteral("a.pdf"), false)->shownColor());
        FileItem custom;
        custom.type = QStringLiteral("PDF");
        QCOMPARE(custom.icon(), FileIcon::PdfDocument);
    }

    // Only the directory bits make a folder: a symbolic link or no permissions is a file.
    void folderBits_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("folder");
        QTest::newRow("directory") << 0040700 << true;
        QTest::newRow("regular") << 0100644 << false;
        QTest::newRow("link") << 0120777 << false;
        QTest::newRow("socket has the bits of a directory and more") << 0140755 << false;
        QTest::newRow("none") << -1 << false;
    }
    void folderBits()
    {
        QFETCH(int, permissions);
        QFETCH(bool, folder);
        SftpEntry entry;
        entry.name = QStringLiteral("x");
        if (permissions >= 0)
            entry.attributes.permissions = quint32(permissions);
        QCOMPARE(FileItem::fromEntry(entry).isFolder(), folder);
    }

    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
        QTest::newRow("just below a GB") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
        QTest::newRow("a TB is still GB") << qint64(1099511627776) << "1024.0 GB";
    }
    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SftpFileRules::formatFileSize(bytes), text);
    }

    // No time from the server is the epoch, shown as its local date.
    void missingTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        QTest::newRow("UTC") << QByteArray("UTC") << "1970-01-01";
        QTest::newRow("west of it") << QByteArray("America/New_York") << "1969-12-31";
        QTest::newRow("east of it") << QByteArray("Asia/Shanghai") << "1970-01-01";
    }
    void missingTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        ::tzset();
        SftpEntry entry;
        entry.name = QStringLiteral("x");
        const FileItem file = FileItem::fromEntry(entry);
        QCOMPARE(file.modified.toSecsSinceEpoch(), qint64(0));
        QCOMPARE(SftpFileRules::formatDate(file.modified), date);
        qputenv("TZ", before);
        ::tzset();
    }

    void dateText()
    {
        QCOMPARE(SftpFileRules::formatDate(QDateTime(QDate(2024, 3, 7), QTime(23, 59), Qt::LocalTime)),
                 QStringLiteral("2024-03-07"));
        QCOMPARE(SftpFileRules::formatDate(QDateTime(QDate(987, 11, 20), QTime(1, 0), Qt::LocalTime)),
                 QStringLiteral("987-11-20"));
    }

    void join_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("root") << "/"
                              << "etc"
                              << "/etc";
        QTest::newRow("blank in the name") << "/home/u"
                                           << "a b"
                                           << "/home/u/a b";
        QTest::newRow("trailing slash") << "/home/u/"
                                        << "x"
                                        << "/home/u/x";
        QTest::newRow("empty folder") << ""
                                      << "x"
                                      << "x";
        QTest::newRow("backslash in the name stays") << "/d"
                                                     << "a\\b"
                                                     << "/d/a\\b";
        QTest::newRow("leading backslash is no root") << "/d"
                                                      << "\\x"
                                                      << "/d/\\x";
        QTest::newRow("drive letters are names") << "/d"
                                                 << "C:\\x"
                                                 << "/d/C:\\x";
        QTest::newRow("folder ending in a backslash") << "/d/x\\"
                                                      << "y"
                                                      << "/d/x\\/y";
    }
    void join()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(RemotePath::join(folder, name), path);
    }

    void parent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::newRow("two levels") << "/home/u"
                                    << "/home";
        QTest::newRow("one level") << "/home"
                                   << "/";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("trailing slashes") << "/home/u//"
                                          << "/home";
        QTest::newRow("backslash is part of a name") << "/d/a\\b"
                                                     << "/d";
        QTest::newRow("relative") << "logs"
                                  << ".";
        QTest::newRow("relative two levels") << "a/b"
                                             << "a";
        QTest::newRow("typed drive") << "C:/temp"
                                     << "C:";
    }
    void parent()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QCOMPARE(RemotePath::parent(path), parent);
    }

    void typedPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/var/log"
                               << "/var/log";
        QTest::newRow("drive") << "C:\\temp"
                               << "C:/temp";
        QTest::newRow("leading backslash") << "\\etc\\x"
                                           << "/etc/x";
        QTest::newRow("relative") << "logs"
                                  << "logs";
    }
    void typedPath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QCOMPARE(RemotePath::fromTyped(typed), path);
    }

    // A folder counts as empty by its own entries, whether the server lists "." and ".." or not.
    void childCount_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("count");
        QTest::newRow("only the two") << QStringList{".", ".."} << 0;
        QTest::newRow("one file and the two") << QStringList{".", "..", "f"} << 1;
        QTest::newRow("one file, no dots") << QStringList{"f"} << 1;
        QTest::newRow("two files, no dots") << QStringList{"f", "g"} << 2;
        QTest::newRow("nothing") << QStringList{} << 0;
        QTest::newRow("dot names that are not the two") << QStringList{"...", ".a"} << 2;
    }
    void childCount()
    {
        QFETCH(QStringList, names);
        QFETCH(int, count);
        QList<SftpEntry> entries;
        for (const QString &name : names)
            entries.append(SftpEntry{name, {}, {}});
        QCOMPARE(int(SftpFileRules::childCount(entries)), count);
    }
};

QTEST_MAIN(TestSftpFileRules)
#include "tst_sftpfilerules.moc"
