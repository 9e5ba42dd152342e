#include "platform/secrets/FakeKeyStore.h"
#include "platform/secrets/KeyFileStore.h"
#include "platform/secrets/MasterKey.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/hosts/HostsPage.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrix;

// The object names of the top-level windows shown, in order.
class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            names.append(watched->objectName());
        return false;
    }

    QStringList names;
};

// Start-up with a keychain that answers at once: no waiting window comes and goes before
// the main window, and the window is there with its host list when start-up ends.
class TestStartUpQuickKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noWaitingWindowWhenTheKeyComesAtOnce()
    {
        FakeKeyStore keychain(FakeKeyStore::Mode::Holds, QByteArray(secrets::MasterKey::KeySize, '\x21'));
        secrets::KeyFileStore file(m_config.filePath(QStringLiteral("master.key")));
        StartUp startUp;
        QStringList told;
        startUp.setMessenger([&told](const QString &text) { told.append(text); });
        startUp.setKeyStores(&keychain, &file);
        ShownWindows shown;

        QCOMPARE(QCoro::waitFor(startUp.run()), 0);
        QCOMPARE(keychain.loads, 1);
        QVERIFY(told.isEmpty());
        QVERIFY(!startUp.waitingWindow());
        QCOMPARE(shown.names, QStringList{QStringLiteral("homePage")});
        HomePage *home = startUp.app()->homePage();
        QVERIFY(home->isVisible());
        QVERIFY(home->findChild<HostsPage *>());

        // Nor does one come later.
        QTest::qWait(StartUp::WaitingWindowDelayMs + 200);
        QCOMPARE(shown.names, QStringList{QStringLiteral("homePage")});
    }

private:
    QTemporaryDir m_config;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestStartUpQuickKey test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startupquickkey.moc"
