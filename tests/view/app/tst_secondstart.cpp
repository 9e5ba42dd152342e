#include "core/storage/RecordStoreHelper.h"
#include "view/app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace tavrix;

// The real program, started twice on one data folder, as from a menu: the second start
// brings the first one's window forward and ends with 0; neither writes debugging lines
// to standard error unless QT_LOGGING_RULES asks for them.
class TestSecondStart : public QObject {
    Q_OBJECT

    // One run of the program; each line it writes to standard error is "category|type|text".
    class Run {
    public:
        explicit Run(const QString &rules)
        {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("QT_LOGGING_RULES"));
            if (!rules.isEmpty())
                env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
            env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}|%{type}|%{message}"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            // No account server: nothing leaves the machine.
            env.remove(QStringLiteral("TAVRIX_SERVER_URL"));
            m_process.setProcessEnvironment(env);
            m_process.setProcessChannelMode(QProcess::SeparateChannels);
            QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                             [this] { m_stderr += m_process.readAllStandardError(); });
            m_process.start(QStringLiteral(TAVRIX_PROGRAM), {});
        }
        ~Run()
        {
            if (m_process.state() != QProcess::NotRunning) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
        }

        bool started() { return m_process.waitForStarted(30000); }
        bool waitForLine(const QString &needle, int timeoutMs = 120000)
        {
            return QTest::qWaitFor([&] { return text().contains(needle) || m_process.state() == QProcess::NotRunning; },
                                   timeoutMs)
                && text().contains(needle);
        }
        // The exit code once it ended by itself within the time; -1 when it did not.
        int waitForEnd(int timeoutMs = 120000)
        {
            if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
                return -1;
            m_stderr += m_process.readAllStandardError();
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
        }
        bool running() const { return m_process.state() == QProcess::Running; }
        void stop()
        {
            m_process.terminate();
            if (!m_process.waitForFinished(20000)) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
            m_stderr += m_process.readAllStandardError();
        }
        QString text() const { return QString::fromUtf8(m_stderr); }
        QStringList lines() const { return text().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    private:
        QProcess m_process;
        QByteArray m_stderr;
    };

    // The line the window writes once it shows, and the one start-up writes once it has
    // begun importing the previous release's data, which it does a few seconds later:
    // both under the start-up's own category.
    static QString windowShown() { return QStringLiteral("tavrix.app|debug|屏幕宽度: "); }
    static QString importBegun() { return QStringLiteral("tavrix.app|debug|The previous release's data is being imported"); }

    // The lines that are not warnings or worse and not of the categories allowed.
    static QStringList chattyLines(const QStringList &lines, const QStringList &allowedCategories)
    {
        QStringList chatty;
        for (const QString &line : lines) {
            const QStringList parts = line.split(QLatin1Char('|'));
            if (parts.size() < 3) {
                // A line of a message that spans several: its first line was judged.
                continue;
            }
            const bool quietType = parts.at(1) == QLatin1String("warning") || parts.at(1) == QLatin1String("critical")
                                || parts.at(1) == QLatin1String("fatal");
            if (!quietType && !allowedCategories.contains(parts.at(0)))
                chatty << line;
        }
        return chatty;
    }

private Q_SLOTS:
    void aSecondStartBringsTheFirstForwardAndEndsWithZero()
    {
        Run first(QStringLiteral("tavrix.app.debug=true"));
        QVERIFY(first.started());
        QVERIFY2(first.waitForLine(windowShown()), qPrintable(first.text()));

        for (int round = 0; round < 2; ++round) {
            Run second(QStringLiteral("tavrix.app.debug=true"));
            QVERIFY(second.started());
            QCOMPARE(second.waitForEnd(), 0);
            QVERIFY2(second.text().contains(QStringLiteral("brought its window forward; this start ends")),
                     qPrintable(second.text()));
            QVERIFY(!second.text().contains(QStringLiteral("已在运行")));
            QVERIFY(!second.text().contains(windowShown()));
            QTRY_COMPARE(first.text().count(QStringLiteral("A second start asked for the window; bringing it forward")),
                         round + 1);
            QVERIFY(first.running());
        }
        first.stop();
    }

    void aNormalStartWritesNoDebuggingLines()
    {
        // Only the start-up's own category is asked for, to tell when the window is up:
        // every other line must be a warning.
        {
            Run first(QStringLiteral("tavrix.app.debug=true"));
            QVERIFY(first.started());
            QVERIFY2(first.waitForLine(windowShown()), qPrintable(first.text()));
            QVERIFY2(first.waitForLine(importBegun()), qPrintable(first.text()));
            // The import goes on in the first's event loop while the second starts up.
            Run second(QStringLiteral("tavrix.app.debug=true"));
            QCOMPARE(second.waitForEnd(), 0);
            QVERIFY(first.waitForLine(QStringLiteral("bringing it forward")));
            first.stop();
            const QStringList chatty = chattyLines(first.lines(), {QStringLiteral("tavrix.app")});
            QVERIFY2(chatty.isEmpty(), qPrintable(chatty.join(QLatin1Char('\n'))));
            QVERIFY(chattyLines(second.lines(), {QStringLiteral("tavrix.app")}).isEmpty());
            for (const char *old : {"导入旧数据", "-----------------------init", "load old data", "--------hostsList",
                                    "持久化文件目录"}) {
                QVERIFY2(!first.text().contains(QString::fromUtf8(old)), old);
            }
        }
        // Without any rules not even those. The second start waits until the first holds
        // the data folder and answers on its socket.
        // The runs above were stopped without a chance to remove their socket.
        const QString socket = SingleInstance::serverPath(RecordStoreHelper::dataFolder());
        QFile::remove(socket);
        Run first{QString()};
        QVERIFY(first.started());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket) || !first.running(); }, 120000));
        QVERIFY(first.running());
        Run second{QString()};
        QCOMPARE(second.waitForEnd(), 0);
        first.stop();
        QVERIFY2(chattyLines(first.lines(), {}).isEmpty(), qPrintable(first.text()));
        QVERIFY2(chattyLines(second.lines(), {}).isEmpty(), qPrintable(second.text()));
    }

    // What the areas tell about their course is there for whoever asks; the data folder's
    // line names the data folder itself.
    void theRulesTurnTheDebuggingLinesOn()
    {
        Run first(QStringLiteral("tavrix.*.debug=true"));
        QVERIFY(first.started());
        QVERIFY2(first.waitForLine(windowShown()), qPrintable(first.text()));
        // "load old data", or "load over" once an earlier start has imported.
        QVERIFY2(first.waitForLine(QStringLiteral("tavrix.import|debug|load o")), qPrintable(first.text()));
        first.stop();
        QVERIFY(first.text().contains(QStringLiteral("tavrix.import|debug|导入旧数据")));
        QVERIFY(first.text().contains(QStringLiteral("tavrix.import|debug|-----------------------init")));
        const QString folder = QFileInfo(RecordStoreHelper::dataFolder()).absoluteFilePath();
        QVERIFY(folder.endsWith(QStringLiteral("/Documents/Tavrix")));
        QVERIFY2(first.lines().contains(QStringLiteral("tavrix.store|debug|持久化文件目录: ") + folder),
                 qPrintable(first.text()));
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
