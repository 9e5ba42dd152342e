#include "core/common/util/Toast.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/HostModel.h"
#include "core/model/HostModelAdapter.h"
#include "core/model/ProtectedField.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/secrets/FakeKeyStore.h"
#include "platform/secrets/KeyFileStore.h"
#include "platform/secrets/MasterKey.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace tavrix;
using namespace std::chrono_literals;

// A keychain that takes its time, as one does while it waits for the user to unlock it,
// and then does not answer at all.
class SlowSilentKeychain final : public secrets::KeyStore {
public:
    QCoro::Task<Result<std::optional<QByteArray>>> load() override
    {
        co_await QCoro::sleepFor(3s);
        answered = true;
        co_return makeError(Error::Kind::Remote, QStringLiteral("The unlock prompt was dismissed"));
    }
    QCoro::Task<Result<void>> save(QByteArray) override
    {
        ++saves;
        co_return makeError(Error::Kind::Remote, QStringLiteral("The unlock prompt was dismissed"));
    }
    QString describe() const override { return QStringLiteral("the slow keychain"); }

    bool answered = false;
    int saves = 0;
};

// Start-up with a keychain that answers late and then fails, over a data folder whose
// hosts have sealed passwords: a window is painted long before the answer, the program
// comes up with the passwords unavailable and says so once, and no key is made.
class TestStartUpKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The hosts of an earlier run, sealed under the key its keychain kept.
        FakeKeyStore earlier(FakeKeyStore::Mode::Holds, QByteArray(secrets::MasterKey::KeySize, '\x37'));
        secrets::KeyFileStore none(m_config.filePath(QStringLiteral("none.key")));
        QVERIFY(QCoro::waitFor(secrets::MasterKey::instance().init(earlier, none)).ok());
        AdapterRegistry registry;
        QVERIFY(registerRecordAdapters(registry).ok());
        RecordStore store(RecordStoreHelper::dataFolder(), registry);
        auto box = QCoro::waitFor(store.openBox<HostModel>(QStringLiteral("hosts")));
        QVERIFY(box.ok());
        auto host = std::make_shared<HostModel>();
        host->id = QStringLiteral("h1");
        host->ipAddress = QStringLiteral("127.0.0.1");
        host->name = QStringLiteral("sealed");
        host->password = QStringLiteral("kept secret");
        QVERIFY(QCoro::waitFor(box.value().put(host->id, host)).ok());
        m_sealedBox = box.value().base().paths().box;
        secrets::MasterKey::instance().clear();
    }

    void windowComesBeforeTheKeyAndSecretsAreToldUnavailable()
    {
        SlowSilentKeychain keychain;
        secrets::KeyFileStore file(m_config.filePath(QStringLiteral("master.key")));
        StartUp startUp;
        QStringList told;
        startUp.setMessenger([&told](const QString &text) { told.append(text); });
        startUp.setKeyStores(&keychain, &file);
        QList<QStringList> toasts;
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [&toasts](const QString &title, const QString &text) { toasts.append({title, text}); });

        QElapsedTimer clock;
        clock.start();
        QCoro::Task<int> running = startUp.run();
        QTRY_VERIFY_WITH_TIMEOUT(startUp.waitingWindow() && startUp.waitingWindow()->isVisible(), 2000);
        QVERIFY(QTest::qWaitForWindowExposed(startUp.waitingWindow()));
        const QImage painted = startUp.waitingWindow()->grab().toImage();
        QVERIFY(!keychain.answered);
        QVERIFY(clock.elapsed() < 2500);
        QVERIFY(!painted.isNull());
        QCOMPARE(painted.size(), startUp.waitingWindow()->size());

        const int code = QCoro::waitFor(std::move(running));
        QCOMPARE(code, 0);
        QVERIFY(keychain.answered);
        QVERIFY(told.isEmpty());
        QVERIFY(!startUp.waitingWindow());
        QVERIFY(startUp.app()->homePage()->isVisible());

        QVERIFY(secrets::MasterKey::instance().unavailable());
        QCOMPARE(keychain.saves, 0);
        QVERIFY(!QFile::exists(file.path()));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first(), (QStringList{QStringLiteral("已保存的密码暂不可用"),
                                              QStringLiteral("无法读取系统钥匙串，已保存的密码暂不可用，下次启动时将再次尝试")}));

        // The host is there; its password is not available rather than empty, and storing
        // the host again (as opening a tab does) keeps the sealed password as it was.
        auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        QTRY_VERIFY(hosts->getHostById(QStringLiteral("h1")));
        const auto host = hosts->getHostById(QStringLiteral("h1"));
        QVERIFY(secretUnavailable(*host, HostModelAdapter::PasswordField));
        QFile box(m_sealedBox);
        QVERIFY(box.open(QIODevice::ReadOnly));
        const QByteArray before = box.readAll();
        box.close();
        host->lastConnection = QDateTime::currentDateTime();
        QVERIFY(QCoro::waitFor(hosts->updateHost(host)).ok());
        QVERIFY(box.open(QIODevice::ReadOnly));
        const QByteArray after = box.readAll();
        const qsizetype at = before.indexOf("tvx-secret:1:");
        QVERIFY(at > 0);
        // The text's length stands in the four bytes before it (little-endian).
        const auto *length = reinterpret_cast<const uchar *>(before.constData() + at - 4);
        const QByteArray sealed = before.mid(at, qsizetype(length[0]) | qsizetype(length[1]) << 8);
        QVERIFY(sealed.size() > 40);
        QVERIFY(after.size() > before.size());
        QCOMPARE(after.left(before.size()), before);
        QVERIFY(after.mid(before.size()).contains(sealed));
    }

private:
    QTemporaryDir m_config;
    QString m_sealedBox;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestStartUpKeychain test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startupkeychain.moc"
