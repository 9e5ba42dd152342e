#pragma once

#include "core/model/note/NoteModel.h"
#include "core/reactive/Observable.h"

#include <QString>

#include <memory>
#include <optional>

namespace tavrix::notes_page {

// What an open editor holds that is not saved yet. It lives in the page's state, not in
// the editor, so that leaving the page and coming back reopens the note as it was typed,
// and so that quitting can still save it. Either editor (rich text or Markdown) writes it.
struct NoteDraft {
    QString title;
    QString content;
    QString plainText;
    // What the editor started from; a draft equal to it has no changes to save.
    QString openedTitle;
    QString openedContent;

    bool hasChanges() const { return title != openedTitle || content != openedContent; }
};

// The notes page's own state (the note list itself is the notes service's). It lives as
// long as NotesLogic, that is as long as the process, so an open editor survives leaving
// the page.
class NotesState {
public:
    // Empty (none), "all" or a note group's id; a new note takes it as its group.
    Observable<QString> groupFilter;
    // The search text; the list is searched again with it after a save or a delete.
    Observable<QString> searchKeyword;
    // The note in the editor; a new note exists only here until its first save.
    Observable<std::shared_ptr<NoteModel>> currentNote;
    // True while an editor replaces the grid.
    Observable<bool> editorOpen{false};
    // The open editor's unsaved title and content; set while currentNote is being edited.
    std::optional<NoteDraft> draft;
};

} // namespace tavrix::notes_page
