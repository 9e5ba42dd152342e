#include "HostStorage.h"

#include "core/common/util/ErrorLog.h"
#include "core/common/util/FormatUtil.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/CertificateModel.h"
#include "core/model/GroupModel.h"
#include "core/model/HostModel.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

// The course of the one-time import: off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcImport, "tavrix.import", QtInfoMsg)

namespace tavrix {

namespace {

// Outside the coroutines: the logging macro's guard cannot live in a coroutine's frame.
void traceImport(const QString &text)
{
    qCDebug(lcImport).noquote() << text;
}

// Every task below is made in a statement of its own and awaited in the next: GCC 12
// destroys temporaries (lambdas, their captures) of a co_await expression twice.

void reportFailure(const Error &error)
{
    const QString text = QStringLiteral("Importing the previous release's data failed: ") + error.message;
    const QString trace = currentStackTrace();
    qWarning().noquote() << UncaughtErrorLabel + QStringLiteral(" Error: ") + text;
    qWarning().noquote() << QStringLiteral("StackTrace: ") + trace;
    reportUncaughtError(UncaughtErrorLabel, text, trace);
}

QCoro::Task<void> runImport(std::shared_ptr<HostStorage> storage)
{
    const Result<void> imported = co_await storage->importOldData();
    if (!imported)
        reportFailure(imported.error());
}

} // namespace

HostStorage::HostStorage()
    : HostStorage(OldDataFile::instance())
{
}

HostStorage::HostStorage(const OldDataFile &file)
    : storage(file)
{
}

void HostStorage::onInit()
{
    runImport(shared_from_this());
}

QCoro::Task<Result<void>> HostStorage::importOldData()
{
    traceImport("-----------------------init");
    const auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
    auto loading = config->loadConfig(ConfigKeys::isImportOldData());
    const auto setting = co_await std::move(loading);
    if (!setting)
        co_return setting.error();
    if (const auto &item = setting.value();
        item && item->value.typeId() == QMetaType::Bool && item->value.toBool()) {
        traceImport("load over");
        co_return {};
    }
    traceImport("load old data");

    m_failedWrites = 0;
    static constexpr QCoro::Task<Result<void>> (HostStorage::*steps[])() = {
        &HostStorage::reloadGroups, &HostStorage::reloadSecures, &HostStorage::reloadHosts,
        &HostStorage::reloadCommandFolder, &HostStorage::reloadCommand};
    for (const auto step : steps) {
        const Result<void> done = co_await (this->*step)();
        if (!done)
            co_return done;
    }
    if (m_failedWrites > 0) {
        co_return makeError(Error::Kind::FileSystem,
                            QStringLiteral("%1 record(s) could not be written; the import runs again at the next start.")
                                .arg(m_failedWrites));
    }
    co_return co_await setImported();
}

QCoro::Task<Result<void>> HostStorage::setImported()
{
    const auto config = ServiceContainer::instance().ensure<ConfigServiceLogic>();
    auto loading = config->loadConfig(ConfigKeys::isImportOldData());
    const auto stored = co_await std::move(loading);
    if (!stored)
        co_return stored.error();
    std::shared_ptr<ConfigItem> item = stored.value();
    if (!item) {
        for (const auto &d : ConfigState::getDefaultConfigs()) {
            if (d->name == ConfigKeys::isImportOldData())
                item = d;
        }
    }
    if (!item)
        co_return makeError(Error::Kind::Usage, QStringLiteral("The setting %1 has no default.").arg(ConfigKeys::isImportOldData()));
    const QVariant before = item->value;
    item->value = true;
    auto saving = config->saveConfig(item);
    const Result<void> saved = co_await std::move(saving);
    if (!saved)
        item->value = before;
    co_return saved;
}

template<typename Old>
Result<QList<Old>> HostStorage::readKey(const QString &key) const
{
    const QJsonValue value = storage.read(key);
    if (value.isUndefined())
        return QList<Old>();
    if (!value.isString())
        return makeError(Error::Kind::Decode, QStringLiteral("The key \"%1\" does not hold a JSON text.").arg(key));
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isArray())
        return makeError(Error::Kind::Decode, QStringLiteral("The key \"%1\" does not hold a JSON array.").arg(key));
    const QJsonArray items = document.array();
    QList<Old> records;
    records.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items.at(i).isObject()) {
            return makeError(Error::Kind::Decode,
                             QStringLiteral("Item %1 of the key \"%2\" is not an object.").arg(i).arg(key));
        }
        Result<Old> record = Old::fromJson(items.at(i).toObject());
        if (!record) {
            return makeError(Error::Kind::Decode, QStringLiteral("Item %1 of the key \"%2\": %3")
                                                      .arg(QString::number(i), key, record.error().message));
        }
        records.append(std::move(record).value());
    }
    return records;
}

template<typename Model>
QCoro::Task<Result<void>> HostStorage::addNew(QString boxName, QList<std::shared_ptr<Model>> records,
                                              AddRecord<Model> add)
{
    auto opening = RecordStoreHelper::instance().openBox<Model>(boxName);
    auto box = co_await std::move(opening);
    if (!box)
        co_return box.error();
    // Decided before the first write: a record stored by an earlier, unfinished run may
    // have been changed by the user since, while one that stands twice in the file is
    // written twice, the later one winning.
    QList<std::shared_ptr<Model>> fresh;
    for (auto &record : records) {
        if (box->containsKey(record->id))
            traceImport(QStringLiteral("Already stored, left as it is: %1 %2").arg(boxName, record->id));
        else
            fresh.append(std::move(record));
    }
    BulkWriteSlice slice;
    for (auto &record : fresh) {
        const QString id = record->id;
        auto adding = add(std::move(record));
        const Result<void> written = co_await std::move(adding);
        if (!written) {
            ++m_failedWrites;
            qWarning().noquote() << "The imported record" << id << "cannot be written to" << boxName << ":"
                                 << written.error().message;
        }
        co_await slice.pause();
    }
    co_return {};
}

QCoro::Task<Result<void>> HostStorage::reloadGroups()
{
    auto read = readKey<old::Group>(groupsKey);
    if (!read)
        co_return read.error();
    QList<std::shared_ptr<GroupModel>> records;
    for (const auto &group : read.value())
        records.append(toGroupModel(group));
    const auto logic = ServiceContainer::instance().ensure<GroupServiceLogic>();
    const AddRecord<GroupModel> add = [logic](std::shared_ptr<GroupModel> g) { return logic->addGroup(std::move(g)); };
    auto adding = addNew<GroupModel>(QStringLiteral("groups"), records, add);
    const Result<void> added = co_await std::move(adding);
    for (const auto &group : read.value())
        groupsList.append(group);
    co_return added;
}

QCoro::Task<Result<void>> HostStorage::reloadSecures()
{
    auto read = readKey<old::SecureItem>(securesKey);
    if (!read)
        co_return read.error();
    QList<std::shared_ptr<CertificateModel>> records;
    for (const auto &secure : read.value())
        records.append(toCertificateModel(secure));
    const auto logic = ServiceContainer::instance().ensure<CertificateServiceLogic>();
    const AddRecord<CertificateModel> add = [logic](std::shared_ptr<CertificateModel> c) { return logic->addCertificate(std::move(c)); };
    auto adding = addNew<CertificateModel>(QStringLiteral("certificates"), records, add);
    const Result<void> added = co_await std::move(adding);
    for (const auto &secure : read.value())
        securesList.append(secure);
    co_return added;
}

QCoro::Task<Result<void>> HostStorage::reloadHosts()
{
    auto read = readKey<old::SSHAccount>(hostsKey);
    if (!read)
        co_return read.error();
    traceImport(QStringLiteral("--------hostsList") + QString::number(read.value().size()));
    QList<std::shared_ptr<HostModel>> records;
    for (const auto &account : read.value())
        records.append(toHostModel(account));
    const auto logic = ServiceContainer::instance().ensure<HostServiceLogic>();
    const AddRecord<HostModel> add = [logic](std::shared_ptr<HostModel> h) { return logic->addHost(std::move(h)); };
    auto adding = addNew<HostModel>(QStringLiteral("hosts"), records, add);
    const Result<void> added = co_await std::move(adding);
    for (const auto &account : read.value())
        hostsList.append(account);
    co_return added;
}

QCoro::Task<Result<void>> HostStorage::reloadCommandFolder()
{
    const auto logic = ServiceContainer::instance().ensure<CommandServiceLogic>();
    auto opening = RecordStoreHelper::instance().openBox<CommandGroupModel>(QStringLiteral("commandGroups"));
    auto box = co_await std::move(opening);
    if (!box)
        co_return box.error();
    logic->state->fetchCommandGroups(box->values());
    auto read = readKey<old::CommandFolder>(commandFolderKey);
    if (!read)
        co_return read.error();
    QList<std::shared_ptr<CommandGroupModel>> records;
    for (const auto &folder : read.value())
        records.append(toCommandGroupModel(folder));
    // Straight into the box, without asking for an upload.
    const AddRecord<CommandGroupModel> add = [folders = box.value()](std::shared_ptr<CommandGroupModel> f) mutable {
        return folders.put(f->id, f);
    };
    auto adding = addNew<CommandGroupModel>(QStringLiteral("commandGroups"), records, add);
    const Result<void> added = co_await std::move(adding);
    // So the folders list shows the imported ones now, not at the next start.
    logic->state->fetchCommandGroups(box->values());
    for (const auto &folder : read.value())
        commandFolderList.append(folder);
    co_return added;
}

QCoro::Task<Result<void>> HostStorage::reloadCommand()
{
    const auto logic = ServiceContainer::instance().ensure<CommandServiceLogic>();
    auto opening = RecordStoreHelper::instance().openBox<CommandModel>(QStringLiteral("commands"));
    auto box = co_await std::move(opening);
    if (!box)
        co_return box.error();
    logic->state->commands.set(box->values());
    auto read = readKey<old::Command>(commandKey);
    if (!read)
        co_return read.error();
    QList<std::shared_ptr<CommandModel>> records;
    for (const auto &command : read.value())
        records.append(toCommandModel(command));
    const AddRecord<CommandModel> add = [logic](std::shared_ptr<CommandModel> c) { return logic->addCommand(std::move(c)); };
    auto adding = addNew<CommandModel>(QStringLiteral("commands"), records, add);
    const Result<void> added = co_await std::move(adding);
    for (const auto &command : read.value())
        commandList.append(command);
    co_return added;
}

std::shared_ptr<GroupModel> HostStorage::toGroupModel(const old::Group &group)
{
    auto model = std::make_shared<GroupModel>();
    model->id = group.uuid;
    model->name = group.name;
    model->color = colorText(group.color);
    model->syncStatus = 0;
    model->version = 1;
    model->hostNum = 0;
    return model;
}

std::shared_ptr<CertificateModel> HostStorage::toCertificateModel(const old::SecureItem &secure)
{
    auto model = std::make_shared<CertificateModel>();
    model->id = secure.uuid;
    model->name = secure.name;
    model->length = secure.privateKey.size();
    model->privateKey = cleanPrivateKey(secure.privateKey);
    model->privateKeyPassword = secure.privateKeyPassword;
    model->version = 1;
    return model;
}

std::shared_ptr<HostModel> HostStorage::toHostModel(const old::SSHAccount &account)
{
    const bool byKey = account.keyPath && !account.keyPath->isEmpty();
    auto model = std::make_shared<HostModel>();
    model->id = account.uuid;
    model->ipAddress = account.host;
    model->port = account.port;
    model->groupId = account.group.value_or(QStringLiteral("default"));
    model->username = account.username;
    model->password = account.password.value_or(QStringLiteral(""));
    model->name = account.name.value_or(account.host);
    model->remark = account.remark;
    model->connectionType = byKey ? 1 : 0;
    model->certificateId = byKey ? account.keyPath : std::nullopt;
    model->encoding = QStringLiteral("utf-8");
    model->syncStatus = 0;
    model->version = 1;
    model->connectStatus = 0;
    return model;
}

std::shared_ptr<CommandGroupModel> HostStorage::toCommandGroupModel(const old::CommandFolder &folder)
{
    auto model = std::make_shared<CommandGroupModel>();
    model->id = folder.uuid;
    model->name = folder.name;
    model->createTime = getCurrentTimeStr();
    model->version = 1;
    model->syncStatus = 0;
    return model;
}

std::shared_ptr<CommandModel> HostStorage::toCommandModel(const old::Command &command)
{
    auto model = std::make_shared<CommandModel>();
    model->id = command.uuid;
    model->name = command.name;
    model->code = command.statement;
    model->codeParams = CommandParameter::parse(command.statement);
    model->groupId = command.folderId;
    model->createTime = getCurrentTimeStr();
    model->version = 1;
    model->syncStatus = 0;
    model->share = 0;
    return model;
}

QString HostStorage::cleanPrivateKey(const QString &text)
{
    QString cleaned = text.trimmed();
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return cleaned;
}

QString HostStorage::colorText(qint64 argb)
{
    return QStringLiteral("%1").arg(quint32(argb & 0xFFFFFFFF), 8, 16, QLatin1Char('0')).toUpper();
}

void importOldDataOnce()
{
    traceImport("导入旧数据");
    OldDataFile &file = OldDataFile::instance();
    if (!file.isLoaded())
        file.load();
    ServiceContainer::instance().ensure<HostStorage>();
}

} // namespace tavrix
