#include "peers/HttpStandIn.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/common/util/ErrorLog.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/SingleInstance.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace tavrix;

// Start-up as the program runs it, in a HOME of its own, against an HTTP stand-in.
class TestStartUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setReply("GET", QStringLiteral("/download/12"),
                          test::HttpCannedReply::envelope(true, QStringLiteral("v1")));
        qputenv("TAVRIX_SERVER_URL", m_server.baseUrl().toUtf8());
        installErrorHooks();
    }

    void windowOpensWithItsStartOptions()
    {
        const int code = QCoro::waitFor(m_startUp.run());
        QCOMPARE(code, 0);
        HomePage *home = m_startUp.app()->homePage();
        QVERIFY(home);
        QVERIFY(home->isVisible());
        QCOMPARE(home->size(), QSize(1300, 800));
        QCOMPARE(home->minimumSize(), QSize(1200, 800));
        QVERIFY(home->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(AppContext::mainWindow(), home);
        QVERIFY(AppContext::theme().dark);
        QCOMPARE(AppContext::theme().fontFamily, QStringLiteral("Noto Sans CJK SC"));
        // The data folder is Documents/Tavrix whatever the working folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(RecordStoreHelper::instance().store().folder(), documents + QStringLiteral("/Tavrix"));
        // The file may appear only after run() has returned, hence the polling.
        QTRY_VERIFY(QFile::exists(documents + QStringLiteral("/Tavrix/configs.box")));
    }

    // A second start on the same data folder asks this one to bring its window forward:
    // out of the task bar, in front and with the focus.
    void aSecondStartBringsTheWindowForward()
    {
        HomePage *home = m_startUp.app()->homePage();
        QVERIFY(m_startUp.instance() && m_startUp.instance()->isListening());
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        // Another window takes the focus first; if home stayed active, the later check for
        // activation would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        home->showMinimized();
        QTRY_VERIFY(home->isMinimized());
        QVERIFY(!home->isActiveWindow());

        const QString folder = RecordStoreHelper::instance().store().folder();
        // waitFor turns the event loop while it waits, which lets the listening instance in this
        // same process answer the request.
        QVERIFY(QCoro::waitFor(SingleInstance::askToRaise(folder, std::chrono::milliseconds(0))));
        QTRY_VERIFY(!home->isMinimized());
        QVERIFY(home->isVisible());
        QTRY_VERIFY(home->isActiveWindow());
        QCOMPARE(QApplication::activeWindow(), home);

        // Nobody answers for another data folder: the asking tries again for about its
        // patience, then gives up.
        QElapsedTimer asking;
        asking.start();
        QVERIFY(!QCoro::waitFor(SingleInstance::askToRaise(folder + QStringLiteral("-other"),
                                                           std::chrono::milliseconds(300))));
        QVERIFY(asking.elapsed() >= 200); // it tried again while the patience lasted
        QVERIFY(asking.elapsed() < 5000);
        // The path differs between these two data folders, while a trailing slash does not change
        // it, so both spellings lead to the same instance.
        QVERIFY(SingleInstance::serverPath(folder) != SingleInstance::serverPath(folder + QStringLiteral("-other")));
        QCOMPARE(SingleInstance::serverPath(folder), SingleInstance::serverPath(folder + QStringLiteral("/")));
    }

    void startupRequestReachesTheServer()
    {
        // The request belongs to the run() of the first test; this test sends nothing itself and
        // waits for it to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), 10000);
        QCOMPARE(m_server.requests().first().path, QStringLiteral("/download/12"));
    }

    void themeFollowsTheStoredChoice()
    {
        auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        // The load is repeated until it succeeds, so the update below does not start before the
        // configuration can be read.
        QTRY_VERIFY(QCoro::waitFor(config->loadConfig(QStringLiteral("theme_model"))).ok());
        QVERIFY(QCoro::waitFor(config->updateConfig(QStringLiteral("theme_model"), 2)).ok());
        // Reloading carries the stored 2 into mainThemeModel, which must then hold
        // LightThemeModel.
        QCoro::waitFor(m_startUp.app()->state().loadThemeModel());
        QCOMPARE(mainThemeModel().value(), LightThemeModel);
        QVERIFY(!AppContext::theme().dark);
        // Setting the model directly must reach AppContext without a reload; it also puts the dark
        // theme back for the tests that follow.
        mainThemeModel().set(DarkThemeModel);
        QVERIFY(AppContext::theme().dark);
    }

    void fontFamilySetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("family");
        // The stored word 默认 selects Noto Sans CJK SC, whereas the other name is expected back as
        // it was stored.
        QTest::newRow("default") << QStringLiteral("默认") << QStringLiteral("Noto Sans CJK SC");
        QTest::newRow("other family") << QStringLiteral("DejaVu Sans") << QStringLiteral("DejaVu Sans");
    }

    void fontFamilySetting()
    {
        QFETCH(QString, stored);
        QFETCH(QString, family);
        auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        QVERIFY(QCoro::waitFor(config->updateConfig(QStringLiteral("font_family"), stored)).ok());
        QCoro::waitFor(m_startUp.app()->state().loadFontFamily());
        QCOMPARE(m_startUp.app()->state().fontFamily.value(), family);
        QCOMPARE(AppContext::theme().fontFamily, family);
        QCOMPARE(QApplication::font().family(), family);
    }

    // A Qt error report and an exception escaping an event handler each append one
    // record to the error log, in order, in the log's format.
    void uncaughtErrorsReachTheLog()
    {
        // Records left by earlier tests would break the count of two below.
        QFile::remove(errorLogPath());
        qCritical("forced toolkit error");
        struct Thrower : QObject {
            bool event(QEvent *e) override
            {
                if (e->type() == QEvent::User)
                    throw std::runtime_error("forced uncaught error");
                return QObject::event(e);
            }
        } thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // Delivers the event at once, while thrower is still alive on the stack. The exception has
        // to be caught before this call returns, or the checks below are not reached.
        QCoreApplication::sendPostedEvents(&thrower);

        QFile log(errorLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Only its owner may read it: an error text may name hosts, paths and commands.
        QCOMPARE(log.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString text = QString::fromUtf8(log.readAll());
        // Group 3 is the label and group 4 the one-line message; the fraction of a second may have
        // three or six digits, so both .123 and .123456 match.
        static const QRegularExpression record(
            QStringLiteral("(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?)\\n(\\w+) Error:\\n([^\\n]*)\\n"));
        QList<QStringList> seen;
        for (auto it = record.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            seen.append({m.captured(3), m.captured(4)});
        }
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0], (QStringList{ToolkitErrorLabel, QStringLiteral("forced toolkit error")}));
        QCOMPARE(seen[1], (QStringList{UncaughtErrorLabel, QStringLiteral("forced uncaught error")}));
        QVERIFY(text.endsWith(QStringLiteral("\n\n")));
        // Each record ends in one blank line, so two records give two matches. The count includes
        // overlapping ones: a record ending in three newlines would already add two.
        QCOMPARE(text.count(QStringLiteral("\n\n")), 2);
    }

private:
    test::HttpStandIn m_server;
    StartUp m_startUp;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
