#pragma once

#include "CloudSnapshot.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

class CertificateServiceLogic;
class CommandServiceLogic;
class ForwardServiceLogic;
class GroupServiceLogic;
class HostServiceLogic;
class NoteGroupsServiceLogic;
class NotesServiceLogic;

// The records of a decrypted snapshot, read off the UI thread: every section up to the
// first fault (a missing section, one that is not a list, a malformed record), the records
// of the faulty section before it, and the fault.
struct RestoredRecords {
    QList<std::shared_ptr<HostModel>> hosts;
    QList<std::shared_ptr<CommandModel>> commands;
    QList<std::shared_ptr<CertificateModel>> certificates;
    QList<std::shared_ptr<GroupModel>> groups;
    QList<std::shared_ptr<CommandGroupModel>> commandGroups;
    QList<std::shared_ptr<NoteModel>> notes;
    QList<std::shared_ptr<NoteGroupModel>> noteGroups;
    QList<std::shared_ptr<ForwardModel>> forwards;
    std::optional<Error> fault;
};

// The restore side of cloud sync: merges a decrypted snapshot into the local stores
// through their data service logics, section by section, each write awaited in turn and
// the event loop let through between slices of writes, so a restore of thousands of
// records never holds the window. Nothing is deleted: a record of the same id ("uuid" for
// forwards) is updated, any other added. The first fault or failed write ends the merge
// with its error; what came before it stays merged.
class CloudMerge {
public:
    struct Logics {
        std::shared_ptr<HostServiceLogic> hosts;
        std::shared_ptr<CommandServiceLogic> commands;
        std::shared_ptr<CertificateServiceLogic> certificates;
        std::shared_ptr<GroupServiceLogic> groups;
        std::shared_ptr<NotesServiceLogic> notes;
        std::shared_ptr<NoteGroupsServiceLogic> noteGroups;
        std::shared_ptr<ForwardServiceLogic> forwards;
    };
    explicit CloudMerge(Logics logics)
        : m_logics(std::move(logics))
    {
    }

    // The records of a snapshot. Touches nothing but its argument: any thread. Messages
    // name the section and the member at fault, never a value.
    static RestoredRecords read(const QJsonObject &snapshot);
    // The same from the decrypted text, which must be a JSON object.
    static RestoredRecords readText(const QString &plain);

    // Writes the records read, in section order; UI thread.
    QCoro::Task<Result<void>> merge(RestoredRecords records);
    // read on the thread pool, then merge.
    QCoro::Task<Result<void>> mergeSnapshot(QJsonObject snapshot);

private:
    Logics m_logics;
};

} // namespace tavrix
