#include "core/model/config_models/ConfigItem.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"
#include "view/app/Application.h"
#include "view/app/StartUp.h"

#include <QCoroTask>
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
        QVERIFY(QCoro::waitFor(other.openBox<ConfigItem>(QStringLiteral("configs"))).ok());

        StartUp startUp;
        QStringList told;
        startUp.setMessenger([&told](const QString &text) { told.append(text); });
        QCOMPARE(QCoro::waitFor(startUp.run()), AlreadyRunningExitCode);
        QCOMPARE(told, QStringList{QStringLiteral("Tavrix 已在运行")});
        QVERIFY(!startUp.app());
    }
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestStartUpBusy test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startupbusy.moc"
