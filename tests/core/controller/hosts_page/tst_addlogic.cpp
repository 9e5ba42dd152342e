#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/common/util/Toast.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "platform/secrets/FakeKeyStore.h"
#include "platform/secrets/KeyFileStore.h"

#include <QSignalSpy>
#include <QUuid>

using namespace tavrix;
using namespace tavrix::test;

class TestAddLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::shared_ptr<AddLogic> m_logic;
    QStringList m_toasts;
    QStringList m_opened;

    std::shared_ptr<HostServiceLogic> hosts() { return ServiceContainer::instance().ensure<HostServiceLogic>(); }
    AddState &form() { return *m_logic->state; }

    std::shared_ptr<HostModel> save(bool connect = false) { return QCoro::waitFor(m_logic->saveHost(connect)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { m_toasts.append(title + QLatin1Char('/') + text); });
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_toasts.clear();
        m_opened.clear();
        HostsLogic::setCreateTerm([this](const std::shared_ptr<HostModel> &host, int) {
            m_opened.append(host->id + QLatin1Char('@') + host->ipAddress);
        });
        m_logic = ServiceContainer::instance().put(std::make_shared<AddLogic>());
        TVX_OK(hosts()->initBox());
    }

    void cleanup()
    {
        m_logic.reset();
        HostsLogic::setCreateTerm({});
        m_fixture.stop();
    }

    void onlyAnAddressStoresTheDefaults()
    {
        form().addressController.set(QStringLiteral(" 10.1.2.3 "));
        const auto saved = save();
        QVERIFY(saved);
        QVERIFY(m_toasts.isEmpty());
        const auto stored = hosts()->getHostById(saved->id);
        QVERIFY(stored);
        QVERIFY(!QUuid::fromString(stored->id).isNull());
        QCOMPARE(stored->ipAddress, QStringLiteral("10.1.2.3"));
        QCOMPARE(stored->port, 22);
        QCOMPARE(stored->username, QStringLiteral("root"));
        QCOMPARE(stored->name, QStringLiteral("10.1.2.3"));
        QCOMPARE(stored->groupId, QStringLiteral("default"));
        QCOMPARE(stored->connectionType, 0);
        QCOMPARE(stored->encoding, QStringLiteral("utf-8"));
        QVERIFY(!stored->order);
        QVERIFY(!stored->lastConnection);
        QCOMPARE(stored->version, 1);
        QVERIFY(m_opened.isEmpty());
    }

    void refusedForms_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("authType");
        QTest::addColumn<QString>("toast");
        const QString title = QStringLiteral("参数校验异常/");
        const QString portText = title + QStringLiteral("端口必须是 1 到 65535 之间的数字");
        QTest::newRow("blank address") << "   "
                                       << "" << 0 << title + QStringLiteral("请输入IP地址");
        QTest::newRow("certificate not chosen") << "10.0.0.1"
                                                << "" << 1 << title + QStringLiteral("请选择您的证书");
        QTest::newRow("port not a number") << "10.0.0.1"
                                           << "22a" << 0 << portText;
        QTest::newRow("port zero") << "10.0.0.1"
                                   << "0" << 0 << portText;
        QTest::newRow("port too large") << "10.0.0.1"
                                        << "65536" << 0 << portText;
        QTest::newRow("port negative") << "10.0.0.1"
                                       << "-22" << 0 << portText;
    }

    void refusedForms()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(int, authType);
        QFETCH(QString, toast);
        form().addressController.set(address);
        form().portController.set(port);
        form().authType.set(authType);
        QVERIFY(!save(true));
        QCOMPARE(m_toasts, QStringList({toast}));
        QVERIFY(hosts()->state->hosts.isEmpty());
        QVERIFY(m_opened.isEmpty());
    }

    void fieldsAreReadAsTheyShould_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint64>("storedPort");
        QTest::addColumn<qint64>("storedOrder"); // -1: none
        QTest::addColumn<QString>("storedName");
        QTest::newRow("leading zeros") << "2222"
                                       << "007"
                                       << "web"
                                       << "pw" << qint64(2222) << qint64(7) << "web";
        QTest::newRow("blank name") << " 65535 "
                                    << ""
                                    << "   "
                                    << "pw" << qint64(65535) << qint64(-1) << "10.0.0.5";
        QTest::newRow("password kept as typed") << "1"
                                                << "0"
                                                << "x"
                                                << "  s3cret \t" << qint64(1) << qint64(0) << "x";
    }

    void fieldsAreReadAsTheyShould()
    {
        QFETCH(QString, port);
        QFETCH(QString, order);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(qint64, storedPort);
        QFETCH(qint64, storedOrder);
        QFETCH(QString, storedName);
        form().addressController.set(QStringLiteral("10.0.0.5"));
        form().portController.set(port);
        form().orderController.set(order);
        form().nameController.set(name);
        form().passwordController.set(password);
        const auto saved = save();
        QVERIFY(saved);
        const auto stored = hosts()->getHostById(saved->id);
        QCOMPARE(stored->port, storedPort);
        QCOMPARE(stored->order.value_or(-1), storedOrder);
        QCOMPARE(stored->name, storedName);
        QCOMPARE(stored->password.value_or(QString()), password);
    }

    void anEditKeepsIdAndLastConnectionAndRaisesTheVersion()
    {
        auto host = makeHost(QStringLiteral("h1"), QStringLiteral("old"), QStringLiteral("10.0.0.1"));
        host->lastConnection = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
        host->encoding = QStringLiteral("Big5");
        host->connectionType = 2;
        host->password = QStringLiteral("kept");
        host->syncStatus = 1;
        TVX_OK(hosts()->addHost(host));
        TVX_OK(hosts()->updateHost(hosts()->getHostById(QStringLiteral("h1")))); // version 2

        form().hostId.set(QStringLiteral("h1"));
        QVERIFY(m_logic->prefill());
        // A host without order shows 0, and its group, not stored, reads as the default.
        QCOMPARE(form().orderController.value(), QStringLiteral("0"));
        QCOMPARE(form().portController.value(), QStringLiteral("22"));
        form().nameController.set(QStringLiteral("new"));
        const auto saved = save(true);
        QVERIFY(saved);
        const auto stored = hosts()->getHostById(QStringLiteral("h1"));
        QCOMPARE(hosts()->state->hosts.size(), 1);
        QCOMPARE(stored->name, QStringLiteral("new"));
        QCOMPARE(stored->version, 3);
        QCOMPARE(stored->syncStatus, 0);
        QCOMPARE(stored->order.value_or(-1), 0);
        QCOMPARE(stored->lastConnection, std::optional<QDateTime>(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))));
        // Never visited: the encoding and the hidden password stay.
        QCOMPARE(stored->encoding, QStringLiteral("Big5"));
        QCOMPARE(stored->connectionType, 2);
        QCOMPARE(stored->password.value_or(QString()), QStringLiteral("kept"));
        // "保存并连接" connects with the updated record.
        QCOMPARE(m_opened, QStringList({QStringLiteral("h1@10.0.0.1")}));
    }

    // A stored password that does not open in this run (another key) is shown as not
    // available, and an edit that leaves the field empty keeps it: with the right key back
    // it reads as it was stored.
    void anEditKeepsAPasswordThatCannotBeOpened()
    {
        auto host = makeHost(QStringLiteral("h1"), QStringLiteral("old"), QStringLiteral("10.0.0.1"));
        host->password = QStringLiteral("sealed one");
        TVX_OK(hosts()->addHost(host));
        const QByteArray ownKey = secrets::MasterKey::instance().key().toByteArray();
        secrets::KeyFileStore unused(m_fixture.folder() + QStringLiteral("/unused.key"));
        auto useKey = [&unused](const QByteArray &key) {
            FakeKeyStore keychain(FakeKeyStore::Mode::Holds, key);
            return QCoro::waitFor(secrets::MasterKey::instance().init(keychain, unused)).ok();
        };
        auto reopen = [this] {
            m_fixture.restart();
            m_logic = ServiceContainer::instance().put(std::make_shared<AddLogic>());
            return QCoro::waitFor(hosts()->initBox()).ok();
        };

        QVERIFY(useKey(QByteArray(secrets::MasterKey::KeySize, '\x99')));
        QVERIFY(reopen());
        form().hostId.set(QStringLiteral("h1"));
        QVERIFY(m_logic->prefill());
        QVERIFY(form().passwordUnavailable.value());
        QCOMPARE(form().passwordController.value(), QString());
        form().nameController.set(QStringLiteral("renamed"));
        QVERIFY(save());

        const bool restored = useKey(ownKey);
        QVERIFY(restored);
        QVERIFY(reopen());
        const auto stored = hosts()->getHostById(QStringLiteral("h1"));
        QCOMPARE(stored->name, QStringLiteral("renamed"));
        QCOMPARE(stored->password.value_or(QString()), QStringLiteral("sealed one"));
        form().hostId.set(QStringLiteral("h1"));
        QVERIFY(m_logic->prefill());
        QVERIFY(!form().passwordUnavailable.value());
    }

    void prefillOfADeletedGroupFallsBackToTheDefault()
    {
        auto groups = ServiceContainer::instance().ensure<GroupServiceLogic>();
        TVX_OK(groups->addGroup(makeGroup(QStringLiteral("g1"))));
        TVX_OK(hosts()->addHost(makeHost(QStringLiteral("h1"), QStringLiteral("n"), QStringLiteral("1.2.3.4"), QStringLiteral("g1"))));
        form().hostId.set(QStringLiteral("h1"));
        QVERIFY(m_logic->prefill());
        QCOMPARE(form().groupId.value(), QStringLiteral("g1"));

        auto second = std::make_shared<AddLogic>();
        TVX_OK(groups->deleteGroup(QStringLiteral("g1")));
        second->state->hostId.set(QStringLiteral("h1"));
        QVERIFY(second->prefill());
        QCOMPARE(second->state->groupId.value(), QStringLiteral("default"));
    }

    void anEditOfAVanishedHostStoresANewRecordUnderItsId()
    {
        form().hostId.set(QStringLiteral("vanished"));
        QVERIFY(!m_logic->prefill());
        QVERIFY(form().addressController.value().isEmpty());
        form().addressController.set(QStringLiteral("10.9.9.9"));
        QVERIFY(save());
        const auto stored = hosts()->getHostById(QStringLiteral("vanished"));
        QVERIFY(stored);
        QCOMPARE(stored->version, 1);
    }

    void theCertificateIdIsKeptWhateverTheType()
    {
        form().addressController.set(QStringLiteral("10.0.0.7"));
        form().authType.set(1);
        form().certificateId.set(QStringLiteral("c1"));
        form().authType.set(0);
        const auto saved = save();
        QVERIFY(saved);
        QCOMPARE(hosts()->getHostById(saved->id)->certificateId.value_or(QString()), QStringLiteral("c1"));
    }
};

QTEST_GUILESS_MAIN(TestAddLogic)
#include "tst_addlogic.moc"
