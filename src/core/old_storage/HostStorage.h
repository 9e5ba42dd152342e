#pragma once

#include "OldDataFile.h"
#include "OldRecords.h"
#include "core/reactive/Observable.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

class CommandGroupModel;
class CommandModel;
class CertificateModel;
class GroupModel;
class HostModel;

// Copies the previous release's hosts, groups, private keys, snippets and snippet folders
// into the record store once: while the setting "is_import_old_data" is not true, and
// then sets it. Registered in the service container by the start-up timer; registering it
// runs the import. Records keep their old ids, and an id that is already stored is left
// as it is, so a run that follows an unfinished one never overwrites what the user has
// changed since.
class HostStorage : public std::enable_shared_from_this<HostStorage> {
public:
    const QString hostsKey = QStringLiteral("hosts");
    const QString groupsKey = QStringLiteral("groups");
    const QString securesKey = QStringLiteral("secures");
    const QString commandKey = QStringLiteral("command");
    const QString commandFolderKey = QStringLiteral("commandFolder");

    // The old records each step has read, in file order.
    ObservableList<old::SSHAccount> hostsList;
    ObservableList<old::Group> groupsList;
    ObservableList<old::SecureItem> securesList;
    ObservableList<old::Command> commandList;
    ObservableList<old::CommandFolder> commandFolderList;

    // The loaded key-value file; loaded at start, before this is made.
    const OldDataFile &storage;

    HostStorage();
    explicit HostStorage(const OldDataFile &file);

    // Starts the import; its failures are printed and written to the error log.
    void onInit();

    // The import. Succeeds when it ran to its end and set the setting, or found it set.
    // A malformed key ends it at that step; a failed write lets the other records be
    // written but leaves the setting unset. Either way the failure is given back.
    QCoro::Task<Result<void>> importOldData();

    // One step each: read the key (nothing when the file lacks it), build every record,
    // and write those whose id is not stored yet, in file order.
    QCoro::Task<Result<void>> reloadGroups();
    QCoro::Task<Result<void>> reloadSecures();
    QCoro::Task<Result<void>> reloadHosts();
    QCoro::Task<Result<void>> reloadCommandFolder();
    QCoro::Task<Result<void>> reloadCommand();

    // The mappings from old to new records.
    static std::shared_ptr<GroupModel> toGroupModel(const old::Group &group);
    static std::shared_ptr<CertificateModel> toCertificateModel(const old::SecureItem &secure);
    static std::shared_ptr<HostModel> toHostModel(const old::SSHAccount &account);
    static std::shared_ptr<CommandGroupModel> toCommandGroupModel(const old::CommandFolder &folder);
    static std::shared_ptr<CommandModel> toCommandModel(const old::Command &command);

    // Surrounding white space removed, CR LF turned into LF.
    static QString cleanPrivateKey(const QString &text);
    // 0xFF2B64F6 -> "FF2B64F6".
    static QString colorText(qint64 argb);

private:
    // The records of one key in file order; nothing for an absent key.
    template<typename Old>
    Result<QList<Old>> readKey(const QString &key) const;

    // Writes a record; a function rather than a lambda's own type, which a coroutine
    // frame must not hold.
    template<typename Model>
    using AddRecord = std::function<QCoro::Task<Result<void>>(std::shared_ptr<Model>)>;

    // Writes, in order, the records whose id the box does not hold yet.
    template<typename Model>
    QCoro::Task<Result<void>> addNew(QString boxName, QList<std::shared_ptr<Model>> records, AddRecord<Model> add);
    QCoro::Task<Result<void>> setImported();

    // Writes that failed in this run; any of them keeps the setting unset.
    int m_failedWrites = 0;
};

// The start-up timer's work: prints "导入旧数据" and registers the one HostStorage, which
// imports. Loads the previous release's file first when start-up has not. A second call
// finds it registered and does nothing.
void importOldDataOnce();

} // namespace tavrix
