#include "LogicTestFixture.h"
#include "TestRecords.h"
#include "../model/RawBox.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"

#include <QFile>
#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

namespace {

QStringList idsOf(const QList<std::shared_ptr<HostModel>> &hosts)
{
    QStringList ids;
    for (const auto &h : hosts)
        ids.append(h->id);
    return ids;
}

QStringList namesOf(const QList<std::shared_ptr<GroupModel>> &groups)
{
    QStringList names;
    for (const auto &g : groups)
        names.append(g->name);
    return names;
}

} // namespace

// The host, group and key logics: search, group order, deletes and a box that cannot open.
class TestHostLogics : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    static std::shared_ptr<HostServiceLogic> hosts() { return ServiceContainer::instance().ensure<HostServiceLogic>(); }
    static std::shared_ptr<GroupServiceLogic> groups() { return ServiceContainer::instance().ensure<GroupServiceLogic>(); }
    static std::shared_ptr<CertificateServiceLogic> keys()
    {
        return ServiceContainer::instance().ensure<CertificateServiceLogic>();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void search_data()
    {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("expected");
        // h1 web-01 (g1, order 2, no remark), h2 db (g2, no order, remark "backup Web node"),
        // h3 cache (g1, order 1, remark "rack 7"), h4 mail (g2, order -1, no remark).
        QTest::newRow("everything, by order, none as 0") << ""
                                                         << "" << QStringList{"h4", "h2", "h3", "h1"};
        QTest::newRow("case-sensitive: Web is only a remark") << ""
                                                              << "Web" << QStringList{"h2"};
        QTest::newRow("lower-case web is the name") << ""
                                                    << "web" << QStringList{"h1"};
        QTest::newRow("address") << ""
                                 << "10.0.0" << QStringList{"h3", "h1"};
        QTest::newRow("remark only") << ""
                                     << "rack" << QStringList{"h3"};
        QTest::newRow("group") << "g1"
                               << "" << QStringList{"h3", "h1"};
        QTest::newRow("group and keyword") << "g2"
                                           << "ma" << QStringList{"h4"};
        QTest::newRow("group and keyword of another group") << "g1"
                                                            << "Web" << QStringList{};
        QTest::newRow("unknown group") << "g9"
                                       << "" << QStringList{};
        QTest::newRow("keyword used untrimmed") << ""
                                                << " db" << QStringList{};
        QTest::newRow("no match across a name and its address") << ""
                                                                << "0110" << QStringList{};
        QTest::newRow("no match across two hosts") << ""
                                                   << "9db" << QStringList{};
        QTest::newRow("a host matching in two fields is listed once") << ""
                                                                      << "1" << QStringList{"h4", "h2", "h3", "h1"};
        QTest::newRow("the last field of the last host") << ""
                                                         << "0.1" << QStringList{"h1"};
        QTest::newRow("a keyword ending where a remark ends") << ""
                                                              << "node" << QStringList{"h2"};
        QTest::newRow("group and address") << "g1"
                                           << "10.0.0" << QStringList{"h3", "h1"};
        QTest::newRow("a noncharacter in the keyword matches no field") << "" << QString(QChar(0xFFFF)) << QStringList{};
        QTest::newRow("a noncharacter beside text") << "" << (QStringLiteral("db") + QChar(0xFFFF)) << QStringList{};
    }

    void searchFollowsAnEdit()
    {
        TVX_OK(hosts()->addHost(makeHost("h1", "web-01", "10.0.0.1", "g1", 2)));
        TVX_OK(hosts()->addHost(makeHost("h2", "db", "10.0.0.2", "g1", 1)));
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "web")), QStringList{"h1"});
        TVX_OK(hosts()->updateHost(makeHost("h1", "api", "10.0.0.1", "g1", 2, QStringLiteral("web front"))));
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "api")), QStringList{"h1"});
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "web-01")), QStringList{});
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "web")), QStringList{"h1"});
        TVX_OK(hosts()->deleteHost("h1"));
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "10.0.0")), QStringList{"h2"});
    }

    void search()
    {
        QFETCH(QString, groupId);
        QFETCH(QString, keyword);
        QFETCH(QStringList, expected);
        TVX_OK(hosts()->addHost(makeHost("h1", "web-01", "10.0.0.1", "g1", 2)));
        TVX_OK(hosts()->addHost(makeHost("h2", "db", "192.168.1.5", "g2", std::nullopt, QStringLiteral("backup Web node"))));
        TVX_OK(hosts()->addHost(makeHost("h3", "cache", "10.0.0.3", "g1", 1, QStringLiteral("rack 7"))));
        TVX_OK(hosts()->addHost(makeHost("h4", "mail", "172.16.0.9", "g2", -1)));
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword(groupId, keyword)), expected);
        // The table reads the same rows one by one from the positions.
        const HostSelection selection = hosts()->selectHostsByGroupIdAndKeyword(groupId, keyword);
        QStringList picked;
        for (qsizetype i = 0; i < selection.size(); ++i)
            picked.append(selection.at(i)->id);
        QCOMPARE(picked, expected);
    }

    void searchReadsTheBoxNotTheList()
    {
        TVX_OK(hosts()->addHost(makeHost("h1", "web-01")));
        // Written around the logic: its list does not know it, the search does.
        auto box = m_fixture.box<HostModel>("hosts");
        TVX_OK(box.put(QStringLiteral("h2"), makeHost("h2", "web-02")));
        QCOMPARE(hosts()->state->hosts.size(), 1);
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "web")), (QStringList{"h1", "h2"}));
        QVERIFY(!hosts()->getHostById("h2"));
    }

    void listHoldsTheStoredRecordsInKeyOrder()
    {
        QSignalSpy changed(&hosts()->state->hosts, &ObservableBase::changed);
        TVX_OK(hosts()->addHost(makeHost("b")));
        TVX_OK(hosts()->addHost(makeHost("a")));
        QCOMPARE(idsOf(hosts()->state->hosts.value()), (QStringList{"a", "b"}));
        QVERIFY(changed.count() >= 2);
        // The very objects of the box, not copies.
        QCOMPARE(hosts()->getHostById("a").get(), m_fixture.box<HostModel>("hosts").get(QStringLiteral("a")).get());
        QVERIFY(!hosts()->getHostById("zz"));
    }

    void sortKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("Chinese") << "北京"
                                 << "beijing";
        QTest::newRow("mixed") << "Web组"
                               << "webzu";
        QTest::newRow("Latin lower-cased") << "Alpha"
                                           << "alpha";
        QTest::newRow("digits and signs kept") << "db-2"
                                               << "db-2";
        QTest::newRow("empty") << ""
                               << "";
    }

    void sortKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(GroupState::getSortKey(name), key);
    }

    void groupsAreListedByPinyin()
    {
        TVX_OK(groups()->addGroup(makeGroup("g1", QStringLiteral("上海"))));
        TVX_OK(groups()->addGroup(makeGroup("g2", QStringLiteral("北京"))));
        TVX_OK(groups()->addGroup(makeGroup("g3", QStringLiteral("alpha"))));
        QCOMPARE(namesOf(groups()->state->groups.value()), (QStringList{"alpha", "北京", "上海"}));

        // The order holds after an update and at the next start.
        auto renamed = makeGroup("g3", QStringLiteral("zeta"));
        TVX_OK(groups()->updateGroup(renamed));
        QCOMPARE(namesOf(groups()->state->groups.value()), (QStringList{"北京", "上海", "zeta"}));
        m_fixture.restart();
        TVX_OK(groups()->initBox());
        QCOMPARE(namesOf(groups()->state->groups.value()), (QStringList{"北京", "上海", "zeta"}));
    }

    void groupLogicSharesTheRegisteredHostLogic()
    {
        const auto registered = hosts();
        QCOMPARE(groups()->hostServiceLogic.get(), registered.get());
        // A second instance shares the first one's state.
        GroupServiceLogic another;
        QCOMPARE(another.state.get(), groups()->state.get());
    }

    void deletingAGroupOrAKeyLeavesTheHosts()
    {
        auto host = makeHost("h1", "web", "10.0.0.1", "g1");
        host->connectionType = 1;
        host->certificateId = QStringLiteral("c1");
        TVX_OK(hosts()->addHost(host));
        TVX_OK(groups()->addGroup(makeGroup("g1")));
        TVX_OK(keys()->addCertificate(makeCertificate("c1")));
        TVX_OK(groups()->deleteGroup("g1"));
        TVX_OK(keys()->deleteCertificate("c1"));
        QVERIFY(groups()->state->groups.isEmpty());
        QVERIFY(keys()->state->certificates.isEmpty());
        const auto stored = m_fixture.box<HostModel>("hosts").get(QStringLiteral("h1"));
        QCOMPARE(stored->groupId, QStringLiteral("g1"));
        QCOMPARE(stored->certificateId, std::optional<QString>(QStringLiteral("c1")));
        // Still found with the empty group id.
        QCOMPARE(idsOf(hosts()->fetchHostByGroupIdAndKeyword("", "")), QStringList{"h1"});
    }

    void deletingAnUnknownIdReloadsOnly()
    {
        TVX_OK(hosts()->addHost(makeHost("h1")));
        QSignalSpy changed(&hosts()->state->hosts, &ObservableBase::changed);
        TVX_OK(hosts()->deleteHost("nobody"));
        TVX_OK(groups()->deleteGroup("nobody"));
        TVX_OK(keys()->deleteCertificate("nobody"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(idsOf(hosts()->state->hosts.value()), QStringList{"h1"});
        TVX_OK(hosts()->deleteHost("h1"));
        QVERIFY(hosts()->state->hosts.isEmpty());
        QVERIFY(!m_fixture.box<HostModel>("hosts").containsKey(QStringLiteral("h1")));
    }

    // A box that cannot be opened (here: a record the program cannot read) makes every call
    // answer with an error that names the box; nothing crashes and nothing is written.
    void unreadableBoxAnswersWithAnError()
    {
        const QString path = QDir(m_fixture.folder()).filePath(QStringLiteral("hosts.box"));
        // A host that holds nothing but its id cannot be read.
        const QByteArray frame = rawbox::frame("h1", rawbox::recordV(0, {{0, rawbox::textV("h1")}}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(frame);
        file.close();

        const Result<void> opened = QCoro::waitFor(hosts()->initBox());
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error().message.contains(QLatin1String("hosts")), qPrintable(opened.error().message));
        const Result<void> added = QCoro::waitFor(hosts()->addHost(makeHost("h2")));
        QVERIFY(!added.ok());
        QVERIFY(!QCoro::waitFor(hosts()->updateHost(makeHost("h2"))).ok());
        QVERIFY(!QCoro::waitFor(hosts()->deleteHost("h1")).ok());
        QVERIFY(hosts()->state->hosts.isEmpty());
        QVERIFY(hosts()->fetchHostByGroupIdAndKeyword("", "").isEmpty());
        QVERIFY(!hosts()->getHostById("h1"));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), frame);
    }
};

QTEST_GUILESS_MAIN(TestHostLogics)
#include "tst_hostlogics.moc"
