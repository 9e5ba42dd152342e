/*
 * Takes a note from opening through typing to storage. Opening copies its text into a draft, and
 * what the editor reports changes that draft alone. Saving first asks the registered writer for
 * text still held back, then copies the draft into the shared note object and passes that to the
 * notes service. The back arrow ends the draft, while saving before quitting keeps it. Updates and
 * deletions made through this class refresh the list by repeating the search.
 */
#include "NotesLogic.h"

#include "core/logic/LogicBox.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/common/Clock.h"

#include <QDateTime>
#include <QUuid>

namespace tavrix::notes_page {

namespace {

// The value a note carries when it belongs to no group.
const QString NoGroup = QStringLiteral("all");

// The box the notes service keeps its notes in; read here only to see every stored note,
// whatever the service's list shows at the moment.
const QString NotesBoxName = QStringLiteral("notes");

} // namespace

NotesLogic::NotesLogic()
    : state(std::make_shared<NotesState>())
    ,
    // A new service logic, dropped when one is registered: its making reloads the full
    // note list, so the page starts from every note.
    notesServiceLogic(ServiceContainer::instance().put(std::make_shared<NotesServiceLogic>()))
    , noteGroupsServiceLogic(ServiceContainer::instance().ensure<NoteGroupsServiceLogic>())
{
}

std::shared_ptr<NoteModel> NotesLogic::createNewNote(qint64 type) const
{
    auto note = std::make_shared<NoteModel>();
    note->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    note->title = QStringLiteral("新建笔记");
    // The clock is read once, so both times of a new note are equal.
    const QDateTime now = Clock::now();
    note->createdAt = now;
    note->updatedAt = now;
    note->groupId = state->groupFilter.value();
    note->type = type;
    note->syncStatus = 0;
    note->version = 0;
    return note;
}

void NotesLogic::openEditor(std::shared_ptr<NoteModel> note)
{
    // What the editor still holds belongs to the draft being replaced, never to the next.
    writePendingDraft();
    // Dropped before the new draft is set, or a later request for pending text would let the old
    // editor write into the next note's draft.
    m_draftWriter = {};
    if (note) {
        NoteDraft draft;
        // Opened and current texts start out equal, so hasChanges() is false until something is
        // typed.
        draft.title = draft.openedTitle = note->title;
        draft.content = draft.openedContent = note->content;
        draft.plainText = note->plainText;
        state->draft = std::move(draft);
    } else {
        state->draft.reset();
    }
    // The note is moved only now, after its texts were read, and the draft is already in place
    // when observers hear of the new note and the open editor.
    state->currentNote.set(std::move(note));
    state->editorOpen.set(true);
}

void NotesLogic::closeEditor()
{
    state->editorOpen.set(false);
}

QCoro::Task<Result<void>> NotesLogic::updateNote(std::shared_ptr<NoteModel> note)
{
    auto written = co_await notesServiceLogic->updateNote(std::move(note));
    if (!written)
        co_return written;
    // Reached only after a successful write; a failure goes back to the caller and the list stays
    // as it is.
    searchNotes(state->searchKeyword.value());
    co_return {};
}

QCoro::Task<Result<void>> NotesLogic::deleteNote(QString id)
{
    auto removed = co_await notesServiceLogic->deleteNote(std::move(id));
    if (!removed)
        co_return removed;
    searchNotes(state->searchKeyword.value());
    co_return {};
}

void NotesLogic::searchNotes(const QString &keyword)
{
    state->searchKeyword.set(keyword);
    finishInBackground("Searching the notes", notesServiceLogic->fetchNotesByKeyword(keyword));
}

void NotesLogic::filterNotesByGroup(const QString &groupId)
{
    state->groupFilter.set(groupId);
    finishInBackground("Filtering the notes", notesServiceLogic->fetchNotesByGroupId(groupId));
}

void NotesLogic::addGroupDialog()
{
    if (m_addGroupDialog)
        m_addGroupDialog();
}

void NotesLogic::setDraftTitle(const QString &title)
{
    if (state->draft)
        state->draft->title = title;
}

void NotesLogic::setDraftContent(const QString &content, const QString &plainText)
{
    if (!state->draft)
        return;
    state->draft->content = content;
    state->draft->plainText = plainText;
}

void NotesLogic::loadDraftContent(const QString &content, const QString &plainText)
{
    if (!state->draft)
        return;
    // Content typed before (a showing that follows leaving the page) stays a change.
    const bool untouched = state->draft->content == state->draft->openedContent;
    state->draft->content = content;
    state->draft->plainText = plainText;
    // If the stored text "a\r\nb" is loaded as "a\nb", an untouched draft takes "a\nb" as its
    // opened content too, and hasChanges() stays false. If the user had typed before,
    // openedContent keeps its old value and the change still counts.
    if (untouched)
        state->draft->openedContent = content;
}

int NotesLogic::setDraftWriter(std::function<void()> writer)
{
    m_draftWriter = std::move(writer);
    // Each registration gets the next number. If a first editor got 1 and a second got 2,
    // dropDraftWriter(1) does nothing, so an editor that goes away late cannot remove its
    // successor's writer.
    return ++m_draftWriterToken;
}

void NotesLogic::dropDraftWriter(int token)
{
    if (token == m_draftWriterToken)
        m_draftWriter = {};
}

void NotesLogic::writePendingDraft()
{
    // Calling an empty std::function would throw, and there is no writer before an editor
    // registers one or after it was dropped.
    if (m_draftWriter)
        m_draftWriter();
}

void NotesLogic::writeDraftInto(NoteModel &note) const
{
    // Without a draft the texts stay as they are and only the change time moves.
    if (state->draft) {
        note.title = state->draft->title;
        note.content = state->draft->content;
        note.plainText = state->draft->plainText;
    }
    note.updatedAt = Clock::now();
}

QCoro::Task<Result<void>> NotesLogic::saveAndCloseEditor()
{
    const std::shared_ptr<NoteModel> note = state->currentNote.value();
    if (!note) {
        closeEditor();
        co_return makeError(Error::Kind::Usage, QStringLiteral("No note is open."));
    }
    // The writer has to run while the draft exists, because setDraftContent ignores a report
    // without one. Only then is the draft copied into the note and ended.
    writePendingDraft();
    m_draftWriter = {};
    writeDraftInto(*note);
    state->draft.reset();
    // Started before the editor closes, so the grid that comes back sees the write
    // already under way; nobody waits for it there.
    auto writing = updateNote(note);
    closeEditor();
    co_return co_await std::move(writing);
}

QCoro::Task<Result<void>> NotesLogic::saveOpenEditorBeforeQuit()
{
    writePendingDraft();
    const std::shared_ptr<NoteModel> note = state->currentNote.value();
    // editorOpen is tested as well because closeEditor leaves currentNote set. The pending text
    // was fetched above, so hasChanges() sees the last keys typed.
    if (!state->editorOpen.value() || !note || !state->draft || !state->draft->hasChanges())
        co_return {};
    if (note->type != NoteModel::RichText && note->type != NoteModel::Markdown)
        co_return {};
    writeDraftInto(*note);
    // Goes to the service directly instead of through updateNote(), so no background search is
    // started while the program is ending.
    auto written = co_await notesServiceLogic->updateNote(note);
    // After a failed write the opened texts keep their values, so the draft still counts as
    // changed and another call writes it again.
    if (written) {
        // Saved: what the editor started from is what is stored now.
        state->draft->openedTitle = state->draft->title;
        state->draft->openedContent = state->draft->content;
    }
    co_return written;
}

bool NotesLogic::addGroup(const QString &name)
{
    if (name.isEmpty())
        return false;
    auto group = std::make_shared<NoteGroupModel>();
    group->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    group->name = name;
    const QDateTime now = Clock::now();
    group->createdAt = now;
    group->updatedAt = now;
    group->syncStatus = 0;
    group->version = 0;
    // Nobody waits for the write, so true means only that it was started.
    finishInBackground("Adding a note group", noteGroupsServiceLogic->addGroup(std::move(group)));
    return true;
}

bool NotesLogic::renameGroup(const std::shared_ptr<NoteGroupModel> &group, const QString &name)
{
    if (!group || name.isEmpty())
        return false;
    // The shared object is renamed before the write, so whoever holds it sees the new name at
    // once.
    group->name = name;
    finishInBackground("Renaming a note group", noteGroupsServiceLogic->updateGroup(group));
    return true;
}

QCoro::Task<Result<bool>> NotesLogic::deleteGroup(QString groupId)
{
    auto box = co_await RecordStoreHelper::instance().openBox<NoteModel>(NotesBoxName);
    // When the notes cannot be read, the group is kept and the caller gets an error rather than
    // false, which stands for a group in use.
    if (!box)
        co_return box.error();
    const QList<std::shared_ptr<NoteModel>> stored = box->values();
    for (const auto &note : stored) {
        if (note && note->groupId == groupId)
            co_return false;
    }
    // groupId may be moved from only here, since the loop above compares every note with it.
    auto removed = co_await noteGroupsServiceLogic->deleteGroup(std::move(groupId));
    if (!removed)
        co_return removed.error();
    co_return true;
}

void NotesLogic::changeNoteGroup(const std::shared_ptr<NoteModel> &note, const QString &groupId)
{
    if (!note)
        return;
    // The empty id is stored as "all", so both ways of naming no group end up as one value.
    note->groupId = groupId.isEmpty() ? NoGroup : groupId;
    finishInBackground("Moving a note to another group", notesServiceLogic->updateNote(note));
}

} // namespace tavrix::notes_page
