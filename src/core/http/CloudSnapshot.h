#pragma once

#include "core/model/CertificateModel.h"
#include "core/model/GroupModel.h"
#include "core/model/HostModel.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/model/note/NoteGroupModel.h"
#include "core/model/note/NoteModel.h"
#include "core/model/tunnel/ForwardModel.h"
#include "platform/common/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace tavrix {

// The records of one snapshot as plain values: copies made on the UI thread from the
// boxes, so that the snapshot is written and encrypted on the thread pool while the
// stored records stay the UI thread's alone.
struct SnapshotRecords {
    QList<HostModel> hosts;
    QList<CommandModel> commands;
    QList<CertificateModel> certificates;
    QList<GroupModel> groups;
    QList<CommandGroupModel> commandGroups;
    QList<NoteModel> notes;
    QList<NoteGroupModel> noteGroups;
    QList<ForwardModel> forwards;
};

// The upload side of cloud sync: the plain snapshot of every stored record of the eight
// kinds, its summary and the encrypted upload body.
class CloudSnapshot {
public:
    // The members of the snapshot (and of its summary), in the order written.
    static constexpr int SectionCount = 8;
    static const char *const SectionNames[SectionCount];
    // Sections a backup must hold; "forwards" may be missing from an older one.
    static constexpr int RequiredSections = 7;

    // The PBKDF2 rounds of the snapshots written and read (SyncCipher::KeyIterations
    // unless a test lowers them).
    static int keyIterations();
    static void setKeyIterations(int iterations);

    // The plain snapshot and how many records of each kind it holds.
    struct Text {
        QByteArray text;
        QList<qsizetype> counts;
    };

    // Copies every stored record of the eight kinds (the boxes themselves, whatever a page
    // shows). UI thread.
    static QCoro::Task<Result<SnapshotRecords>> collect();
    // The compact JSON text of the snapshot. Touches nothing but its argument: any thread.
    static Text write(const SnapshotRecords &records);
    // collect, then write on the thread pool.
    static QCoro::Task<Result<Text>> build();

    // "numberContent": the counts and the size of the encrypted content in kilobytes,
    // rounded to the nearest whole number, halves up.
    static QByteArray numberContent(const QList<qsizetype> &counts, qsizetype contentBytes);
    static qint64 sizeInKb(qsizetype bytes) { return (qint64(bytes) + 512) / 1024; }

    // The upload body {"content": encrypted snapshot, "numberContent": summary} of the
    // records under the password, written and encrypted on the thread pool.
    static QCoro::Task<Result<QByteArray>> uploadBody(SnapshotRecords records, QString pwd);
};

} // namespace tavrix
