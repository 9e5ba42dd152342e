/*
 * Drives the notes controller against a store that is started again for each test, and looks at
 * the outcome in two places: the boxes on the store itself and the list the notes service keeps
 * for the page. Notes get in straight through the service or by way of the draft: open the editor,
 * change title or content, save. Filter, search text, draft and open editor live in the controller
 * and carry over from one step of a test to the next. Where a call returns before its effect
 * shows, the result is polled with the QTRY macros; awaited saves are compared at once.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "support/TestClock.h"

#include <QUuid>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;
using notes_page::NotesLogic;

// The notes page's controller on a real store: saving through the editor's draft, the
// list after searches and filters, and the group rules.
class TestNotesLogic : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;

    // Fetched again at each use instead of being kept in a member. The tests need the same
    // controller back within one test: a filter set through one call must still hold for the
    // createNewNote() of the next.
    static std::shared_ptr<NotesLogic> logic() { return ServiceContainer::instance().ensure<NotesLogic>(); }

    Box<NoteModel> notesBox() { return m_fixture.box<NoteModel>(QStringLiteral("notes")); }
    // Reads the box and not the service's list, so a test sees what was written. The callers
    // dereference the result unchecked, so the id has to be stored before.
    std::shared_ptr<NoteModel> stored(const QString &id) { return notesBox().get(id); }

    // Copies the ids in list order. QTRY_COMPARE evaluates the call again at each poll, so a list
    // that is replaced meanwhile is seen.
    static QStringList listedIds()
    {
        QStringList ids;
        for (const auto &note : logic()->notesServiceLogic->state->notes)
            ids.append(note->id);
        return ids;
    }

    // n1 10:00 "Nginx" in g1, n2 12:00 "todo" in g2 with "nginx reload", n3 11:00 in g1.
    void storeThreeNotes()
    {
        // Written through the service, so no draft or editor takes part. The times make the two
        // orders differ: newest first gives n2, n3, n1, key order gives n1, n2, n3, and the tests
        // below tell a date list from a search result by that.
        auto notes = logic()->notesServiceLogic;
        TVX_OK(notes->addNote(makeNote("n1", QStringLiteral("Nginx"), QStringLiteral("proxy"), "g1", at(10))));
        TVX_OK(notes->addNote(makeNote("n2", QStringLiteral("todo"), QStringLiteral("nginx reload"), "g2", at(12))));
        TVX_OK(notes->addNote(makeNote("n3", QStringLiteral("shopping"), QStringLiteral("milk"), "g1", at(11))));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(m_fixture.start()); }
    void cleanup() { m_fixture.stop(); }

    void newNoteTakesTheFilterAndIsNotStoredBeforeItsSave()
    {
        logic()->filterNotesByGroup(QStringLiteral("g7"));
        const auto note = logic()->createNewNote(NoteModel::Markdown);
        QCOMPARE(note->title, QStringLiteral("新建笔记"));
        QCOMPARE(note->groupId, QStringLiteral("g7"));
        QCOMPARE(note->type, NoteModel::Markdown);
        QCOMPARE(note->version, qint64(0));
        QVERIFY(note->content.isEmpty() && note->plainText.isEmpty());
        // Also proves that the id parses: a malformed text gives a null QUuid, whose version is
        // not Random.
        QCOMPARE(QUuid::fromString(note->id).version(), QUuid::Random);
        logic()->openEditor(note);
        QVERIFY(logic()->state->editorOpen.value());
        // Creating the note and opening the editor have both happened by now, and the box is still
        // empty: only a save writes.
        QCOMPARE(notesBox().length(), 0);
    }

    void firstSaveStoresVersionZeroThenOneAndBackWithoutChangeSavesAgain()
    {
        // The test clock stands at 13:00, later than the three notes, until it is advanced by
        // hand. That lets the saved times be compared exactly.
        TestClock clock(at(13));
        storeThreeNotes();
        const auto note = logic()->createNewNote(NoteModel::Markdown);
        logic()->openEditor(note);
        logic()->setDraftTitle(QString()); // an empty title is stored as it is
        logic()->setDraftContent(QStringLiteral("# Title"), QStringLiteral("# Title"));
        TVX_OK(logic()->saveAndCloseEditor());
        QVERIFY(!logic()->state->editorOpen.value());
        // Closing the editor leaves the note current; the shared pointers are compared, so it must
        // be the same object and not an equal copy.
        QCOMPARE(logic()->state->currentNote.value(), note);
        QCOMPARE(stored(note->id)->version, qint64(0));
        QCOMPARE(stored(note->id)->title, QString());
        QCOMPARE(stored(note->id)->content, QStringLiteral("# Title"));

        // The first save stored the new note with version 0; saving the same note again finds it
        // stored and counts up to 1.
        TVX_OK(logic()->updateNote(note));
        QCOMPARE(stored(note->id)->version, qint64(1));

        // An old note opened and left by the back arrow untouched: a new time, first in
        // the list, one version up.
        const auto old = logic()->notesServiceLogic->getNoteById(QStringLiteral("n1"));
        QVERIFY(old);
        // Taken as a number before the save, because the object itself goes into the editor.
        const qint64 version = old->version;
        QCOMPARE(stored(note->id)->updatedAt, at(13));
        // One millisecond later than the note saved just now: n1's new time is the later.
        clock.advanceMs(1);
        logic()->openEditor(old);
        TVX_OK(logic()->saveAndCloseEditor());
        QCOMPARE(stored(QStringLiteral("n1"))->version, version + 1);
        QCOMPARE(stored(QStringLiteral("n1"))->updatedAt, at(13).addMSecs(1));
        QCOMPARE(stored(QStringLiteral("n1"))->content, QStringLiteral("proxy"));
        // value(0) gives an empty string while the list is empty, where an index would assert
        // during the polling.
        QTRY_COMPARE(listedIds().value(0), QStringLiteral("n1"));
    }

    void searchAndFilterReplaceTheList()
    {
        storeThreeNotes();
        QTRY_COMPARE(listedIds(), (QStringList{"n2", "n3", "n1"}));
        // The search heeds case and looks at the content too: n1's title "Nginx" does not match
        // "nginx", n2's "nginx reload" does.
        logic()->searchNotes(QStringLiteral("nginx"));
        QTRY_COMPARE(listedIds(), QStringList{"n2"});
        logic()->searchNotes(QStringLiteral("o"));
        QTRY_COMPARE(listedIds(), (QStringList{"n1", "n2", "n3"})); // key order, not by date
        // An empty search text brings back the full list by date.
        logic()->searchNotes(QString());
        QTRY_COMPARE(listedIds(), (QStringList{"n2", "n3", "n1"}));
        logic()->filterNotesByGroup(QStringLiteral("g-empty"));
        QTRY_VERIFY(listedIds().isEmpty());
        // "all" lifts the group filter: notes of g1 and g2 are listed together.
        logic()->filterNotesByGroup(QStringLiteral("all"));
        QTRY_COMPARE(listedIds(), (QStringList{"n2", "n3", "n1"}));
    }

    void saveSearchesAgainWithTheSearchText()
    {
        storeThreeNotes();
        logic()->searchNotes(QStringLiteral("o"));
        QTRY_COMPARE(listedIds().size(), 3);
        const auto note = logic()->notesServiceLogic->getNoteById(QStringLiteral("n3"));
        TVX_OK(logic()->updateNote(note));
        // Key order shows that the search result is still in place. By date, n2 of 12:00 would
        // stand before n1 of 10:00.
        QTRY_COMPARE(listedIds(), (QStringList{"n1", "n2", "n3"}));
        TVX_OK(logic()->deleteNote(QStringLiteral("n2")));
        QTRY_COMPARE(listedIds(), (QStringList{"n1", "n3"}));
    }

    void noGroupIsStoredAsAllAndKeepsTheChangeTime()
    {
        storeThreeNotes();
        const auto note = logic()->notesServiceLogic->getNoteById(QStringLiteral("n1"));
        const QDateTime changed = note->updatedAt;
        // An empty group id means no group. The call is not awaited, so the first look at the
        // store is polled; the time and version belong to the same write and need no polling.
        logic()->changeNoteGroup(note, QString());
        QTRY_COMPARE(stored(QStringLiteral("n1"))->groupId, QStringLiteral("all"));
        QCOMPARE(stored(QStringLiteral("n1"))->updatedAt, changed);
        QCOMPARE(stored(QStringLiteral("n1"))->version, qint64(1));
    }

    void groupNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("stored");
        // Names are not trimmed: three blanks count as a name. Equal names are not merged either,
        // so adding "工作" twice leaves two groups. Only the empty name is turned down.
        QTest::newRow("blanks") << QStringList{QStringLiteral("   ")} << 1;
        QTest::newRow("duplicates") << QStringList{QStringLiteral("工作"), QStringLiteral("工作")} << 2;
        QTest::newRow("empty refused") << QStringList{QString()} << 0;
    }

    void groupNames()
    {
        QFETCH(QStringList, names);
        // Hides the member function stored() inside this test; here it is the expected number of
        // groups.
        QFETCH(int, stored);
        for (const QString &name : names)
            QCOMPARE(logic()->addGroup(name), !name.isEmpty());
        auto groups = logic()->noteGroupsServiceLogic;
        QTRY_COMPARE(int(groups->state->noteGroups.size()), stored);
        for (const auto &group : groups->state->noteGroups) {
            QVERIFY(names.contains(group->name));
            QCOMPARE(group->version, qint64(0));
        }
    }

    void renameToEmptyKeepsTheName()
    {
        auto groups = logic()->noteGroupsServiceLogic;
        TVX_OK(groups->addGroup(makeNoteGroup("g1", QStringLiteral("工作"))));
        const auto group = groups->getGroupById(QStringLiteral("g1"));
        // A refused rename must leave the group object itself untouched, since the page shows that
        // object's name.
        QVERIFY(!logic()->renameGroup(group, QString()));
        QCOMPARE(group->name, QStringLiteral("工作"));
        QVERIFY(logic()->renameGroup(group, QStringLiteral("工作2")));
        auto box = m_fixture.box<NoteGroupModel>(QStringLiteral("note_groups"));
        QTRY_COMPARE(box.get(QStringLiteral("g1"))->name, QStringLiteral("工作2"));
    }

    // A group with a note is kept, whether the note is listed or a search hides it.
    void groupDeleteIsRefusedWhileAnyStoredNoteNamesIt()
    {
        storeThreeNotes();
        auto groups = logic()->noteGroupsServiceLogic;
        TVX_OK(groups->addGroup(makeNoteGroup("g2", QStringLiteral("待办"))));
        // The result has two layers: ok() says that the check ran without an error, value()
        // whether the group was deleted. A refusal is therefore ok with false, not an error.
        auto deleted = QCoro::waitFor(logic()->deleteGroup(QStringLiteral("g2")));
        QVERIFY(deleted.ok());
        QVERIFY(!deleted.value());

        // Now n2, the only note in g2, is missing from the list. A check against the listed notes
        // would let the group go, so it has to ask the store.
        logic()->searchNotes(QStringLiteral("shopping"));
        QTRY_COMPARE(listedIds(), QStringList{"n3"});
        deleted = QCoro::waitFor(logic()->deleteGroup(QStringLiteral("g2")));
        QVERIFY(deleted.ok());
        QVERIFY(!deleted.value());
        QVERIFY(groups->getGroupById(QStringLiteral("g2")));

        // With n2 gone no stored note names g2, and the same call deletes it.
        TVX_OK(logic()->deleteNote(QStringLiteral("n2")));
        deleted = QCoro::waitFor(logic()->deleteGroup(QStringLiteral("g2")));
        QVERIFY(deleted.ok());
        QVERIFY(deleted.value());
        QVERIFY(!groups->getGroupById(QStringLiteral("g2")));
    }

    void quitSavesAnEditedEditorAndWritesNothingOtherwise()
    {
        storeThreeNotes();
        const auto note = logic()->notesServiceLogic->getNoteById(QStringLiteral("n1"));
        logic()->openEditor(note);
        // Line ends made uniform on loading are no change of the user's.
        logic()->loadDraftContent(QStringLiteral("proxy"), QStringLiteral("proxy"));
        TVX_OK(logic()->saveOpenEditorBeforeQuit());
        // Still 0: a write would have made it 1.
        QCOMPARE(stored(QStringLiteral("n1"))->version, qint64(0));

        logic()->setDraftContent(QStringLiteral("proxy_pass"), QStringLiteral("proxy_pass"));
        logic()->setDraftTitle(QStringLiteral("Nginx 配置"));
        TVX_OK(logic()->saveOpenEditorBeforeQuit());
        // Title and content changed together cost one version, not two.
        QCOMPARE(stored(QStringLiteral("n1"))->version, qint64(1));
        QCOMPARE(stored(QStringLiteral("n1"))->content, QStringLiteral("proxy_pass"));
        QCOMPARE(stored(QStringLiteral("n1"))->title, QStringLiteral("Nginx 配置"));

        // Typed back to what it opened with: nothing to save.
        logic()->closeEditor();
        // The note must hold the saved text by now, so the draft starts from "proxy_pass" and not
        // from the "proxy" it was first read with. Typing "x" and then "proxy_pass" ends at the
        // start again.
        logic()->openEditor(note);
        logic()->setDraftContent(QStringLiteral("x"), QStringLiteral("x"));
        logic()->setDraftContent(QStringLiteral("proxy_pass"), QStringLiteral("proxy_pass"));
        TVX_OK(logic()->saveOpenEditorBeforeQuit());
        QCOMPARE(stored(QStringLiteral("n1"))->version, qint64(1));

        // A closed editor saves nothing either, whatever its draft says.
        logic()->setDraftContent(QStringLiteral("y"), QStringLiteral("y"));
        logic()->closeEditor();
        TVX_OK(logic()->saveOpenEditorBeforeQuit());
        QCOMPARE(stored(QStringLiteral("n1"))->version, qint64(1));
    }

    void loadingKeepsWhatWasTyped()
    {
        const auto note = logic()->createNewNote(NoteModel::Markdown);
        note->content = QStringLiteral("a\r\nb");
        logic()->openEditor(note);
        // On an untouched draft the loaded text becomes the one to compare with: "a\nb" differs
        // from the note's "a\r\nb", yet counts as no change. Once something is typed, loading must
        // not move that base, or the typed text would pass for saved.
        logic()->loadDraftContent(QStringLiteral("a\nb"), QStringLiteral("a\nb"));
        QVERIFY(!logic()->state->draft->hasChanges());
        logic()->setDraftContent(QStringLiteral("typed"), QStringLiteral("typed"));
        // A second showing loads the typed text again: still a change.
        logic()->loadDraftContent(QStringLiteral("typed"), QStringLiteral("typed"));
        QVERIFY(logic()->state->draft->hasChanges());
    }
};

QTEST_MAIN(TestNotesLogic)
#include "tst_noteslogic.moc"
