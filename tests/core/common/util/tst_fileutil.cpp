/*
 * Checks the file helpers: cleaning of file names, building a path inside a folder from an outside
 * name, copying, and creating folders. The name tests are table-driven; the others work in a fresh
 * QTemporaryDir, so they share no files. The asynchronous helpers are run to their end with
 * QCoro::waitFor(), and their log messages are announced beforehand with ignoreMessage(), which
 * also fails the test if the message never comes.
 */
#include "core/common/util/FileUtil.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrix;

namespace {

// An unreadable file gives an empty array, which differs from each non-empty content the tests
// expect.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure too, so a test never goes on with a truncated input file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and system entries are included so that a stray file of any kind shows up in the
// comparison.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The expected paths are written with "/" and turned into the platform's separators, as the
// function returns them.
QString native(const char *path) { return QDir::toNativeSeparators(QString::fromUtf8(path)); }

} // namespace

class TestFileUtil : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sanitizeWindowsFileName_data();
    void sanitizeWindowsFileName();
    void outsideNameStaysInside_data();
    void outsideNameStaysInside();
    void childOfNoFolder();
    void copyFileCopiesAndReplaces();
    void copyFileWithMissingSource();
    void copyFileIntoMissingFolder();
    void ensureDirectoryExists();
    void ensureDirectoryExistsFails();
};

void TestFileUtil::sanitizeWindowsFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("forbidden in the name") << QStringLiteral("dir/a:b?c.txt") << native("dir/a_b_c.txt");
    QTest::newRow("a run becomes one") << QStringLiteral("a<>b.txt") << native("a_b.txt");
    // All seven characters stand next to each other, so together they give a single underscore.
    QTest::newRow("all of them") << QStringLiteral("x<>:\"|?*y") << native("x_y");
    // The literal is broken in two because "\x1F" followed directly by "b" would be read as one
    // longer hex escape. The two adjacent controls become one underscore and the tab another.
    QTest::newRow("controls") << QStringLiteral("a\x01\x1F"
                                                "b\tc")
                              << native("a_b_c");
    // Only the last segment is cleaned: the colon in the folder stays, the star in the name goes.
    QTest::newRow("folder part untouched") << QStringLiteral("my:dir/f*.log") << native("my:dir/f_.log");
    QTest::newRow("backslashes are separators") << QStringLiteral("dir\\sub\\a|b") << native("dir/sub/a_b");
    // "sub/.." cancels out and "." vanishes before the name is cleaned.
    QTest::newRow("dot segments resolved") << QStringLiteral("dir/./sub/../f?.log") << native("dir/f_.log");
    QTest::newRow("leading dot folder counts as none") << QStringLiteral("./a*b") << native("a_b");
    QTest::newRow("absolute") << QStringLiteral("/abs/q\"t") << native("/abs/q_t");
    QTest::newRow("plain name") << QStringLiteral("plain.txt") << native("plain.txt");
    // With a trailing separator there is no name to clean, so "x:y" keeps its colon; the double
    // slash is folded and the last one dropped.
    QTest::newRow("ends with slash: only normalised") << QStringLiteral("dir//x:y/") << native("dir/x:y");
    QTest::newRow("ends with backslash: only normalised") << QStringLiteral("dir\\.\\x?y\\") << native("dir/x?y");
}

void TestFileUtil::sanitizeWindowsFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Qualified, because the test slot of the same name hides the free function inside this class.
    QCOMPARE(tavrix::sanitizeWindowsFileName(path), expected);
}

void TestFileUtil::outsideNameStaysInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // empty: refused
    // The separator becomes an underscore and the dots stay: ".._x" is one ordinary name and no
    // longer climbs.
    QTest::newRow("../x") << QStringLiteral("../x") << QStringLiteral(".._x");
    // "." and ".." name the folder itself and its parent, and no character in them could be
    // replaced, so they are refused.
    QTest::newRow("..") << QStringLiteral("..") << QString();
    QTest::newRow(".") << QStringLiteral(".") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("a/b") << QStringLiteral("a/b") << QStringLiteral("a_b");
    // Backslashes are replaced on each platform, not just where they separate folders.
    QTest::newRow("..\\..\\evil") << QStringLiteral("..\\..\\evil") << QStringLiteral(".._.._evil");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("_etc_passwd");
    QTest::newRow("climbing in the middle") << QStringLiteral("x/../../y") << QStringLiteral("x_.._.._y");
    QTest::newRow("only a separator") << QStringLiteral("/") << QStringLiteral("_");
#ifdef Q_OS_WIN
    // Windows reserves device names even with an extension, so "NUL.txt" needs the underscore as
    // well as "con".
    QTest::newRow("con") << QStringLiteral("con") << QStringLiteral("con_");
    QTest::newRow("NUL.txt") << QStringLiteral("NUL.txt") << QStringLiteral("NUL.txt_");
    // Windows strips trailing spaces and dots from a name, which would turn ".. " into the parent
    // folder.
    QTest::newRow("trailing dots") << QStringLiteral(".. ") << QString();
#else
    QTest::newRow("con") << QStringLiteral("con") << QStringLiteral("con");
#endif
    QTest::newRow("名字:1") << QStringLiteral("名字:1") << QStringLiteral("名字_1");
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("a_b");
    QTest::newRow("three dots is a name") << QStringLiteral("...") << QStringLiteral("...");
    QTest::newRow("hidden file") << QStringLiteral(".bashrc") << QStringLiteral(".bashrc");
}

// Whatever a server calls a file, writing it lands directly inside the target folder.
void TestFileUtil::outsideNameStaysInside()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    // The root holds nothing but the target folder, so a file that escaped by one level would
    // appear in its listing.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString target = root.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));

    // Both functions are given the same raw name and must agree on whether it is refused.
    const std::optional<QString> segment = safeFileName(name);
    const std::optional<QString> path = safeChildPath(target, name);
    if (expected.isEmpty()) {
        QVERIFY(!segment);
        QVERIFY(!path);
        // Refused rows end here, before the optionals are dereferenced.
        return;
    }
    QVERIFY(segment);
    QCOMPARE(*segment, expected);
    QVERIFY(path);
    QCOMPARE(*path, target + QLatin1Char('/') + expected);

    // The file has to exist before the last check, since canonicalPath() is empty for a missing
    // one.
    QVERIFY(writeFile(*path, "data"));
    QCOMPARE(entries(target), QStringList{expected});
    QCOMPARE(entries(root.path()), QStringList{QStringLiteral("target")});
    // Canonical paths have links and ".." resolved, so this compares the real parent folder with
    // the target.
    QCOMPARE(QFileInfo(*path).canonicalPath(), QFileInfo(target).canonicalFilePath());
}

void TestFileUtil::childOfNoFolder()
{
    // An empty folder gives no path, even though the name itself is acceptable.
    QVERIFY(!safeChildPath(QString(), QStringLiteral("x")));
    // The folder's trailing slash is not doubled, and the folder need not exist for the path to be
    // built.
    const std::optional<QString> path = safeChildPath(QStringLiteral("/srv/files/"), QStringLiteral("a:b"));
    QVERIFY(path);
    QCOMPARE(*path, QStringLiteral("/srv/files/a_b"));
}

void TestFileUtil::copyFileCopiesAndReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString target = dir.filePath(QStringLiteral("target.bin"));

    // Larger than one read chunk, with every byte value.
    QByteArray bytes(700 * 1024 + 13, Qt::Uninitialized);
    // A fixed seed produces the same 716,813 bytes on each run. The extra 13 leave a partial last
    // chunk for any chunk size in whole KiB.
    QRandomGenerator generator(42);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    QVERIFY(writeFile(source, bytes));

    // The message ends with a path, so only its fixed beginning is matched.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^文件已成功复制到: ")));
    QCoro::waitFor(copyFile(source, target));
    QCOMPARE(readAll(target), bytes);

    // Seven bytes replace 716,813: a target that was overwritten without being truncated would
    // keep the old tail.
    QVERIFY(writeFile(source, "shorter"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^文件已成功复制到: ")));
    QCoro::waitFor(copyFile(source, target));
    QCOMPARE(readAll(target), QByteArray("shorter"));
}

void TestFileUtil::copyFileWithMissingSource()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString target = dir.filePath(QStringLiteral("target"));

    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("源文件不存在: ") + missing));
    // The outcome is read from the log message and the disk, here by the target not having been
    // created.
    QCoro::waitFor(copyFile(missing, target));
    QVERIFY(!QFile::exists(target));

    // An existing target is left as it was.
    QVERIFY(writeFile(target, "keep"));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("源文件不存在: ") + missing));
    QCoro::waitFor(copyFile(missing, target));
    QCOMPARE(readAll(target), QByteArray("keep"));
}

void TestFileUtil::copyFileIntoMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source"));
    QVERIFY(writeFile(source, "x"));
    const QString target = dir.filePath(QStringLiteral("no/such/folder/target"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^复制文件时发生错误: ")));
    QCoro::waitFor(copyFile(source, target));
    QVERIFY(!QFile::exists(target));
    // The source is still the only entry, so the copy did not create "no" or any folder below it.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("source")});
}

void TestFileUtil::ensureDirectoryExists()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString nested = dir.filePath(QStringLiteral("a/b/c"));

    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("Directory created at: ") + nested));
    const Result<void> made = QCoro::waitFor(tavrix::ensureDirectoryExists(nested));
    QVERIFY(made.ok());
    QVERIFY(QFileInfo(nested).isDir());

    // The file inside would be lost if the second call recreated the folder instead of accepting
    // it.
    QVERIFY(writeFile(nested + QStringLiteral("/file"), "x"));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("Directory already exists: ") + nested));
    const Result<void> again = QCoro::waitFor(tavrix::ensureDirectoryExists(nested));
    QVERIFY(again.ok());
    QVERIFY(QFile::exists(nested + QStringLiteral("/file")));
}

void TestFileUtil::ensureDirectoryExistsFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plain"));
    QVERIFY(writeFile(file, "x"));

    // Two ways to fail: the path is itself a plain file, or a plain file stands where a parent
    // folder is needed. Both must give the same kind of error.
    for (const QString &path : QStringList{file, file + QStringLiteral("/below")}) {
        const Result<void> made = QCoro::waitFor(tavrix::ensureDirectoryExists(path));
        QVERIFY(!made.ok());
        QCOMPARE(made.error().kind, Error::Kind::FileSystem);
    }
    // Neither attempt may replace or empty the file in the way.
    QCOMPARE(readAll(file), QByteArray("x"));
}

QTEST_GUILESS_MAIN(TestFileUtil)
#include "tst_fileutil.moc"
