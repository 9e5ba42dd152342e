/*
 * Gathers the stored records and turns them into the JSON text of a backup, a short summary and
 * the encrypted body of an upload. Collecting copies the records out of their boxes one box at a
 * time, and the steps after it work on those copies alone, which is why they can run on the thread
 * pool. Writing gives the text and the record counts, the cipher turns the text into prefixed
 * Base64, and the body joins that with the summary. The section order is shared by names, counts
 * and values, which are matched by index only.
 */
#include "CloudSnapshot.h"

#include "core/common/util/SyncCipher.h"
#include "core/model/OrderedJson.h"
#include "core/storage/RecordStoreHelper.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace tavrix {

// The order is a contract: write fills its counts and sections by these positions, numberContent
// names the counts by them, and CloudMerge::read picks its target lists by them. The optional
// "forwards" has to stay behind the required ones.
const char *const CloudSnapshot::SectionNames[CloudSnapshot::SectionCount] = {
    "hosts", "commands", "certificates", "groups", "commandGroups", "notes", "noteGroups", "forwards"};

namespace cloud_snapshot {

// A reference to the one process-wide value, so that the getter and the setter work on the same
// variable; it takes the cipher's default at the first call.
int &iterations()
{
    static int count = SyncCipher::KeyIterations;
    return count;
}

// Every record stored in the box, copied; the order within carries no meaning.
template<typename T>
QCoro::Task<Result<QList<T>>> storedRecords(QString boxName)
{
    auto opening = RecordStoreHelper::instance().openBox<T>(boxName);
    Result<Box<T>> box = co_await std::move(opening);
    if (!box)
        co_return makeError(box.error().kind,
                            QStringLiteral("the records \"%1\" cannot be read: %2").arg(boxName, box.error().message));
    QList<T> records;
    const QList<std::shared_ptr<T>> stored = box.value().values();
    records.reserve(stored.size());
    for (const std::shared_ptr<T> &record : stored) {
        // Null entries are skipped. The counts are later taken from the copied lists, so they
        // match what is written.
        if (record)
            records.append(*record);
    }
    co_return records;
}

// Keeps the order of the list. An empty list gives an empty array, so its section is present in
// the snapshot, as the restore requires.
template<typename T>
OrderedJson section(const QList<T> &records)
{
    OrderedJson::Items items;
    items.reserve(size_t(records.size()));
    for (const T &record : records)
        items.push_back(record.toJson());
    return OrderedJson::array(std::move(items));
}

// The plain text of a snapshot as the cipher takes it, with the counts.
struct Plain {
    QString text;
    QList<qsizetype> counts;
};

// The snapshot is written as UTF-8 bytes and decoded again here, because the encryption call is
// given a QString.
Plain writePlain(const SnapshotRecords &records)
{
    CloudSnapshot::Text written = CloudSnapshot::write(records);
    return Plain{QString::fromUtf8(written.text), written.counts};
}

// Tests the alphabet only, not the length or the place of the "=" signs; an empty view passes.
bool isPlainBase64Text(QStringView content)
{
    for (const QChar c : content) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
                        || u == u'/' || u == u'=';
        if (!plain)
            return false;
    }
    return true;
}

// The upload body. Base64 and the snapshot prefix need no escaping in JSON, so the
// content is written as it is instead of being copied through a JSON document; anything
// else in it (which the cipher never gives) gives nothing.
std::optional<QByteArray> bodyOf(const QString &content, const QList<qsizetype> &counts)
{
    // The prefix test must come first: it guarantees that the text is at least as long as the
    // prefix before sliced cuts that many characters off.
    if (!content.startsWith(SyncCipher::SnapshotPrefix)
        || !isPlainBase64Text(QStringView(content).sliced(SyncCipher::SnapshotPrefix.size())))
        return std::nullopt;
    // The size in characters is also the size in bytes, as toLatin1 below writes one byte for
    // each.
    const QByteArray summary = CloudSnapshot::numberContent(counts, content.size());
    // The summary is JSON carried as a string inside JSON, so its quotes need escaping. Wrapping
    // it in an array of one element lets Qt do that.
    const QByteArray summaryText = QJsonDocument(QJsonArray{QString::fromUtf8(summary)}).toJson(QJsonDocument::Compact);
    QByteArray body;
    // The fixed pieces take 31 bytes and the two brackets dropped below give 2 back, so 32 is
    // enough to build the body without a second allocation.
    body.reserve(content.size() + summaryText.size() + 32);
    body += "{\"content\":\"";
    body += content.toLatin1();
    body += "\",\"numberContent\":";
    // Cuts the array's "[" and "]" off and leaves the quoted, escaped string.
    body += summaryText.mid(1, summaryText.size() - 2);
    body += '}';
    return body;
}

} // namespace cloud_snapshot

int CloudSnapshot::keyIterations()
{
    return cloud_snapshot::iterations();
}

void CloudSnapshot::setKeyIterations(int iterations)
{
    cloud_snapshot::iterations() = iterations;
}

// The boxes are read one after the other, and the first that cannot be read ends the collection
// with its error, so a partial snapshot is never returned.
QCoro::Task<Result<SnapshotRecords>> CloudSnapshot::collect()
{
    using cloud_snapshot::storedRecords;
    auto hostsReading = storedRecords<HostModel>(QStringLiteral("hosts"));
    auto hosts = co_await std::move(hostsReading);
    if (!hosts)
        co_return hosts.error();
    auto commandsReading = storedRecords<CommandModel>(QStringLiteral("commands"));
    auto commands = co_await std::move(commandsReading);
    if (!commands)
        co_return commands.error();
    auto certificatesReading = storedRecords<CertificateModel>(QStringLiteral("certificates"));
    auto certificates = co_await std::move(certificatesReading);
    if (!certificates)
        co_return certificates.error();
    auto groupsReading = storedRecords<GroupModel>(QStringLiteral("groups"));
    auto groups = co_await std::move(groupsReading);
    if (!groups)
        co_return groups.error();
    auto foldersReading = storedRecords<CommandGroupModel>(QStringLiteral("commandGroups"));
    auto folders = co_await std::move(foldersReading);
    if (!folders)
        co_return folders.error();
    auto notesReading = storedRecords<NoteModel>(QStringLiteral("notes"));
    auto notes = co_await std::move(notesReading);
    if (!notes)
        co_return notes.error();
    // The box is called "note_groups", while the section in the snapshot is "noteGroups"; the two
    // names are not interchangeable.
    auto noteGroupsReading = storedRecords<NoteGroupModel>(QStringLiteral("note_groups"));
    auto noteGroups = co_await std::move(noteGroupsReading);
    if (!noteGroups)
        co_return noteGroups.error();
    auto forwardsReading = storedRecords<ForwardModel>(QStringLiteral("forwards"));
    auto forwards = co_await std::move(forwardsReading);
    if (!forwards)
        co_return forwards.error();
    SnapshotRecords records{hosts.value(), commands.value(), certificates.value(), groups.value(),
                            folders.value(), notes.value(), noteGroups.value(), forwards.value()};
    co_return records;
}

CloudSnapshot::Text CloudSnapshot::write(const SnapshotRecords &records)
{
    using cloud_snapshot::section;
    Text snapshot;
    // Same order as SectionNames, because numberContent pairs count and name by index alone.
    snapshot.counts = {records.hosts.size(), records.commands.size(), records.certificates.size(),
                       records.groups.size(), records.commandGroups.size(), records.notes.size(),
                       records.noteGroups.size(), records.forwards.size()};
    OrderedJson sections[SectionCount] = {section(records.hosts), section(records.commands),
                                          section(records.certificates), section(records.groups),
                                          section(records.commandGroups), section(records.notes),
                                          section(records.noteGroups), section(records.forwards)};
    OrderedJson::Members members;
    for (int i = 0; i < SectionCount; ++i)
        members.emplace_back(QString::fromLatin1(SectionNames[i]), std::move(sections[i]));
    snapshot.text = OrderedJson::object(std::move(members)).toJsonText();
    return snapshot;
}

QCoro::Task<Result<CloudSnapshot::Text>> CloudSnapshot::build()
{
    auto collecting = collect();
    Result<SnapshotRecords> records = co_await std::move(collecting);
    if (!records)
        co_return records.error();
    QFuture<Text> writing = QtConcurrent::run(&CloudSnapshot::write, std::move(records).value());
    Text written = co_await writing;
    co_return written;
}

QByteArray CloudSnapshot::numberContent(const QList<qsizetype> &counts, qsizetype contentBytes)
{
    QByteArray out("{");
    // Each count ends with a comma, which is right even for the last one because the size follows.
    // An index missing from the counts gives 0. With 2 hosts, 1 command and 3000 bytes the text
    // starts {"hosts":2,"commands":1 and ends "size":3}, from (3000 + 512) / 1024.
    for (int i = 0; i < SectionCount; ++i) {
        out += '"';
        out += SectionNames[i];
        out += "\":";
        out += QByteArray::number(qint64(counts.value(i)));
        out += ',';
    }
    out += "\"size\":";
    out += QByteArray::number(sizeInKb(contentBytes));
    out += '}';
    return out;
}

// Three awaited stages: write the text, encrypt it, build the body. Each hands its large text on
// by move or shared handle.
QCoro::Task<Result<QByteArray>> CloudSnapshot::uploadBody(SnapshotRecords records, QString pwd)
{
    QFuture<cloud_snapshot::Plain> writing = QtConcurrent::run(&cloud_snapshot::writePlain, std::move(records));
    cloud_snapshot::Plain plain = co_await writing;
    const QList<qsizetype> counts = plain.counts;
    auto encrypting = SyncCipher::encryption(std::move(pwd), std::move(plain.text), keyIterations());
    const Result<QString> content = co_await std::move(encrypting);
    if (!content)
        co_return makeError(content.error().kind, QStringLiteral("the snapshot could not be encrypted: ") + content.error().message);
    // Back to the pool, since checking and copying the content touches each character of the whole
    // encrypted snapshot.
    QFuture<std::optional<QByteArray>> writingBody = QtConcurrent::run(&cloud_snapshot::bodyOf, content.value(), counts);
    const std::optional<QByteArray> body = co_await writingBody;
    if (!body)
        co_return makeError(Error::Kind::Usage, QStringLiteral("the encrypted snapshot is not in its text form"));
    co_return QByteArray(*body);
}

} // namespace tavrix
