/*
 * Checks how the error log rolls over by size: when a record would take the log past the limit,
 * the log becomes the single older file and a new one begins. The tests work on the files at
 * errorLogPath() and olderErrorLogPath(), so init() removes both before each test. They write
 * through logErrorToFile() and read the records back through logMessages().
 */
#include "core/common/util/ErrorLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace tavrix;

namespace {

// A file that cannot be opened reads as empty, so a missing log yields no messages.
QByteArray logText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of each record in the file, in order.
QStringList logMessages(const QString &path)
{
    QStringList messages;
    const QStringList records = QString::fromUtf8(logText(path)).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    // Dropping the first line removes the time. A message may hold single line breaks, but a blank
    // line inside it would split it into two records.
    for (const QString &record : records)
        messages << record.section(QLatin1Char('\n'), 1);
    return messages;
}

// A message whose record (time, newline, message, two newlines) is about 100 bytes.
QString message(char tag)
{
    // 1 + 72 characters and three newlines make 76 bytes; the time takes the rest.
    return QString(QLatin1Char(tag)) + QString(72, QLatin1Char('.'));
}

} // namespace

class TestErrorLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QFile::remove(errorLogPath());
        QFile::remove(olderErrorLogPath());
    }

    // The limit outlives a test, so it is put back for the next one.
    void cleanup() { setErrorLogLimit(DefaultErrorLogLimit); }

    void rollsOverToOneOlderFile()
    {
        // Two records of about 100 bytes fit into 250, three do not.
        setErrorLogLimit(250);
        for (char tag : {'a', 'b'})
            logErrorToFile(message(tag));
        QCOMPARE(logMessages(errorLogPath()), QStringList({message('a'), message('b')}));
        QVERIFY(!QFile::exists(olderErrorLogPath()));

        // The third record would pass the limit: it begins a new log.
        logErrorToFile(message('c'));
        QCOMPARE(logMessages(olderErrorLogPath()), QStringList({message('a'), message('b')}));
        QCOMPARE(logMessages(errorLogPath()), QStringList({message('c')}));

        // The next roll-over replaces the older log: the oldest records are gone.
        for (char tag : {'d', 'e'})
            logErrorToFile(message(tag));
        QCOMPARE(logMessages(olderErrorLogPath()), QStringList({message('c'), message('d')}));
        QCOMPARE(logMessages(errorLogPath()), QStringList({message('e')}));

        const QString folder = QFileInfo(errorLogPath()).absolutePath();
        // The exact listing shows that no third generation or temporary file is left in the
        // folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("error_logs.log"), QStringLiteral("error_logs.log.1")}));
        for (const QString &path : {errorLogPath(), olderErrorLogPath()}) {
            QVERIFY(QFileInfo(path).size() <= 250);
            // Readable and writable by the owner alone: a group or other bit would make the
            // comparison fail.
            QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        }
    }

    void recordLargerThanTheLimitIsKeptWhole()
    {
        // The record alone exceeds 150 bytes, yet an empty log has nothing to roll over, so it is
        // written uncut. The next record then moves it to the older file.
        setErrorLogLimit(150);
        const QString large = QString(400, QLatin1Char('x'));
        logErrorToFile(large);
        QCOMPARE(logMessages(errorLogPath()), QStringList({large}));
        QVERIFY(!QFile::exists(olderErrorLogPath()));

        logErrorToFile(message('a'));
        QCOMPARE(logMessages(olderErrorLogPath()), QStringList({large}));
        QCOMPARE(logMessages(errorLogPath()), QStringList({message('a')}));
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
