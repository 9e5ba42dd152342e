// The cloud-sync members of HttpService: the sync password, the snapshot upload and the
// restore of a backup into the local stores.
#include "HttpService.h"

#include "ReplyEnvelope.h"
#include "core/common/util/SyncCipher.h"
#include "core/common/util/Toast.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/OrderedJson.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/common/CoroutineLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace tavrix {

namespace cloud_sync {

HttpService::SyncPasswordPrompt &passwordPrompt()
{
    static HttpService::SyncPasswordPrompt prompt;
    return prompt;
}

int &snapshotKeyIterations()
{
    static int iterations = SyncCipher::KeyIterations;
    return iterations;
}

// The members of the snapshot (and of its summary), in the order written.
const char *const SectionNames[] = {"hosts", "commands", "certificates", "groups",
                                    "commandGroups", "notes", "noteGroups", "forwards"};
constexpr int RequiredSections = 7; // "forwards" may be missing from a backup

Error failure(const QString &what)
{
    return makeError(Error::Kind::Decode, what);
}

// Every record stored in the box, as its JSON form; the order within carries no meaning.
template<typename T>
QCoro::Task<Result<OrderedJson::Items>> storedRecords(QString boxName)
{
    auto opening = RecordStoreHelper::instance().openBox<T>(boxName);
    Result<Box<T>> box = co_await std::move(opening);
    if (!box)
        co_return makeError(box.error().kind,
                            QStringLiteral("the records \"%1\" cannot be read: %2").arg(boxName, box.error().message));
    OrderedJson::Items items;
    for (const std::shared_ptr<T> &record : box.value().values()) {
        if (record)
            items.push_back(record->toJson());
    }
    co_return items;
}

// How one section of a backup reaches its service logic.
template<typename T>
struct SectionWriter {
    QString T::*idField;
    // The logic's records as it lists them now.
    std::function<QList<std::shared_ptr<T>>()> current;
    std::function<QCoro::Task<Result<void>>(std::shared_ptr<T>)> add;
    std::function<QCoro::Task<Result<void>>(std::shared_ptr<T>)> update;
};

// Adds each record of the section, or updates the listed record of the same id, one write
// after the other. Messages name the section and the member at fault, never a value.
template<typename T>
QCoro::Task<Result<void>> mergeSection(const QJsonArray &section, QString name, const SectionWriter<T> &writer)
{
    qsizetype index = 0;
    for (const QJsonValue &item : section) {
        ++index;
        if (!item.isObject())
            co_return failure(QStringLiteral("record %1 of \"%2\" is not an object").arg(index).arg(name));
        Result<std::shared_ptr<T>> record = T::fromJson(item.toObject());
        if (!record)
            co_return failure(QStringLiteral("record %1 of \"%2\" is malformed: %3")
                                  .arg(index)
                                  .arg(name, record.error().message));
        std::shared_ptr<T> incoming = record.value();
        const bool listed = findById(writer.current(), incoming.get()->*writer.idField, writer.idField) != nullptr;
        auto writing = listed ? writer.update(incoming) : writer.add(incoming);
        Result<void> written = co_await std::move(writing);
        if (!written)
            co_return makeError(written.error().kind, QStringLiteral("record %1 of \"%2\" could not be written: %3")
                                                          .arg(index)
                                                          .arg(name, written.error().message));
    }
    co_return Result<void>();
}

} // namespace cloud_sync

void HttpService::setSyncPasswordPrompt(SyncPasswordPrompt prompt)
{
    cloud_sync::passwordPrompt() = std::move(prompt);
}

void HttpService::setSnapshotKeyIterations(int iterations)
{
    cloud_sync::snapshotKeyIterations() = iterations;
}

QCoro::Task<QString> HttpService::checkSynPwd()
{
    const auto users = m_userServiceLogic;
    const auto config = m_configServiceLogic;
    if (!users || !users->isLogin()) {
        showToastFlat(QStringLiteral("无法同步"), QStringLiteral("未登录，请先选择登录"), ToastKind::Warning);
        co_return QString();
    }
    auto refreshing = users->fetchUser();
    const Result<void> refreshed = co_await std::move(refreshing);
    if (!refreshed)
        coDebug(lcHttp) << "The account could not be refreshed:" << refreshed.error().message;

    auto loading = config->loadConfig(ConfigKeys::synPwd());
    const Result<std::shared_ptr<ConfigItem>> stored = co_await std::move(loading);
    if (!stored || !stored.value())
        co_return QString();
    const QString current = stored.value()->value.toString();
    if (!current.isEmpty())
        co_return current;

    SyncPasswordEntries entries;
    if (const SyncPasswordPrompt prompt = cloud_sync::passwordPrompt()) {
        auto asking = prompt();
        entries = co_await std::move(asking);
    }
    if (entries.password.isEmpty() || entries.repeated.isEmpty()) {
        showToastFlat(QStringLiteral("提示"), QStringLiteral("输入不能为空"), ToastKind::Warning);
        co_return QString();
    }
    if (entries.password != entries.repeated) {
        showToastFlat(QStringLiteral("提示"), QStringLiteral("两次密码输入不一致"), ToastKind::Warning);
        co_return QString();
    }
    // A new record: the loaded one belongs to the box.
    auto changed = std::make_shared<ConfigItem>(*stored.value());
    changed->value = entries.password;
    auto saving = config->saveConfig(changed);
    const Result<void> saved = co_await std::move(saving);
    if (!saved)
        coWarning(lcHttp) << "The sync password could not be stored:" << saved.error().message;
    co_return QString(entries.password);
}

QCoro::Task<void> HttpService::autoSync()
{
    ++m_autoSyncRequests;
    Q_EMIT autoSyncRequested();
    auto checking = checkSynPwd();
    const QString pwd = co_await std::move(checking);
    if (pwd.isEmpty())
        co_return;
    showToastFlat(QStringLiteral("同步中"), QStringLiteral("数据同步中，请稍等"), ToastKind::Info);
    auto uploading = syncToServer(pwd);
    const bool uploaded = co_await std::move(uploading);
    if (uploaded)
        showToastFlat(QStringLiteral("同步完成"), QStringLiteral("全部数据已同步完成"), ToastKind::Success);
}

QCoro::Task<Result<HttpService::Snapshot>> HttpService::buildSnapshot()
{
    auto hostsReading = cloud_sync::storedRecords<HostModel>(QStringLiteral("hosts"));
    auto hosts = co_await std::move(hostsReading);
    auto commandsReading = cloud_sync::storedRecords<CommandModel>(QStringLiteral("commands"));
    auto commands = co_await std::move(commandsReading);
    auto certificatesReading = cloud_sync::storedRecords<CertificateModel>(QStringLiteral("certificates"));
    auto certificates = co_await std::move(certificatesReading);
    auto groupsReading = cloud_sync::storedRecords<GroupModel>(QStringLiteral("groups"));
    auto groups = co_await std::move(groupsReading);
    auto foldersReading = cloud_sync::storedRecords<CommandGroupModel>(QStringLiteral("commandGroups"));
    auto folders = co_await std::move(foldersReading);
    auto notesReading = cloud_sync::storedRecords<NoteModel>(QStringLiteral("notes"));
    auto notes = co_await std::move(notesReading);
    auto noteGroupsReading = cloud_sync::storedRecords<NoteGroupModel>(QStringLiteral("note_groups"));
    auto noteGroups = co_await std::move(noteGroupsReading);
    auto forwardsReading = cloud_sync::storedRecords<ForwardModel>(QStringLiteral("forwards"));
    auto forwards = co_await std::move(forwardsReading);

    const Result<OrderedJson::Items> *sections[] = {&hosts, &commands, &certificates, &groups,
                                                    &folders, &notes, &noteGroups, &forwards};
    OrderedJson::Members members;
    Snapshot snapshot;
    for (int i = 0; i < 8; ++i) {
        if (!*sections[i])
            co_return sections[i]->error();
        snapshot.counts.append(qsizetype(sections[i]->value().size()));
        members.emplace_back(QString::fromLatin1(cloud_sync::SectionNames[i]),
                             OrderedJson::array(sections[i]->value()));
    }
    snapshot.text = OrderedJson::object(std::move(members)).toJsonText();
    co_return snapshot;
}

QByteArray HttpService::numberContent(const QList<qsizetype> &counts, qsizetype contentBytes)
{
    JsonFields fields;
    for (int i = 0; i < 8; ++i)
        fields.append({QString::fromLatin1(cloud_sync::SectionNames[i]), QJsonValue(qint64(counts.value(i)))});
    fields.append({QStringLiteral("size"), QJsonValue(sizeInKb(contentBytes))});
    return orderedJson(fields);
}

QCoro::Task<bool> HttpService::syncToServer(QString pwd)
{
    const std::function<bool(const QString &)> fail = [](const QString &why) {
        qCWarning(lcHttp).noquote() << QStringLiteral("Sync to server error: ") + why;
        showSnackbarFlat(QStringLiteral("错误"), QStringLiteral("未能同步数据至云端"));
        return false;
    };
    auto building = buildSnapshot();
    Result<Snapshot> snapshot = co_await std::move(building);
    if (!snapshot)
        co_return fail(snapshot.error().message);
    QString plain = QString::fromUtf8(snapshot.value().text);
    auto encrypting = SyncCipher::encryption(std::move(pwd), std::move(plain), cloud_sync::snapshotKeyIterations());
    const Result<QString> content = co_await std::move(encrypting);
    if (!content)
        co_return fail(QStringLiteral("the snapshot could not be encrypted: ") + content.error().message);

    const QByteArray summary = numberContent(snapshot.value().counts, content.value().toUtf8().size());
    JsonFields body{{QStringLiteral("content"), content.value()},
                    {QStringLiteral("numberContent"), QString::fromUtf8(summary)}};
    auto posting = postJsonFields(QStringLiteral("/synV2"), std::move(body));
    const std::optional<QJsonValue> reply = co_await std::move(posting);
    if (!reply)
        co_return fail(QStringLiteral("no reply from the account server"));
    // The server may refuse the upload (signed out, full): only its "success" says it
    // kept the backup.
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    if (!envelope.success)
        co_return fail(QStringLiteral("the server refused the backup: ") + envelope.message);
    co_return true;
}

QCoro::Task<bool> HttpService::syncFromServer(QString id)
{
    auto checking = checkSynPwd();
    const QString pwd = co_await std::move(checking);
    if (pwd.isEmpty())
        co_return false;

    const std::function<void(const QString &)> fail = [](const QString &why) {
        qCWarning(lcHttp).noquote() << QStringLiteral("Sync from server error: ") + why;
        showSnackbarFlat(QStringLiteral("错误"), QStringLiteral("未能从云端同步数据"));
    };
    // The id is one path segment whatever it holds ("/", "?", "#").
    const QString path = QStringLiteral("/synV2/one/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    auto fetching = get(path);
    const std::optional<QJsonValue> reply = co_await std::move(fetching);
    if (!reply) {
        fail(QStringLiteral("no reply from the account server"));
        co_return false;
    }
    const ReplyEnvelope envelope = ReplyEnvelope::read(*reply);
    const QJsonValue content = envelope.data.toObject().value(QLatin1String("content"));
    if (!content.isString()) {
        fail(envelope.success ? QStringLiteral("the reply holds no backup content")
                              : QStringLiteral("the server refused the backup: ") + envelope.message);
        co_return false;
    }
    auto decoding = SyncCipher::decode(pwd, content.toString(), cloud_sync::snapshotKeyIterations());
    const QString plain = co_await std::move(decoding);
    if (plain.isEmpty()) {
        fail(QStringLiteral("the backup could not be decrypted"));
        co_return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(QStringLiteral("the decrypted backup is not a JSON object"));
        co_return false;
    }
    auto merging = updateLocalData(document.object());
    const Result<void> merged = co_await std::move(merging);
    if (!merged) {
        fail(merged.error().message);
        co_return false;
    }
    showSnackbarFlat(QStringLiteral("成功"), QStringLiteral("同步成功"));
    co_return true;
}

QCoro::Task<Result<void>> HttpService::updateLocalData(QJsonObject snapshot)
{
    using cloud_sync::SectionWriter;
    const auto hostLogic = m_hostServiceLogic;
    const auto commandLogic = m_commandServiceLogic;
    const auto certificateLogic = m_certificateServiceLogic;
    const auto groupLogic = m_groupServiceLogic;
    const auto notesLogic = m_notesServiceLogic;
    const auto noteGroupsLogic = m_noteGroupsServiceLogic;
    const auto forwardLogic = m_forwardServiceLogic;

    const SectionWriter<HostModel> hosts{
        &HostModel::id, [hostLogic] { return hostLogic->state->hosts.value(); },
        [hostLogic](std::shared_ptr<HostModel> r) { return hostLogic->addHost(std::move(r)); },
        [hostLogic](std::shared_ptr<HostModel> r) { return hostLogic->updateHost(std::move(r)); }};
    const SectionWriter<CommandModel> commands{
        &CommandModel::id, [commandLogic] { return commandLogic->state->commands.value(); },
        [commandLogic](std::shared_ptr<CommandModel> r) { return commandLogic->addCommand(std::move(r)); },
        [commandLogic](std::shared_ptr<CommandModel> r) { return commandLogic->updateCommand(std::move(r)); }};
    const SectionWriter<CertificateModel> certificates{
        &CertificateModel::id, [certificateLogic] { return certificateLogic->state->certificates.value(); },
        [certificateLogic](std::shared_ptr<CertificateModel> r) { return certificateLogic->addCertificate(std::move(r)); },
        [certificateLogic](std::shared_ptr<CertificateModel> r) {
            return certificateLogic->updateCertificate(std::move(r));
        }};
    const SectionWriter<GroupModel> groups{
        &GroupModel::id, [groupLogic] { return groupLogic->state->groups.value(); },
        [groupLogic](std::shared_ptr<GroupModel> r) { return groupLogic->addGroup(std::move(r)); },
        [groupLogic](std::shared_ptr<GroupModel> r) { return groupLogic->updateGroup(std::move(r)); }};
    const SectionWriter<CommandGroupModel> folders{
        &CommandGroupModel::id, [commandLogic] { return commandLogic->state->commandGroups.value(); },
        [commandLogic](std::shared_ptr<CommandGroupModel> r) { return commandLogic->addCommandGroup(std::move(r)); },
        [commandLogic](std::shared_ptr<CommandGroupModel> r) {
            return commandLogic->updateCommandGroup(std::move(r));
        }};
    const SectionWriter<NoteModel> notes{
        &NoteModel::id, [notesLogic] { return notesLogic->state->notes.value(); },
        [notesLogic](std::shared_ptr<NoteModel> r) { return notesLogic->addNote(std::move(r)); },
        [notesLogic](std::shared_ptr<NoteModel> r) { return notesLogic->updateNote(std::move(r)); }};
    const SectionWriter<NoteGroupModel> noteGroups{
        &NoteGroupModel::id, [noteGroupsLogic] { return noteGroupsLogic->state->noteGroups.value(); },
        [noteGroupsLogic](std::shared_ptr<NoteGroupModel> r) { return noteGroupsLogic->addGroup(std::move(r)); },
        [noteGroupsLogic](std::shared_ptr<NoteGroupModel> r) { return noteGroupsLogic->updateGroup(std::move(r)); }};
    // A forward is added or replaced by its uuid alike.
    const SectionWriter<ForwardModel> forwards{
        &ForwardModel::uuid, [forwardLogic] { return forwardLogic->state->forwards.value(); },
        [forwardLogic](std::shared_ptr<ForwardModel> r) { return forwardLogic->addForward(std::move(r)); },
        [forwardLogic](std::shared_ptr<ForwardModel> r) { return forwardLogic->addForward(std::move(r)); }};

    for (int i = 0; i < 8; ++i) {
        const QString name = QString::fromLatin1(cloud_sync::SectionNames[i]);
        const QJsonValue section = snapshot.value(name);
        if (i >= cloud_sync::RequiredSections && section.isUndefined())
            break;
        if (!section.isArray())
            co_return cloud_sync::failure(section.isUndefined()
                                              ? QStringLiteral("the section \"%1\" is missing").arg(name)
                                              : QStringLiteral("the section \"%1\" is not a list").arg(name));
        const QJsonArray items = section.toArray();
        std::optional<QCoro::Task<Result<void>>> merging;
        switch (i) {
        case 0: merging.emplace(cloud_sync::mergeSection(items, name, hosts)); break;
        case 1: merging.emplace(cloud_sync::mergeSection(items, name, commands)); break;
        case 2: merging.emplace(cloud_sync::mergeSection(items, name, certificates)); break;
        case 3: merging.emplace(cloud_sync::mergeSection(items, name, groups)); break;
        case 4: merging.emplace(cloud_sync::mergeSection(items, name, folders)); break;
        case 5: merging.emplace(cloud_sync::mergeSection(items, name, notes)); break;
        case 6: merging.emplace(cloud_sync::mergeSection(items, name, noteGroups)); break;
        default: merging.emplace(cloud_sync::mergeSection(items, name, forwards)); break;
        }
        const Result<void> merged = co_await std::move(*merging);
        if (!merged)
            co_return merged;
    }
    co_return Result<void>();
}

} // namespace tavrix
