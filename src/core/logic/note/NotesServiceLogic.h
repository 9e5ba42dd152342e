#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/note/NoteModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class NotesState {
public:
    // Every note, latest change first, after a full load; only the matching notes, in key
    // order, after a keyword search or a group filter.
    ObservableList<std::shared_ptr<NoteModel>> notes;

    // The full load: every stored note sorted by updatedAt, latest first.
    void fetchNotes(const QList<std::shared_ptr<NoteModel>> &stored);
};

// Reads and writes the notes (box "notes", key id). Every instance made, also one the
// container then drops, reloads the shared list, so each opening of the notes page
// starts from every note.
class NotesServiceLogic {
public:
    NotesServiceLogic();

    void onInit();
    // Opens the box and runs the full load.
    QCoro::Task<Result<void>> initBox();

    // The empty keyword runs the full load; otherwise the notes whose title or plain text
    // contains it (case-sensitive), in key order.
    QCoro::Task<Result<void>> fetchNotesByKeyword(QString keyword);
    // "" and "all" run the full load; otherwise the notes of that group, in key order.
    // While no note is stored at all the list is left as it is.
    QCoro::Task<Result<void>> fetchNotesByGroupId(QString groupId);
    // Only the notes now in the list are seen.
    std::shared_ptr<NoteModel> getNoteById(const QString &id) const;

    // Every change ends with the full load. Adds and updates ask for an automatic upload;
    // updateNote raises a listed note's version to the listed one plus one.
    QCoro::Task<Result<void>> addNote(std::shared_ptr<NoteModel> note);
    QCoro::Task<Result<void>> updateNote(std::shared_ptr<NoteModel> note);
    QCoro::Task<Result<void>> deleteNote(QString id);

    const std::shared_ptr<NotesState> state;

private:
    QCoro::Task<Result<void>> write(std::shared_ptr<NoteModel> note, std::optional<qint64> version);

    LogicBox<NoteModel> m_box{QStringLiteral("notes")};
};

} // namespace tavrix
