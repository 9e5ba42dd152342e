/*
 * Checks TarGzExtractor against archives that the tests build entry by entry with libarchive, so
 * that names can be hostile, clashing or not UTF-8. Each extraction test makes its own temporary
 * root, writes an archive into it, unpacks that, and compares the tree on disk and the lists in
 * the Outcome with what the entries should leave behind. The tests share one segment rule that
 * turns a colon into an underscore, which makes a local name differ visibly from its archive name.
 * The path rules are also tested alone through safeRelativePath, with no archive involved.
 */
#include "platform/archive/TarGzExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

using namespace tavrix;

namespace {

// One entry of a hand-made archive: a file with content, a folder, or a link.
struct TarFixtureEntry {
    // A Hardlink is written as a regular file of size 0 that names its target; the other kinds
    // have a tar file type of their own.
    enum class Kind { File,
                      Folder,
                      Symlink,
                      Hardlink };
    Kind kind;
    QByteArray name;
    // The bytes of a File or the target of a link; not read for a Folder. A target is passed as a
    // C string and so ends at its first null byte, while file content is written by size and may
    // hold any byte.
    QByteArray contentOrTarget;
};

// Writes a gzip-compressed pax archive of the entries, names exactly as given.
bool writeTarGzFixture(const QString &path, const QList<TarFixtureEntry> &entries)
{
    // Filter and format have to be set before the file is opened, and each header written before
    // its data, because libarchive writes the stream strictly forward.
    archive *out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    // A path that cannot be opened gives false, which the callers' QVERIFY turns into a failed
    // test before anything is extracted.
    if (archive_write_open_filename(out, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const TarFixtureEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
        case TarFixtureEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size is part of the header, so it must be set before the header is written;
            // libarchive takes no more data than this for the entry.
            archive_entry_set_size(entry, e.contentOrTarget.size());
            break;
        case TarFixtureEntry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case TarFixtureEntry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.contentOrTarget.constData());
            break;
        case TarFixtureEntry::Kind::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink(entry, e.contentOrTarget.constData());
            // Size 0 says that no data follows: the content belongs to the entry the link names.
            archive_entry_set_size(entry, 0);
            break;
        }
        archive_write_header(out, entry);
        // Folders and links consist of their header alone, and an empty file has nothing to add to
        // its own.
        if (e.kind == TarFixtureEntry::Kind::File && !e.contentOrTarget.isEmpty())
            archive_write_data(out, e.contentOrTarget.constData(), size_t(e.contentOrTarget.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end-of-archive blocks and finishes the gzip stream; before that the file
    // on disk is not a complete archive.
    archive_write_close(out);
    archive_write_free(out);
    return true;
}

// A file that cannot be opened reads as empty, so a comparison proves that the file exists only
// when the expected bytes are not empty, as they are in each use here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every path under the folder, relative, sorted.
QStringList treeOf(const QString &folder)
{
    QStringList paths;
    // Hidden and System make dot files and dangling links show up too, so an unwanted entry of
    // those kinds cannot escape the comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order; sorting lets the tests compare with a fixed list.
    paths.sort();
    return paths;
}

// Maps one path segment to its local name, or refuses it with nullopt. "a:b" becomes "a_b", which
// is also what a segment already named "a_b" gives; the clash test is built on that.
std::optional<QString> tarTestSegmentRule(const QString &segment)
{
    QString safe = segment;
    safe.replace(u':', u'_');
    if (safe == QLatin1String(".."))
        return std::nullopt;
    return safe;
}

} // namespace

// The unpacking of folder archives from a server: what an archive may name is hostile.
class TestTarGzExtractor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected column holds the cleaned path, with "<skip>" standing for a refusal.
    void relativePaths_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected"); // "<skip>" when refused
        QTest::newRow("plain") << "logs/a.txt"
                               << "logs/a.txt";
        QTest::newRow("dot segments") << "./logs/./a.txt"
                                      << "logs/a.txt";
        QTest::newRow("folder entry") << "logs/"
                                      << "logs";
        // An empty path is a valid answer, meaning the output folder itself, and must stay
        // distinct from a refusal.
        QTest::newRow("the output itself") << "./"
                                           << "";
        QTest::newRow("parent") << "../evil"
                                << "<skip>";
        // Stepping into logs first does not help: the first ".." would cancel logs and the second
        // would leave the output folder.
        QTest::newRow("parent inside") << "logs/../../evil"
                                       << "<skip>";
        QTest::newRow("absolute") << "/abs/x"
                                  << "<skip>";
        QTest::newRow("unsafe character") << "logs/a:b"
                                          << "logs/a_b";
        // Only the slash separates segments, so "a\..\b" is one segment that merely contains dots,
        // not a step to the parent.
        QTest::newRow("backslash is a name") << "logs/a\\..\\b"
                                             << "logs/a\\..\\b";
    }
    void relativePaths()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        const std::optional<QString> path = TarGzExtractor::safeRelativePath(entry, &tarTestSegmentRule);
        QCOMPARE(path.value_or(QStringLiteral("<skip>")), expected);
    }

    // A hostile archive writes nothing outside the output folder: not by "..", not by an
    // absolute name, not through a link that an earlier entry made (links are not made).
    void hostileArchiveStaysInside()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString outside = root.filePath(QStringLiteral("outside"));
        const QString output = root.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(output));
        const QString before = QDir::currentPath();
        const QString archive = root.filePath(QStringLiteral("evil.tar.gz"));
        const QByteArray outsideAbs = QFile::encodeName(outside);
        // Of the seven entries the first three have names that must be refused, the fourth is a
        // link, and the last three must arrive. The link has to come before "link/x", or nothing
        // would test writing through it.
        QVERIFY(writeTarGzFixture(archive, {
                                               {TarFixtureEntry::Kind::File, "../evil", "escaped"},
                                               {TarFixtureEntry::Kind::File, QByteArray(outsideAbs + "/abs"), "absolute"},
                                               {TarFixtureEntry::Kind::File, "/abs/x", "absolute"},
                                               {TarFixtureEntry::Kind::Symlink, "link", outsideAbs},
                                               {TarFixtureEntry::Kind::File, "link/x", "through the link"},
                                               {TarFixtureEntry::Kind::Folder, "kept/", {}},
                                               {TarFixtureEntry::Kind::File, "kept/fine.txt", "fine"},
                                           }));
        const Result<TarGzExtractor::Outcome> outcome = TarGzExtractor::extract(archive, output, &tarTestSegmentRule);
        // The message is guarded because error() may be asked only of a failed result, while the
        // argument can be evaluated on success too.
        QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.error().message));
        // Catches both the entry with the absolute name and the one aimed through the link, since
        // each would land in this folder.
        QCOMPARE(treeOf(outside), QStringList());
        // The output folder lies directly below root, so "../evil" would appear here.
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("evil"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/abs/x")));
        QCOMPARE(readAll(output + QStringLiteral("/kept/fine.txt")), QByteArray("fine"));
        // The link is left out and counted; the file "under" it is a plain file inside.
        QVERIFY(!QFileInfo(output + QStringLiteral("/link")).isSymLink());
        QCOMPARE(readAll(output + QStringLiteral("/link/x")), QByteArray("through the link"));
        QCOMPARE(outcome->notPlain, QStringList{QStringLiteral("link")});
        // The three refused names are "../evil" and the two absolute ones; the link is counted in
        // notPlain instead.
        QCOMPARE(outcome->skipped.size(), 3);
        // The working folder of the process is where it was.
        QCOMPARE(QDir::currentPath(), before);
    }

    // Only plain files and folders arrive: a hard link (GNU tar's empty entry naming the
    // first copy) and a symbolic link are left out and counted; the first copy arrives.
    void linksAreLeftOut()
    {
        QTemporaryDir root;
        const QString output = root.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        const QString archive = root.filePath(QStringLiteral("links.tar.gz"));
        QVERIFY(writeTarGzFixture(archive, {
                                               {TarFixtureEntry::Kind::Folder, "d/", {}},
                                               {TarFixtureEntry::Kind::File, "d/first", "shared content"},
                                               {TarFixtureEntry::Kind::Hardlink, "d/second", "d/first"},
                                               {TarFixtureEntry::Kind::Symlink, "d/soft", "first"},
                                           }));
        const QString before = QDir::currentPath();
        const Result<TarGzExtractor::Outcome> outcome = TarGzExtractor::extract(archive, output, &tarTestSegmentRule);
        QVERIFY(outcome.ok());
        QCOMPARE(QDir::currentPath(), before);
        QCOMPARE(readAll(output + QStringLiteral("/d/first")), QByteArray("shared content"));
        // Comparing the whole tree also shows that neither link left an empty file or other
        // placeholder behind.
        QCOMPARE(treeOf(output), (QStringList{QStringLiteral("d"), QStringLiteral("d/first")}));
        QCOMPARE(outcome->notPlain, (QStringList{QStringLiteral("d/second"), QStringLiteral("d/soft")}));
        // The folder counts as an entry just like the file: "d/" and "d/first".
        QCOMPARE(outcome->entries, 2);
    }

    // Two names the rule makes one ("a:b" and "a_b"): the first file stays as it arrived,
    // the second is left out and counted, never written over it. The same name again is a
    // newer copy of the same file and replaces it, as tar means it to. Names that are not
    // UTF-8 reach the rule as wire texts of their bytes.
    void clashingLocalNamesKeepTheFirst()
    {
        QTemporaryDir root;
        const QString output = root.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        const QString archive = root.filePath(QStringLiteral("clash.tar.gz"));
        QVERIFY(writeTarGzFixture(archive, {
                                               {TarFixtureEntry::Kind::Folder, "d/", {}},
                                               {TarFixtureEntry::Kind::File, "d/a:b", "first"},
                                               {TarFixtureEntry::Kind::File, "d/a_b", "second"},
                                               {TarFixtureEntry::Kind::File, "d/same", "old"},
                                               {TarFixtureEntry::Kind::File, "d/same", "new"},
                                               {TarFixtureEntry::Kind::File, "d/\xb2\xe2", "gbk"},
                                           }));
        QStringList segments;
        // The wrapper records each segment before applying the shared rule, so the test can see
        // the exact text the extractor hands over.
        const Result<TarGzExtractor::Outcome> outcome = TarGzExtractor::extract(archive, output, [&](const QString &segment) -> std::optional<QString> {
            segments.append(segment);
            return tarTestSegmentRule(segment);
        });
        QVERIFY(outcome.ok());
        QCOMPARE(readAll(output + QStringLiteral("/d/a_b")), QByteArray("first"));
        QCOMPARE(readAll(output + QStringLiteral("/d/same")), QByteArray("new"));
        QCOMPARE(outcome->clashed, QStringList{QStringLiteral("d/a_b")});
        // The folder, "d/a:b", both copies of "d/same" and the non-UTF-8 name make 5; a replacing
        // copy counts again, the clashing "d/a_b" does not.
        QCOMPARE(outcome->entries, 5);
        // A byte that is not valid UTF-8 travels as 0xDC00 plus its value, so 0xB2 0xE2 becomes
        // U+DCB2 U+DCE2 and the original bytes can be recovered.
        const QChar rawBytes[] = {QChar(0xDCB2), QChar(0xDCE2)};
        QVERIFY(segments.contains(QString(rawBytes, 2)));
    }

    // Only the folder asked for is unpacked, and no more than the cap: an entry past it
    // ends the unpacking with an error.
    void topFolderAndCap()
    {
        QTemporaryDir root;
        const QString output = root.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        const QString archive = root.filePath(QStringLiteral("two.tar.gz"));
        // "projx" begins with the same letters as the wanted folder but is not inside it, which
        // catches a plain prefix comparison.
        QVERIFY(writeTarGzFixture(archive, {
                                               {TarFixtureEntry::Kind::File, "proj/a", QByteArray(5000, 'a')},
                                               {TarFixtureEntry::Kind::File, "other/b", "b"},
                                               {TarFixtureEntry::Kind::File, "projx", "c"},
                                               {TarFixtureEntry::Kind::File, "proj/c", QByteArray(5000, 'c')},
                                           }));
        // Each 5000-byte file costs two blocks. With a cap of three, "proj/a" fits and "proj/c"
        // would bring the total to four, so the unpacking fails there and the first file stays on
        // disk.
        TarGzExtractor::Options options{&tarTestSegmentRule, QStringLiteral("proj"),
                                        3 * TarGzExtractor::BlockBytes};
        const Result<TarGzExtractor::Outcome> limited = TarGzExtractor::extract(archive, output, options);
        QVERIFY(!limited.ok());
        QCOMPARE(treeOf(output), (QStringList{QStringLiteral("proj"), QStringLiteral("proj/a")}));
        // Starting from an empty folder again makes sure the second tree comes from the second run
        // alone.
        QVERIFY(QDir(output).removeRecursively());
        QVERIFY(QDir().mkpath(output));
        // Four blocks are exactly enough for the two wanted files, so this shows that reaching the
        // cap is allowed and that skipped entries cost nothing.
        options.maxTotalBytes = 4 * TarGzExtractor::BlockBytes;
        const Result<TarGzExtractor::Outcome> outcome = TarGzExtractor::extract(archive, output, options);
        QVERIFY(outcome.ok());
        QCOMPARE(treeOf(output), (QStringList{QStringLiteral("proj"), QStringLiteral("proj/a"), QStringLiteral("proj/c")}));
        QCOMPARE(outcome->skipped, (QStringList{QStringLiteral("other/b"), QStringLiteral("projx")}));
        // Even an empty file is charged one block, so a flood of empty entries still runs into the
        // cap; one byte over 4096 costs a second block.
        QCOMPARE(TarGzExtractor::costOf(0), TarGzExtractor::BlockBytes);
        QCOMPARE(TarGzExtractor::costOf(4097), 2 * TarGzExtractor::BlockBytes);
    }

    // Damaged and absent archives both have to come back as a failed Result.
    void brokenArchiveFails()
    {
        QTemporaryDir root;
        const QString archive = root.filePath(QStringLiteral("broken.tar.gz"));
        QVERIFY(writeTarGzFixture(archive, {{TarFixtureEntry::Kind::File, "a", QByteArray(100000, 'x')}}));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Cutting the compressed file in half leaves a valid gzip start whose stream ends too
        // early, so the failure appears while reading and not on opening.
        file.resize(file.size() / 2);
        file.close();
        const Result<TarGzExtractor::Outcome> outcome = TarGzExtractor::extract(archive, root.path(), &tarTestSegmentRule);
        QVERIFY(!outcome.ok());
        QVERIFY(!TarGzExtractor::extract(root.filePath(QStringLiteral("missing.tar.gz")), root.path(),
                                         &tarTestSegmentRule)
                     .ok());
    }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestTarGzExtractor)
#include "tst_targzextractor.moc"
