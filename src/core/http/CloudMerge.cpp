/*
 * Turns the JSON of a decrypted backup into typed records and writes them into the local stores.
 * These are two separate phases: reading depends on nothing but the JSON and stops at the first
 * fault, which travels along with the records read before it; writing then passes the records to
 * the section logics, one awaited write after another. The read fault is reported only once those
 * writes are done, so a damaged backup is still restored up to the damage. Both phases go through
 * the sections in the same order.
 */
#include "CloudMerge.h"

#include "core/logic/LogicBox.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace tavrix {

namespace cloud_merge {

Error fault(const QString &what)
{
    return makeError(Error::Kind::Decode, what);
}

// The records of one section into `out`, up to its first malformed record.
template<typename T>
std::optional<Error> readSection(const QJsonValue &section, const QString &name, QList<std::shared_ptr<T>> &out)
{
    // A key absent from the object gives an Undefined value, so a missing section and one of the
    // wrong type (null included) get different messages.
    if (!section.isArray())
        return fault(section.isUndefined() ? QStringLiteral("the section \"%1\" is missing").arg(name)
                                           : QStringLiteral("the section \"%1\" is not a list").arg(name));
    const QJsonArray items = section.toArray();
    out.reserve(items.size());
    qsizetype index = 0;
    for (const QJsonValue &item : items) {
        // Counted before the checks, so messages number the records from 1: if the second of three
        // is bad, the message says "record 2" and out holds just the first.
        ++index;
        if (!item.isObject())
            return fault(QStringLiteral("record %1 of \"%2\" is not an object").arg(index).arg(name));
        Result<std::shared_ptr<T>> record = T::fromJson(item.toObject());
        if (!record)
            return fault(QStringLiteral("record %1 of \"%2\" is malformed: %3").arg(index).arg(name, record.error().message));
        // The list belongs to the caller, so what was appended before a later fault stays in it.
        out.append(std::move(record).value());
    }
    return std::nullopt;
}

// How one section reaches its service logic.
template<typename T>
struct SectionWriter {
    // The member that identifies a record, as a pointer to member because its name differs between
    // types: uuid for forwards, id for the others.
    QString T::*idField;
    // The logic's records as it lists them now.
    std::function<QList<std::shared_ptr<T>>()> current;
    // Add and update have one signature, which lets mergeSection choose between them for each
    // record and lets a logic with a single call fill both.
    std::function<QCoro::Task<Result<void>>(std::shared_ptr<T>)> add;
    std::function<QCoro::Task<Result<void>>(std::shared_ptr<T>)> update;
};

// Adds each record, or updates the listed record of the same id, one write after the
// other; the event loop gets its turn whenever the writes have held it for a slice.
template<typename T>
QCoro::Task<Result<void>> mergeSection(QList<std::shared_ptr<T>> records, QString name, SectionWriter<T> writer,
                                       BulkWriteSlice *slice)
{
    // Records, name and writer are taken by value, so they live in the coroutine frame and survive
    // each suspension. The slice is only pointed to and must outlive the task.
    qsizetype index = 0;
    for (const std::shared_ptr<T> &incoming : std::as_const(records)) {
        ++index;
        // The list is asked for anew with each record, because earlier writes, or other work done
        // while this coroutine was suspended, may have changed it.
        const bool listed = findById(writer.current(), incoming.get()->*writer.idField, writer.idField) != nullptr;
        auto writing = listed ? writer.update(incoming) : writer.add(incoming);
        const Result<void> written = co_await std::move(writing);
        // The error keeps its kind and gains the section and the position; the records after this
        // one are not tried.
        if (!written)
            co_return makeError(written.error().kind, QStringLiteral("record %1 of \"%2\" could not be written: %3")
                                                          .arg(index)
                                                          .arg(name, written.error().message));
        auto pausing = slice->pause();
        co_await std::move(pausing);
    }
    co_return Result<void>();
}

} // namespace cloud_merge

// Sections are taken by their index in SectionNames, each into its own list. A fault in one leaves
// the later lists empty.
RestoredRecords CloudMerge::read(const QJsonObject &snapshot)
{
    using cloud_merge::readSection;
    RestoredRecords out;
    const auto name = [](int i) { return QString::fromLatin1(CloudSnapshot::SectionNames[i]); };
    const auto value = [&snapshot, &name](int i) { return snapshot.value(name(i)); };
    // The assignment is also the test: an optional is true when it holds a fault. If the third
    // certificate is malformed, hosts and commands are complete, certificates holds two records
    // and the groups are never looked at.
    if ((out.fault = readSection(value(0), name(0), out.hosts)))
        return out;
    if ((out.fault = readSection(value(1), name(1), out.commands)))
        return out;
    if ((out.fault = readSection(value(2), name(2), out.certificates)))
        return out;
    if ((out.fault = readSection(value(3), name(3), out.groups)))
        return out;
    if ((out.fault = readSection(value(4), name(4), out.commandGroups)))
        return out;
    if ((out.fault = readSection(value(5), name(5), out.notes)))
        return out;
    if ((out.fault = readSection(value(6), name(6), out.noteGroups)))
        return out;
    // An older backup has no port forwards; the local ones stay as they are.
    static_assert(CloudSnapshot::RequiredSections == 7);
    // Index 7 is the first one past the required sections, which the assertion above ties to this
    // code. Only a missing key is excused; a forwards value that is null or no list is still a
    // fault.
    if (!value(7).isUndefined())
        out.fault = readSection(value(7), name(7), out.forwards);
    return out;
}

RestoredRecords CloudMerge::readText(const QString &plain)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8(), &parseError);
    // Valid JSON is not enough: a text such as "[1]" parses without error but is no object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The lists stay empty here, so a merge of this result writes nothing and ends with the
        // fault.
        RestoredRecords none;
        none.fault = cloud_merge::fault(QStringLiteral("the decrypted backup is not a JSON object"));
        return none;
    }
    return read(document.object());
}

QCoro::Task<Result<void>> CloudMerge::mergeSnapshot(QJsonObject snapshot)
{
    // The snapshot is moved into the pool's task, so the worker shares no data with this
    // coroutine.
    QFuture<RestoredRecords> reading = QtConcurrent::run(&CloudMerge::read, std::move(snapshot));
    RestoredRecords records = co_await reading;
    // A read fault is not checked here: it goes along inside the records, and merge returns it
    // after writing what was read.
    auto merging = merge(std::move(records));
    const Result<void> merged = co_await std::move(merging);
    co_return merged;
}

QCoro::Task<Result<void>> CloudMerge::merge(RestoredRecords records)
{
    using cloud_merge::mergeSection;
    using cloud_merge::SectionWriter;
    // A copy of the shared pointers in the coroutine frame keeps the logics alive across the
    // suspensions below. After this line the coroutine no longer uses the object itself.
    const Logics l = m_logics;
    const auto hostLogic = l.hosts;
    const auto commandLogic = l.commands;
    const auto certificateLogic = l.certificates;
    const auto groupLogic = l.groups;
    const auto notesLogic = l.notes;
    const auto noteGroupsLogic = l.noteGroups;
    const auto forwardLogic = l.forwards;
    // One slice for the whole merge rather than one per section, so that a row of short sections
    // is measured together. It lives in this frame, which outlasts each mergeSection awaited
    // below.
    BulkWriteSlice slice;

    // Each writer pairs a section with its logic. The list is read from the logic's state inside
    // the lambda, so it is the list at the time of the call and not at the time the writer was
    // made.
    const SectionWriter<HostModel> hosts{
        &HostModel::id, [hostLogic] { return hostLogic->state->hosts.value(); },
        [hostLogic](std::shared_ptr<HostModel> r) { return hostLogic->addHost(std::move(r)); },
        [hostLogic](std::shared_ptr<HostModel> r) { return hostLogic->updateHost(std::move(r)); }};
    // Passing the list copies only Qt's shared handle and not the records in it.
    auto mergingHosts = mergeSection(records.hosts, QStringLiteral("hosts"), hosts, &slice);
    const Result<void> hostsMerged = co_await std::move(mergingHosts);
    // A failed write ends the merge at once, and its error then takes the place of any read fault
    // held in the records.
    if (!hostsMerged)
        co_return hostsMerged;

    const SectionWriter<CommandModel> commands{
        &CommandModel::id, [commandLogic] { return commandLogic->state->commands.value(); },
        [commandLogic](std::shared_ptr<CommandModel> r) { return commandLogic->addCommand(std::move(r)); },
        [commandLogic](std::shared_ptr<CommandModel> r) { return commandLogic->updateCommand(std::move(r)); }};
    auto mergingCommands = mergeSection(records.commands, QStringLiteral("commands"), commands, &slice);
    const Result<void> commandsMerged = co_await std::move(mergingCommands);
    if (!commandsMerged)
        co_return commandsMerged;

    const SectionWriter<CertificateModel> certificates{
        &CertificateModel::id, [certificateLogic] { return certificateLogic->state->certificates.value(); },
        [certificateLogic](std::shared_ptr<CertificateModel> r) { return certificateLogic->addCertificate(std::move(r)); },
        [certificateLogic](std::shared_ptr<CertificateModel> r) {
            return certificateLogic->updateCertificate(std::move(r));
        }};
    auto mergingCertificates = mergeSection(records.certificates, QStringLiteral("certificates"), certificates, &slice);
    const Result<void> certificatesMerged = co_await std::move(mergingCertificates);
    if (!certificatesMerged)
        co_return certificatesMerged;

    const SectionWriter<GroupModel> groups{
        &GroupModel::id, [groupLogic] { return groupLogic->state->groups.value(); },
        [groupLogic](std::shared_ptr<GroupModel> r) { return groupLogic->addGroup(std::move(r)); },
        [groupLogic](std::shared_ptr<GroupModel> r) { return groupLogic->updateGroup(std::move(r)); }};
    auto mergingGroups = mergeSection(records.groups, QStringLiteral("groups"), groups, &slice);
    const Result<void> groupsMerged = co_await std::move(mergingGroups);
    if (!groupsMerged)
        co_return groupsMerged;

    // Command folders belong to the same logic as the commands but have their own list and their
    // own pair of calls.
    const SectionWriter<CommandGroupModel> folders{
        &CommandGroupModel::id, [commandLogic] { return commandLogic->state->commandGroups.value(); },
        [commandLogic](std::shared_ptr<CommandGroupModel> r) { return commandLogic->addCommandGroup(std::move(r)); },
        [commandLogic](std::shared_ptr<CommandGroupModel> r) { return commandLogic->updateCommandGroup(std::move(r)); }};
    auto mergingFolders = mergeSection(records.commandGroups, QStringLiteral("commandGroups"), folders, &slice);
    const Result<void> foldersMerged = co_await std::move(mergingFolders);
    if (!foldersMerged)
        co_return foldersMerged;

    const SectionWriter<NoteModel> notes{
        &NoteModel::id, [notesLogic] { return notesLogic->state->notes.value(); },
        [notesLogic](std::shared_ptr<NoteModel> r) { return notesLogic->addNote(std::move(r)); },
        [notesLogic](std::shared_ptr<NoteModel> r) { return notesLogic->updateNote(std::move(r)); }};
    auto mergingNotes = mergeSection(records.notes, QStringLiteral("notes"), notes, &slice);
    const Result<void> notesMerged = co_await std::move(mergingNotes);
    if (!notesMerged)
        co_return notesMerged;

    const SectionWriter<NoteGroupModel> noteGroups{
        &NoteGroupModel::id, [noteGroupsLogic] { return noteGroupsLogic->state->noteGroups.value(); },
        [noteGroupsLogic](std::shared_ptr<NoteGroupModel> r) { return noteGroupsLogic->addGroup(std::move(r)); },
        [noteGroupsLogic](std::shared_ptr<NoteGroupModel> r) { return noteGroupsLogic->updateGroup(std::move(r)); }};
    auto mergingNoteGroups = mergeSection(records.noteGroups, QStringLiteral("noteGroups"), noteGroups, &slice);
    const Result<void> noteGroupsMerged = co_await std::move(mergingNoteGroups);
    if (!noteGroupsMerged)
        co_return noteGroupsMerged;

    // A forward is added or replaced by its uuid alike.
    const SectionWriter<ForwardModel> forwards{
        &ForwardModel::uuid, [forwardLogic] { return forwardLogic->state->forwards.value(); },
        [forwardLogic](std::shared_ptr<ForwardModel> r) { return forwardLogic->addForward(std::move(r)); },
        [forwardLogic](std::shared_ptr<ForwardModel> r) { return forwardLogic->addForward(std::move(r)); }};
    // If the backup had no forwards the list is empty, no write happens and the result is a
    // success.
    auto mergingForwards = mergeSection(records.forwards, QStringLiteral("forwards"), forwards, &slice);
    const Result<void> forwardsMerged = co_await std::move(mergingForwards);
    if (!forwardsMerged)
        co_return forwardsMerged;

    // Reached only when all the writes succeeded. If the fourth note was malformed, the sections
    // before the notes and three notes are stored by now, the later sections were empty, and the
    // caller still gets the error.
    if (records.fault)
        co_return Error(*records.fault);
    co_return Result<void>();
}

} // namespace tavrix
