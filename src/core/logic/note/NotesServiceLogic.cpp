#include "NotesServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/logic/SyncRequests.h"
#include "core/reactive/ServiceContainer.h"

#include <algorithm>

namespace tavrix {

void NotesState::fetchNotes(const QList<std::shared_ptr<NoteModel>> &stored)
{
    QList<std::shared_ptr<NoteModel>> sorted = stored;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a->updatedAt > b->updatedAt; });
    notes.set(std::move(sorted));
}

NotesServiceLogic::NotesServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<NotesState>()))
{
    finishInBackground("Loading the notes", initBox());
}

void NotesServiceLogic::onInit()
{
    loadBoxWhenAllowed<NotesServiceLogic>("Loading the notes");
}

QCoro::Task<Result<void>> NotesServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    state->fetchNotes(m_box.values());
    co_return {};
}

QCoro::Task<Result<void>> NotesServiceLogic::fetchNotesByKeyword(QString keyword)
{
    if (keyword.isEmpty())
        co_return co_await initBox();
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    QList<std::shared_ptr<NoteModel>> found;
    for (const auto &note : m_box.values()) {
        if (note->title.contains(keyword) || note->plainText.contains(keyword))
            found.append(note);
    }
    state->notes.set(std::move(found));
    co_return {};
}

QCoro::Task<Result<void>> NotesServiceLogic::fetchNotesByGroupId(QString groupId)
{
    if (groupId.isEmpty() || groupId == QLatin1String("all"))
        co_return co_await initBox();
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    const auto stored = m_box.values();
    if (stored.isEmpty())
        co_return {};
    QList<std::shared_ptr<NoteModel>> found;
    for (const auto &note : stored) {
        if (note->groupId == groupId)
            found.append(note);
    }
    state->notes.set(std::move(found));
    co_return {};
}

std::shared_ptr<NoteModel> NotesServiceLogic::getNoteById(const QString &id) const
{
    return findById(state->notes.value(), id, &NoteModel::id);
}

QCoro::Task<Result<void>> NotesServiceLogic::write(std::shared_ptr<NoteModel> note, std::optional<qint64> version)
{
    const QString key = note ? note->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(note), version);
    if (!written)
        co_return written;
    state->fetchNotes(m_box.values());
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> NotesServiceLogic::addNote(std::shared_ptr<NoteModel> note)
{
    co_return co_await write(std::move(note), std::nullopt);
}

QCoro::Task<Result<void>> NotesServiceLogic::updateNote(std::shared_ptr<NoteModel> note)
{
    std::optional<qint64> version;
    if (note) {
        if (const auto listed = getNoteById(note->id))
            version = listed->version + 1;
    }
    co_return co_await write(std::move(note), version);
}

QCoro::Task<Result<void>> NotesServiceLogic::deleteNote(QString id)
{
    const Result<void> removed = co_await m_box.remove(std::move(id));
    if (!removed)
        co_return removed;
    state->fetchNotes(m_box.values());
    co_return {};
}

} // namespace tavrix
