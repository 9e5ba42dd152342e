#include "LogicTestFixture.h"
#include "TestRecords.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"

#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;

namespace {

QStringList idsOf(const QList<std::shared_ptr<NoteModel>> &notes)
{
    QStringList ids;
    for (const auto &n : notes)
        ids.append(n->id);
    return ids;
}

} // namespace

// The notes list: newest first after a full load, key order after a filter, and every
// change ending with the full load.
class TestNoteLogics : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    static std::shared_ptr<NotesServiceLogic> notes() { return ServiceContainer::instance().ensure<NotesServiceLogic>(); }
    static std::shared_ptr<NoteGroupsServiceLogic> noteGroups()
    {
        return ServiceContainer::instance().ensure<NoteGroupsServiceLogic>();
    }

    // n1 10:00 "Nginx" in g1, n2 12:00 "todo" in g2 with "nginx reload" in its text,
    // n3 11:00 "shopping" in g1.
    void storeThreeNotes()
    {
        TVX_OK(notes()->addNote(makeNote("n1", QStringLiteral("Nginx"), QStringLiteral("proxy"), "g1", at(10))));
        TVX_OK(notes()->addNote(makeNote("n2", QStringLiteral("todo"), QStringLiteral("nginx reload"), "g2", at(12))));
        TVX_OK(notes()->addNote(makeNote("n3", QStringLiteral("shopping"), QStringLiteral("milk"), "g1", at(11))));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void newestFirstAfterStartAndEveryChange()
    {
        storeThreeNotes();
        QCOMPARE(idsOf(notes()->state->notes.value()), (QStringList{"n2", "n3", "n1"}));
        m_fixture.restart();
        QTRY_COMPARE(idsOf(notes()->state->notes.value()), (QStringList{"n2", "n3", "n1"}));

        auto changed = makeNote("n1", QStringLiteral("Nginx"), QStringLiteral("proxy"), "g1", at(13));
        TVX_OK(notes()->updateNote(changed));
        QCOMPARE(idsOf(notes()->state->notes.value()), (QStringList{"n1", "n2", "n3"}));
        TVX_OK(notes()->deleteNote("n2"));
        QCOMPARE(idsOf(notes()->state->notes.value()), (QStringList{"n1", "n3"}));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("keyword in the plain text only") << "keyword"
                                                        << "nginx" << QStringList{"n2"};
        QTest::newRow("keyword is case-sensitive") << "keyword"
                                                   << "Nginx" << QStringList{"n1"};
        QTest::newRow("keyword in title and text, key order") << "keyword"
                                                              << "o" << QStringList{"n1", "n2", "n3"};
        QTest::newRow("no match") << "keyword"
                                  << "zzz" << QStringList{};
        QTest::newRow("empty keyword: full load") << "keyword"
                                                  << "" << QStringList{"n2", "n3", "n1"};
        QTest::newRow("group, key order") << "group"
                                          << "g1" << QStringList{"n1", "n3"};
        QTest::newRow("group without notes") << "group"
                                             << "g9" << QStringList{};
        QTest::newRow("all: full load") << "group"
                                        << "all" << QStringList{"n2", "n3", "n1"};
        QTest::newRow("empty group: full load") << "group"
                                                << "" << QStringList{"n2", "n3", "n1"};
    }

    void filters()
    {
        QFETCH(QString, by);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        storeThreeNotes();
        if (by == QLatin1String("keyword"))
            TVX_OK(notes()->fetchNotesByKeyword(value));
        else
            TVX_OK(notes()->fetchNotesByGroupId(value));
        QCOMPARE(idsOf(notes()->state->notes.value()), expected);
    }

    void groupFilterWithNoNoteStoredLeavesTheList()
    {
        TVX_OK(notes()->initBox());
        auto stale = makeNote("gone");
        notes()->state->notes.set({stale}); // what the page last showed
        QSignalSpy changed(&notes()->state->notes, &ObservableBase::changed);
        TVX_OK(notes()->fetchNotesByGroupId("g1"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(idsOf(notes()->state->notes.value()), QStringList{"gone"});
    }

    void addWhileFilteredListsEveryNote()
    {
        storeThreeNotes();
        TVX_OK(notes()->fetchNotesByKeyword("milk"));
        QCOMPARE(idsOf(notes()->state->notes.value()), QStringList{"n3"});
        TVX_OK(notes()->addNote(makeNote("n4", QStringLiteral("new"), QString(), "g1", at(9))));
        QCOMPARE(idsOf(notes()->state->notes.value()), (QStringList{"n2", "n3", "n1", "n4"}));
    }

    void updateOfANoteOutsideTheFilterKeepsItsVersion()
    {
        storeThreeNotes();
        TVX_OK(notes()->fetchNotesByGroupId("g2"));
        QVERIFY(!notes()->getNoteById("n1"));
        auto copy = makeNote("n1", QStringLiteral("Nginx"), QStringLiteral("proxy"), "g1", at(10));
        copy->version = 5;
        TVX_OK(notes()->updateNote(copy));
        QCOMPARE(m_fixture.box<NoteModel>("notes").get(QStringLiteral("n1"))->version, 5);
    }

    void everyNewInstanceReloadsTheSharedList()
    {
        storeThreeNotes();
        TVX_OK(notes()->fetchNotesByKeyword("milk"));
        QCOMPARE(notes()->state->notes.size(), 1);
        NotesServiceLogic opened; // as the notes page does; the container keeps the first
        QCOMPARE(opened.state.get(), notes()->state.get());
        QTRY_COMPARE(idsOf(notes()->state->notes.value()), (QStringList{"n2", "n3", "n1"}));
    }

    void noteGroupsInKeyOrder()
    {
        TVX_OK(noteGroups()->addGroup(makeNoteGroup("b", QStringLiteral("work"))));
        TVX_OK(noteGroups()->addGroup(makeNoteGroup("a", QStringLiteral("home"))));
        QCOMPARE(noteGroups()->state->noteGroups.size(), 2);
        QCOMPARE(noteGroups()->state->noteGroups.at(0)->id, QStringLiteral("a")); // key order
        QCOMPARE(noteGroups()->getGroupById("b")->name, QStringLiteral("work"));

        TVX_OK(notes()->addNote(makeNote("n1", QStringLiteral("t"), QString(), "b")));
        TVX_OK(noteGroups()->deleteGroup("b"));
        QVERIFY(!noteGroups()->getGroupById("b"));
        QCOMPARE(m_fixture.box<NoteModel>("notes").get(QStringLiteral("n1"))->groupId, QStringLiteral("b"));
    }
};

QTEST_GUILESS_MAIN(TestNoteLogics)
#include "tst_notelogics.moc"
