#pragma once

#include "NotesState.h"

#include "core/model/note/NoteGroupModel.h"
#include "core/model/note/NoteModel.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {
class NotesServiceLogic;
class NoteGroupsServiceLogic;
} // namespace tavrix

namespace tavrix::notes_page {

// The notes page's controller, one per process in the service container. The page and
// both editors change notes and groups only through it and the two service logics; the
// records are the service's own objects, changed in place before they are written.
class NotesLogic {
public:
    NotesLogic();

    // A new note, not stored: "新建笔记", empty content, now as both times, the group of
    // the current filter, version 0.
    std::shared_ptr<NoteModel> createNewNote(qint64 type) const;
    // Shows the note in the editor of its kind, starting a draft from its stored title and
    // content.
    void openEditor(std::shared_ptr<NoteModel> note);
    // Back to the grid; currentNote keeps the note.
    void closeEditor();
    // Writes the note (a listed one with its version raised), then searches again with
    // the search text.
    QCoro::Task<Result<void>> updateNote(std::shared_ptr<NoteModel> note);
    QCoro::Task<Result<void>> deleteNote(QString id);
    // Both replace the note list and are not waited for.
    void searchNotes(const QString &keyword);
    void filterNotesByGroup(const QString &groupId);
    // Opens the new-group dialog over the page; the page hands in how.
    void addGroupDialog();
    void setAddGroupDialog(std::function<void()> open) { m_addGroupDialog = std::move(open); }

    // The draft of the open editor. The editor reports what is typed; loadDraftContent
    // replaces the content as the editor loads it (line ends made uniform, for instance)
    // without that counting as a change of the user's.
    void setDraftTitle(const QString &title);
    void setDraftContent(const QString &content, const QString &plainText);
    void loadDraftContent(const QString &content, const QString &plainText);
    // An editor holds what is typed for a moment before it reports it, so that a key
    // never waits for the whole note to be copied. It hands in how to report at once;
    // everything that reads the draft (saving, quitting, opening another note) asks for
    // that first. The token takes the writer back; a stale token changes nothing.
    int setDraftWriter(std::function<void()> writer);
    void dropDraftWriter(int token);
    void writePendingDraft();
    // The back arrow: the draft and the present time go into the note, its write starts
    // without being waited for, and the editor closes. The task is the write, for those
    // who want to see it end.
    QCoro::Task<Result<void>> saveAndCloseEditor();
    // Before the program ends: an open editor with changes is saved as its back arrow
    // would, and waited for; one without changes writes nothing.
    QCoro::Task<Result<void>> saveOpenEditorBeforeQuit();

    // Note groups. A new group needs a non-empty name (taken as typed); a rename to the
    // empty text keeps the old name. Both return whether anything was started.
    bool addGroup(const QString &name);
    bool renameGroup(const std::shared_ptr<NoteGroupModel> &group, const QString &name);
    // Refused (false) while any stored note names the group, listed or hidden by a search
    // or a filter; otherwise the group is deleted.
    QCoro::Task<Result<bool>> deleteGroup(QString groupId);
    // Moves the note to the group ("" or "all": no group, stored as "all"); the change time
    // stays. The write is not waited for.
    void changeNoteGroup(const std::shared_ptr<NoteModel> &note, const QString &groupId);

    const std::shared_ptr<NotesState> state;
    const std::shared_ptr<NotesServiceLogic> notesServiceLogic;
    const std::shared_ptr<NoteGroupsServiceLogic> noteGroupsServiceLogic;

private:
    void writeDraftInto(NoteModel &note) const;

    std::function<void()> m_addGroupDialog;
    std::function<void()> m_draftWriter;
    int m_draftWriterToken = 0;
};

} // namespace tavrix::notes_page
