/*
 * Pins down the stateless helpers of the transfer code, which turn byte counts into a percentage
 * and a kilobyte text, split paths and build a tar command, along with the task object that holds
 * a transfer's names and progress. No transfer is started: tasks get a null third argument and
 * progress is fed in by hand. The throttling test is the one that depends on real time and on the
 * event loop.
 */
#include "core/sftp/FileManager.h"
#include "core/sftp/SftpTransfers.h"

#include <QtTest>

using namespace tavrix;

// The transfer task's figures and the paths and commands the transfers form.
class TestFileManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void percent_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("percent");
        // Rounded to two decimals: 1 of 3 is 33.333…, kept as 33.33, while 2 of 3 is 66.666… and
        // goes up to 66.67.
        QTest::newRow("1 of 3") << qint64(1) << qint64(3) << 33.33;
        QTest::newRow("2 of 3") << qint64(2) << qint64(3) << 66.67;
        QTest::newRow("all") << qint64(3) << qint64(3) << 100.0;
        // A total of -1 or 0 gives 0 percent instead of a negative figure or a division by zero,
        // so an empty file shows 0 and not 100.
        QTest::newRow("unknown total") << qint64(5) << qint64(-1) << 0.0;
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 0.0;
    }
    void percent()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, percent);
        QCOMPARE(FileManager::percentOf(done, total), percent);
    }

    void progressText_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        // 1536 / 1024 = 1.5, which rounds up to 2.
        QTest::newRow("1536 of 2048") << qint64(1536) << qint64(2048) << "2kb/2kb";
        // Anything up to 1024 bytes shows as 1kb, including nothing done and the -1 of an unknown
        // total.
        QTest::newRow("size not known") << qint64(0) << qint64(-1) << "1kb/1kb";
        QTest::newRow("1024 counts as 1") << qint64(1024) << qint64(1025) << "1kb/1kb";
        // 2560 / 1024 is exactly 2.5 and becomes 3, where rounding halves to even would give 2.
        // 3583 / 1024 is just under 3.5 and becomes 3 as well.
        QTest::newRow("halves away from zero") << qint64(2560) << qint64(3583) << "3kb/3kb";
        QTest::newRow("64 MiB") << qint64(0) << qint64(64 << 20) << "1kb/65536kb";
    }
    void progressText()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(FileManager::progressText(done, total), text);
    }

    void names()
    {
        const FileManager upload(QStringLiteral("/home/me/a b.txt"), QStringLiteral("/srv"), nullptr, FileManager::Upload);
        QCOMPARE(upload.name, QStringLiteral("a b.txt"));
        QCOMPARE(upload.status.value(), int(FileManager::Created));
        // -1 stands for a total not known yet, the same marker the percentage and the text accept.
        QCOMPARE(upload.total.value(), qint64(-1));
        // Empty paths leave no file name to fall back on, so the title can come from the custom
        // name alone.
        FileManager folder(QString(), QString(), nullptr, FileManager::Download);
        folder.useCustomName.set(1);
        folder.customName.set(QStringLiteral("logs"));
        QCOMPARE(folder.title(), QStringLiteral("logs"));
    }

    // Progress reaches the task a few times a second however often the transfer reports.
    void progressIsCoalesced()
    {
        FileManager task(QStringLiteral("/x"), QStringLiteral("/"), nullptr, FileManager::Upload);
        task.total.set(1000000);
        int changes = 0;
        connect(&task.transferred, &ObservableBase::changed, this, [&] { ++changes; });
        QElapsedTimer timer;
        timer.start();
        qint64 bytes = 0;
        // Reports far more often than the interval allows for a full second. The events are
        // processed inside the loop so that an update waiting on a timer or in the queue can be
        // delivered.
        while (timer.elapsed() < 1000) {
            task.reportProgress(++bytes);
            QCoreApplication::processEvents();
        }
        // One change per interval, plus one for an update at the very start; an interval of 200
        // ms, say, would allow 1000 / 200 + 1 = 6.
        QVERIFY2(changes <= 1000 / FileManager::ProgressIntervalMs + 1, qPrintable(QString::number(changes)));
        // At least two, so a task that passes on just its first report fails.
        QVERIFY(changes >= 2);
        // The latest count may still be held back by the interval; flushing must bring the task to
        // the exact final value.
        task.flushProgress();
        QCOMPARE(task.transferred.value(), bytes);
    }

    void localBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/home/me/report.pdf"
                               << "report.pdf";
#ifdef Q_OS_WIN
        QTest::newRow("backslash") << "C:\\data\\a.txt"
                                   << "a.txt";
#else
        // Outside Windows a backslash is an ordinary character in a file name, so cutting there
        // would lose part of the name.
        QTest::newRow("backslash is part of the name") << "/home/me/a\\b.txt"
                                                       << "a\\b.txt";
#endif
    }
    void localBaseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(SftpTransfers::localBaseName(path), name);
    }

    void parentAndName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::newRow("nested") << "/srv/data/logs"
                                << "/srv/data"
                                << "logs";
        // The trailing slash must be dropped before the split, or the name would come out empty.
        QTest::newRow("trailing slash") << "/srv/data/logs/"
                                        << "/srv/data"
                                        << "logs";
        // The parent of a top-level entry is "/", not an empty string.
        QTest::newRow("in the root") << "/logs"
                                     << "/"
                                     << "logs";
    }
    void parentAndName()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QFETCH(QString, name);
        const auto split = SftpTransfers::parentAndName(path);
        QCOMPARE(split.first, parent);
        QCOMPARE(split.second, name);
    }

    // Every path is one quoted word, the folder's name after "--", so a name with a quote
    // or a leading "-" stays a name.
    void archiveCommand_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << "/tmp/tmp.X/logs.tar.gz"
                               << "/srv/data"
                               << "logs"
                               << "tar -czf '/tmp/tmp.X/logs.tar.gz' -C '/srv/data/' -- 'logs'";
        // Inside single quotes the shell has no escape, so a quote in the name closes the word,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        QTest::newRow("quote and dash") << "/tmp/t/-it's.tar.gz"
                                        << "/a b"
                                        << "-it's"
                                        << "tar -czf '/tmp/t/-it'\\''s.tar.gz' -C '/a b/' -- '-it'\\''s'";
        // Other parents get a slash appended, as /srv does; the root already ends in one and must
        // not become "//".
        QTest::newRow("root") << "/tmp/t/x.tar.gz"
                              << "/"
                              << "x"
                              << "tar -czf '/tmp/t/x.tar.gz' -C '/' -- 'x'";
        // Single quotes keep the shell from expanding $(id) or from ending the command at the
        // semicolon.
        QTest::newRow("command text") << "/tmp/t/$(id).tar.gz"
                                      << "/srv"
                                      << "$(id);rm -rf ~"
                                      << "tar -czf '/tmp/t/$(id).tar.gz' -C '/srv/' -- '$(id);rm -rf ~'";
    }
    void archiveCommand()
    {
        QFETCH(QString, archive);
        QFETCH(QString, parent);
        QFETCH(QString, name);
        QFETCH(QString, command);
        QCOMPARE(SftpTransfers::archiveCommand(archive, parent, name), command);
    }
};

QTEST_MAIN(TestFileManager)
#include "tst_filemanager.moc"
