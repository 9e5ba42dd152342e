#include "platform/process/ExternalPrograms.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrix;

namespace {

// What the code under test prints, so a test can wait for a line.
QMutex messagesLock;
QStringList messages;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&messagesLock);
        messages.append(message);
    }
    previousHandler(type, context, message);
}

bool printed(const QString &piece)
{
    QMutexLocker locker(&messagesLock);
    for (const QString &message : std::as_const(messages)) {
        if (message.contains(piece))
            return true;
    }
    return false;
}

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

constexpr int Timeout = 30000;

} // namespace

// Stands in for the desktop's file handler, so no real program opens.
class FileUrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

class TestExternalPrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void startsExactlyThatFile();
    void startFailureIsPrinted_data();
    void startFailureIsPrinted();
    void openWithDefaultProgram_data();
    void openWithDefaultProgram();
    void openUrl_data();
    void openUrl();
    void openUrlWhenTheSystemCannot();

private:
    QString m_originalFolder;
};

void TestExternalPrograms::initTestCase()
{
    previousHandler = qInstallMessageHandler(collect);
    m_originalFolder = QDir::currentPath();
}

void TestExternalPrograms::init()
{
    QMutexLocker locker(&messagesLock);
    messages.clear();
}

void TestExternalPrograms::cleanupTestCase()
{
    QDir::setCurrent(m_originalFolder);
    qInstallMessageHandler(previousHandler);
}

// A shell would split this path at the spaces and run "touch" after the ";". Started as
// one program, the file runs with no arguments and nothing else happens.
void TestExternalPrograms::startsExactlyThatFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString folder = dir.filePath(QStringLiteral("my apps; rm"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/setup v2; touch injected.sh");
    QVERIFY(writeScript(program, "printf '%s %s' \"$#\" \"$0\" > \"$(dirname \"$0\")/ran\"\necho 'installer 输出 ok'\n"));
    // What a shell would run first when it splits the path at the first space.
    QVERIFY(writeScript(dir.filePath(QStringLiteral("my")), "touch decoy-ran\n"));

    startExternalApp(program);

    const QString marker = folder + QStringLiteral("/ran");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("installer 输出 ok")), Timeout);
    QVERIFY(printed(QStringLiteral("External app started")));
    QFile ran(marker);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(ran.readAll()), QStringLiteral("0 ") + program);

    QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("my"), QStringLiteral("my apps; rm")}));
    QCOMPARE(entries(folder), (QStringList{QStringLiteral("ran"), QStringLiteral("setup v2; touch injected.sh")}));
    QVERIFY(!printed(QStringLiteral("Error: ")));
}

void TestExternalPrograms::startFailureIsPrinted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("executable");
    QTest::newRow("missing file") << QStringLiteral("no such program") << false;
    QTest::newRow("not executable") << QStringLiteral("plain.sh") << true;
    // A bare name is a file in the working folder, not a program found on PATH.
    QTest::newRow("bare name of a system program") << QStringLiteral("true") << false;
}

void TestExternalPrograms::startFailureIsPrinted()
{
    QFETCH(QString, name);
    QFETCH(bool, executable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    if (executable) {
        QVERIFY(writeScript(dir.filePath(name), "exit 0\n"));
        QVERIFY(QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner));
    }

    startExternalApp(name);

    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("Error: ")), Timeout);
    QVERIFY(!printed(QStringLiteral("External app started")));
}

void TestExternalPrograms::openWithDefaultProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("notes.txt");
    QTest::newRow("spaces and semicolon") << QStringLiteral("my notes; rm -rf x.txt");
    QTest::newRow("URL characters") << QStringLiteral("50% #1 ?a=b&c.txt");
    QTest::newRow("quotes and dollar") << QStringLiteral("it's \"$HOME\" `id`.log");
    QTest::newRow("Chinese") << QStringLiteral("配置 文件.conf");
}

// The path reaches the system's handler whole, as one file address.
void TestExternalPrograms::openWithDefaultProgram()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    FileUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const Result<void> result = tavrix::openWithDefaultProgram(path);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QVERIFY(result.ok());
    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls.front().isLocalFile());
    QCOMPARE(catcher.urls.front().toLocalFile(), path);
}

void TestExternalPrograms::openUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << QStringLiteral("http://example.com") << true;
    QTest::newRow("https with path, query, fragment") << QStringLiteral("https://example.com/a/b?c=d#e") << true;
    QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://Example.COM/x") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<b>hi</b>") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://example.com/file") << false;
    QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.com") << false;
    QTest::newRow("smb") << QStringLiteral("smb://host/share") << false;
    QTest::newRow("custom handler") << QStringLiteral("tavrix-evil://run") << false;
    QTest::newRow("no scheme") << QStringLiteral("//example.com/x") << false;
    QTest::newRow("local path") << QStringLiteral("/usr/bin/xterm") << false;
    QTest::newRow("https without host") << QStringLiteral("https:///path") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("not a URL") << QStringLiteral("http://exa mple.com") << false;
}

// Only web addresses reach the system's handler; anything else fails with the text.
void TestExternalPrograms::openUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, opens);
    QList<QUrl> handed;
    const UrlOpener opener = [&handed](const QUrl &url) {
        handed.append(url);
        return true;
    };

    const Result<void> result = tavrix::openUrl(text, opener);
    QCOMPARE(result.ok(), opens);
    if (opens) {
        QCOMPARE(handed, QList<QUrl>{QUrl(text)});
    } else {
        QVERIFY(handed.isEmpty());
        QCOMPARE(result.error().message, QStringLiteral("无法打开 URL: ") + text);
    }
}

void TestExternalPrograms::openUrlWhenTheSystemCannot()
{
    const QString text = QStringLiteral("https://example.com/");
    const Result<void> result = tavrix::openUrl(text, [](const QUrl &) { return false; });
    QVERIFY(!result.ok());
    QCOMPARE(result.error().message, QStringLiteral("无法打开 URL: ") + text);
}

QTEST_MAIN(TestExternalPrograms)
#include "tst_externalprograms.moc"
