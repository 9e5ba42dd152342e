/*
 * Covers a start on a data folder that is already held. A separate RecordStore in the same process
 * opens a box and so plays the other instance; StartUp must then report through its messenger and
 * return AlreadyRunningExitCode. The message box itself is checked apart from that, once per
 * theme, by building it through StartUp::messageBox and reading its properties.
 */
#include "core/model/config_models/ConfigItem.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"
#include "view/app/Application.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace tavrix;

// Another Tavrix holds the data folder: start-up says so and ends with a non-zero code
// instead of opening a window without data.
class TestStartUpBusy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondInstanceIsToldAndEnds()
    {
        AdapterRegistry registry;
        QVERIFY(registerRecordAdapters(registry).ok());
        RecordStore other(RecordStoreHelper::dataFolder(), registry);
        // The store stays in scope to the end of the test, so the folder is still held while run()
        // tries to use it.
        QVERIFY(QCoro::waitFor(other.openBox<ConfigItem>(QStringLiteral("configs"))).ok());

        StartUp startUp;
        QStringList told;
        startUp.setMessenger([&told](const QString &text) { told.append(text); });
        QCOMPARE(QCoro::waitFor(startUp.run()), AlreadyRunningExitCode);
        QCOMPARE(told, QStringList{QStringLiteral("Tavrix 已在运行")});
        QVERIFY(!startUp.app());
    }

    // The message wears the app's theme, whichever is in force, and a Chinese "确定".
    void theMessageIsThemed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void theMessageIsThemed()
    {
        QFETCH(bool, dark);
        const AppTheme before = AppContext::theme();
        const AppTheme theme = dark ? CustomAppTheme::darkTheme() : CustomAppTheme::lightTheme();
        AppContext::setTheme(theme);
        const auto box = StartUp::messageBox(QString::fromUtf8(AlreadyRunningText));
        // The old theme is back before the checks, so they pass only if the box took its colours
        // when it was built.
        AppContext::setTheme(before);

        QCOMPARE(box->text(), QStringLiteral("Tavrix 已在运行"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("确定"));
        QCOMPARE(box->defaultButton(), buttons.first());
        QCOMPARE(box->styleSheet(), theme.styleSheet());
        QCOMPARE(box->palette().color(QPalette::Window), theme.background);
        QCOMPARE(box->palette().color(QPalette::WindowText), theme.onBackground);
        // With equal backgrounds in both themes the palette check above could not tell them apart.
        QVERIFY(theme.background != (dark ? CustomAppTheme::lightTheme() : CustomAppTheme::darkTheme()).background);
    }
};

int main(int argc, char *argv[])
{
    // Widgets need the application object, so it is built before the test and outlives it.
    Application app(argc, argv);
    TestStartUpBusy test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startupbusy.moc"
