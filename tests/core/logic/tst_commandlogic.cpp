#include "LogicTestFixture.h"
#include "TestRecords.h"
#include "core/logic/command/CommandServiceLogic.h"

#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

namespace {

QStringList idsOf(const QList<std::shared_ptr<CommandModel>> &commands)
{
    QStringList ids;
    for (const auto &c : commands)
        ids.append(c->id);
    return ids;
}

} // namespace

// The snippets and their folders: which snippets the list holds after each operation.
class TestCommandLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    static std::shared_ptr<CommandServiceLogic> logic() { return ServiceContainer::instance().ensure<CommandServiceLogic>(); }

    // Root snippets r1, r2, snippets a1, a2 of folder A, the folder A itself; written
    // straight into the boxes, as an earlier run left them.
    void storeEarlierRun()
    {
        auto commands = m_fixture.box<CommandModel>("commands");
        for (const auto &c : {makeCommand("r1", "0"), makeCommand("a1", "A"), makeCommand("r2", "0"),
                              makeCommand("a2", "A")})
            TVX_OK(commands.put(c->id, c));
        auto folders = m_fixture.box<CommandGroupModel>("commandGroups");
        TVX_OK(folders.put(QStringLiteral("A"), makeFolder("A", QStringLiteral("deploy"))));
        m_fixture.restart();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void startListsTheRootAndEveryFolder()
    {
        storeEarlierRun();
        TVX_OK(logic()->initBox());
        QCOMPARE(idsOf(logic()->state->commands.value()), (QStringList{"r1", "r2"}));
        QCOMPARE(logic()->state->commandGroups.size(), 1);
        QCOMPARE(logic()->getCommandGroupById("A")->name, QStringLiteral("deploy"));
        QVERIFY(!logic()->getCommandById("a1")); // only the listed folder is seen
    }

    void fetchByFolder_data()
    {
        QTest::addColumn<QString>("groupId");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("root") << "0" << QStringList{"r1", "r2"};
        QTest::newRow("folder") << "A" << QStringList{"a1", "a2"};
        QTest::newRow("exact id only") << "a" << QStringList{};
        QTest::newRow("unknown") << "B" << QStringList{};
    }

    void fetchByFolder()
    {
        QFETCH(QString, groupId);
        QFETCH(QStringList, expected);
        storeEarlierRun();
        TVX_OK(logic()->initBox());
        TVX_OK(logic()->fetchCommandByGroupId(groupId));
        QCOMPARE(idsOf(logic()->state->commands.value()), expected);
        QCOMPARE(idsOf(logic()->listCommandByGroupId(groupId)), expected);
    }

    void changesListEverySnippet()
    {
        storeEarlierRun();
        TVX_OK(logic()->initBox());
        TVX_OK(logic()->fetchCommandByGroupId("A"));
        TVX_OK(logic()->addCommand(makeCommand("r3", "0")));
        QCOMPARE(idsOf(logic()->state->commands.value()), (QStringList{"a1", "a2", "r1", "r2", "r3"}));

        TVX_OK(logic()->fetchCommandByGroupId("A"));
        TVX_OK(logic()->deleteCommand("r1"));
        QCOMPARE(idsOf(logic()->state->commands.value()), (QStringList{"a1", "a2", "r2", "r3"}));

        TVX_OK(logic()->fetchCommandByGroupId("0"));
        TVX_OK(logic()->updateCommand(makeCommand("a1", "A")));
        QCOMPARE(idsOf(logic()->state->commands.value()), (QStringList{"a1", "a2", "r2", "r3"}));
    }

    void listingByFolderLeavesTheListAlone()
    {
        storeEarlierRun();
        TVX_OK(logic()->initBox());
        QSignalSpy changed(&logic()->state->commands, &ObservableBase::changed);
        QCOMPARE(idsOf(logic()->listCommandByGroupId("A")), (QStringList{"a1", "a2"}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(idsOf(logic()->state->commands.value()), (QStringList{"r1", "r2"}));
    }

    void deletingAFolderKeepsItsSnippets()
    {
        storeEarlierRun();
        TVX_OK(logic()->initBox());
        TVX_OK(logic()->deleteCommandGroup("A"));
        QVERIFY(logic()->state->commandGroups.isEmpty());
        QVERIFY(!logic()->getCommandGroupById("A"));
        QCOMPARE(idsOf(logic()->listCommandByGroupId("A")), (QStringList{"a1", "a2"}));
        QCOMPARE(m_fixture.box<CommandModel>("commands").get(QStringLiteral("a1"))->groupId, QStringLiteral("A"));
    }

    void folderEditedInPlaceRaisesItsVersion()
    {
        TVX_OK(logic()->addCommandGroup(makeFolder("F", QStringLiteral("old"))));
        const auto stored = logic()->getCommandGroupById("F");
        QCOMPARE(stored->version, 1);
        stored->name = QStringLiteral("new");
        TVX_OK(logic()->updateCommandGroup(stored));
        QCOMPARE(m_fixture.box<CommandGroupModel>("commandGroups").get(QStringLiteral("F"))->version, 2);
        TVX_OK(logic()->updateCommandGroup(stored));
        QCOMPARE(m_fixture.box<CommandGroupModel>("commandGroups").get(QStringLiteral("F"))->version, 3);
        m_fixture.restart();
        TVX_OK(logic()->initBox());
        QCOMPARE(logic()->getCommandGroupById("F")->name, QStringLiteral("new"));
        QCOMPARE(logic()->getCommandGroupById("F")->version, 3);
    }
};

QTEST_GUILESS_MAIN(TestCommandLogic)
#include "tst_commandlogic.moc"
