/*
 * Checks the import of an older data file into the program's boxes: which records arrive, with
 * which field values, and when the setting is_import_old_data is set. A typical import test places
 * a fixture in a temporary folder, runs the import, then compares the boxes or the hashes of a
 * folder. Most go through runImport(), which returns the result; two go through
 * importOldDataOnce(), which hands none back, so they poll the error log or the setting.
 * Restarting the fixture between steps makes a test read what was really stored. Later tests cover
 * the helpers alone: colour text, key cleaning, the old JSON readers and writers, and the choice
 * between file and copy.
 */
#include "support/TestSupport.h"
#include "core/common/util/ErrorLog.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/CertificateModel.h"
#include "core/model/GroupModel.h"
#include "core/model/HostModel.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/old_storage/HostStorage.h"
#include "core/old_storage/OldDataFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Fixtures live in the source tree. placeOldFile() copies them out first, so an import under test
// works on the copy and not on the original.
QString fixture(const QString &name)
{
    return sourcePath(QStringLiteral("core/old_storage/fixtures/") + name);
}

// An unreadable file gives an empty array. That differs from the hash of an empty file, which is
// still 32 bytes long, so a file that can no longer be opened shows up as a change.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every file of a folder with the hash of its bytes; lock files aside, which each opening
// empties again.
QMap<QString, QByteArray> folderHashes(const QString &folder)
{
    QMap<QString, QByteArray> hashes;
    // Only the files directly in the folder are listed; subfolders are not entered. As the map is
    // keyed by file name, comparing two maps also reveals a file that was added or removed, not
    // just changed bytes.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        if (!info.fileName().endsWith(QLatin1String(".lock")))
            hashes.insert(info.fileName(), fileHash(info.filePath()));
    }
    return hashes;
}

// A missing log counts as size 0, so the very first entry also shows as growth. The QFileInfo is
// built anew on each call because it caches what it has read, and the caller polls this value.
qint64 errorLogSize()
{
    return QFileInfo(errorLogPath()).size();
}

} // namespace

// QTest finds the tests as private slots through the meta-object. A slot ending in _data supplies
// the rows for the slot of the same name, which reads the columns with QFETCH by their names.
class TestHostStorage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Held in an optional so that init() can put a new folder in place for the next test.
    // Replacing the old one destroys it, which also deletes its files.
    std::optional<QTemporaryDir> m_documents;
    // The old file of the current test, as start-up would have loaded it.
    OldDataFile m_file;

    // Copies a fixture in as the previous release's file (and its copy, when it has one).
    QString placeOldFile(const QString &name)
    {
        // QFile::copy() refuses to overwrite, so a file left at the target has to go first.
        const QString target = m_documents->filePath(OldDataFile::FileName);
        QFile::remove(target);
        // QVERIFY contains a plain return, which would not compile in a function returning
        // QString, hence the lambda. A failure is recorded there, but it leaves only the lambda
        // and the lines below still run.
        [&] { QVERIFY(QFile::copy(fixture(name), target)); }();
        const QString copy = OldDataFile::backupPath(fixture(name));
        if (QFile::exists(copy))
            QFile::copy(copy, OldDataFile::backupPath(target));
        return target;
    }

    // Runs the import to its end and returns its result, bypassing importOldDataOnce(). The
    // storage is a new object for every call, so what stops a second import is the stored setting
    // and not something remembered in memory.
    Result<void> runImport(const QString &path)
    {
        // Drops the content of an earlier run before loading. The file is a member and not a local
        // because the storage works on this very object.
        m_file = OldDataFile();
        m_file.load(path);
        const auto storage = std::make_shared<HostStorage>(m_file);
        // The import is a coroutine; waitFor() runs an event loop until it has finished, so
        // callers can check the boxes right away.
        return QCoro::waitFor(storage->importOldData());
    }

    // Gives nullopt both when the configuration cannot be loaded and when the entry does not
    // exist, so a caller cannot tell the two apart.
    static std::optional<QVariant> importedFlag()
    {
        const auto item = QCoro::waitFor(ServiceContainer::instance().ensure<ConfigServiceLogic>()->loadConfig(
            QStringLiteral("is_import_old_data")));
        if (!item || !item.value())
            return std::nullopt;
        return item.value()->value;
    }

    static bool isImported()
    {
        // The type is checked as well as the value: a QVariant holding the text "true" would
        // convert to true, but must not pass for a setting stored as a bool.
        const auto flag = importedFlag();
        return flag && flag->typeId() == QMetaType::Bool && flag->toBool();
    }

    // The order of the fields matters: counts() fills them by position, and the expected lists in
    // the tests use the same order.
    struct Counts {
        int groups, certificates, hosts, folders, commands;
    };

    Counts counts()
    {
        return {m_fixture.box<GroupModel>("groups").length(), m_fixture.box<CertificateModel>("certificates").length(),
                m_fixture.box<HostModel>("hosts").length(), m_fixture.box<CommandGroupModel>("commandGroups").length(),
                m_fixture.box<CommandModel>("commands").length()};
    }

private Q_SLOTS:
    // Runs once, before the first test, while init() and cleanup() run around every test and every
    // data row.
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // The import tells its course under its own logging category, which the program
        // leaves off; the tests below read it.
        QLoggingCategory::setFilterRules(QStringLiteral("tavrix.import.debug=true"));
    }

    // Gives the test a started fixture and an empty folder of its own, so no old file or imported
    // record is carried over from the test before.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_documents.emplace();
        QVERIFY(m_documents->isValid());
    }

    void cleanup() { m_fixture.stop(); }

    void mapsEveryRecordOfTheFile()
    {
        const QString path = placeOldFile(QStringLiteral("full.json"));
        // The storage is built before the file is loaded, so it has to look at m_file when the
        // import runs. Content copied at construction would be empty here, and the counts below
        // would be 0.
        const auto storage = std::make_shared<HostStorage>(m_file);
        m_file.load(path);
        const Result<void> imported = QCoro::waitFor(storage->importOldData());
        QVERIFY2(imported.ok(), qPrintable(imported.ok() ? QString() : imported.error().message));
        QVERIFY(isImported());
        QCOMPARE(storage->hostsList.size(), 5);
        QCOMPARE(storage->hostsList.at(3).host, QStringLiteral("twin.example"));
        QCOMPARE(storage->groupsList.size(), 2);
        QCOMPARE(storage->securesList.size(), 2);
        QCOMPARE(storage->commandFolderList.size(), 2);
        QCOMPARE(storage->commandList.size(), 3);
        // The folders list shows the imported folders at once.
        QCOMPARE(ServiceContainer::instance().find<CommandServiceLogic>()->state->commandGroups.size(), 2);

        // What a later start reads back from the files.
        m_fixture.restart();
        const auto hosts = m_fixture.box<HostModel>("hosts");
        QCOMPARE(hosts.length(), 5);

        const auto full = hosts.get("h-full");
        QVERIFY(full);
        QCOMPARE(full->ipAddress, QStringLiteral("10.0.0.5"));
        QCOMPARE(full->port, 2222);
        QCOMPARE(full->username, QStringLiteral("root"));
        QCOMPARE(full->password, std::optional<QString>(QStringLiteral("pw1")));
        QCOMPARE(full->name, QStringLiteral("Web"));
        QCOMPARE(full->remark, std::optional<QString>(QStringLiteral("front")));
        QCOMPARE(full->groupId, QStringLiteral("g-blue"));
        QCOMPARE(full->connectionType, 1);
        QCOMPARE(full->certificateId, std::optional<QString>(QStringLiteral("s-key")));
        QCOMPARE(full->encoding, QStringLiteral("utf-8"));
        QCOMPARE(full->syncStatus, 0);
        QCOMPARE(full->version, 1);
        QCOMPARE(full->connectStatus, 0);
        QVERIFY(!full->lastConnection);
        QVERIFY(!full->order);

        const auto bare = hosts.get("h-bare");
        QVERIFY(bare);
        QCOMPARE(bare->name, QStringLiteral("192.168.1.9"));
        QCOMPARE(bare->groupId, QStringLiteral("default"));
        // What is absent is stored in two ways: the password as an empty text that does have a
        // value, the certificate id and the remark as no value at all.
        QVERIFY(bare->password.has_value());
        QVERIFY(bare->password->isEmpty());
        QCOMPARE(bare->connectionType, 0);
        QVERIFY(!bare->certificateId);
        QVERIFY(!bare->remark);

        const auto emptyKey = hosts.get("h-emptykey");
        QVERIFY(emptyKey);
        QCOMPARE(emptyKey->name, QStringLiteral("DB"));
        // Type 1 goes with a certificate id, as in h-full above. Without one the host falls back
        // to type 0 and the id stays unset instead of becoming an empty text.
        QCOMPARE(emptyKey->connectionType, 0);
        QVERIFY(!emptyKey->certificateId);

        // Two equal records without an id both stay, each with a new version-4 id.
        QStringList twinIds;
        // The twins have no id known beforehand, so they are looked up by address.
        for (const auto &host : hosts.values()) {
            if (host->ipAddress == QLatin1String("twin.example")) {
                QCOMPARE(QUuid::fromString(host->id).version(), QUuid::Random);
                twinIds.append(host->id);
            }
        }
        QCOMPARE(twinIds.size(), 2);
        QVERIFY(twinIds[0] != twinIds[1]);

        const auto groups = m_fixture.box<GroupModel>("groups");
        QCOMPARE(groups.length(), 2);
        QCOMPARE(groups.get("g-blue")->name, QStringLiteral("生产"));
        QCOMPARE(groups.get("g-blue")->color, QStringLiteral("FF2B64F6"));
        QCOMPARE(groups.get("g-blue")->version, 1);
        // Stays 0 although h-full belongs to this group: the import does not count the hosts of a
        // group.
        QCOMPARE(groups.get("g-blue")->hostNum, std::optional<qint64>(0));
        QCOMPARE(groups.get("g-blue")->syncStatus, 0);
        QCOMPARE(groups.get("g-small")->color, QStringLiteral("000000FF"));

        const auto keys = m_fixture.box<CertificateModel>("certificates");
        const auto key = keys.get("s-key");
        QVERIFY(key);
        QCOMPARE(key->name, QStringLiteral("k1"));
        QCOMPARE(key->privateKey, QStringLiteral("-----BEGIN KEY-----\nAAAA\n-----END KEY-----"));
        // The length is that of the raw text, while privateKey holds the cleaned one. Here the raw
        // text has 48 characters with its CR LF pairs, the cleaned text 42.
        QCOMPARE(key->length, QStringLiteral("\r\n-----BEGIN KEY-----\r\nAAAA\r\n-----END KEY-----\r\n").size());
        QCOMPARE(key->privateKeyPassword, std::optional<QString>(QStringLiteral("pp")));
        QCOMPARE(key->version, 1);
        QCOMPARE(keys.get("s-blank")->privateKey, QString());
        // The same rule for a key of white space only: it is cleaned to an empty text, but its
        // length remains the 4 characters it had.
        QCOMPARE(keys.get("s-blank")->length, 4);

        // The import stamps these times itself, so only the form is checked, such as 2001-02-03
        // 04:05:06, and not the value.
        static const QRegularExpression timeText(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        const auto folders = m_fixture.box<CommandGroupModel>("commandGroups");
        QCOMPARE(folders.length(), 2);
        QCOMPARE(folders.get("f-ops")->name, QStringLiteral("运维"));
        QVERIFY(timeText.match(folders.get("f-ops")->createTime).hasMatch());
        QCOMPARE(folders.get("f-ops")->version, 1);
        // This folder gets a generated id, so it is found by its name; one folder with that name
        // and a readable id is enough.
        bool unnamedFound = false;
        for (const auto &folder : folders.values())
            unnamedFound |= folder->name == QStringLiteral("无id") && !QUuid::fromString(folder->id).isNull();
        QVERIFY(unnamedFound);

        const auto commands = m_fixture.box<CommandModel>("commands");
        QCOMPARE(commands.length(), 3);
        const auto twice = commands.get("c-dup");
        QCOMPARE(twice->code, QStringLiteral("ls {[$dir]} && du {[$dir]}"));
        QCOMPARE(twice->groupId, QStringLiteral("f-ops"));
        QVERIFY(timeText.match(twice->createTime).hasMatch());
        QCOMPARE(twice->version, 1);
        QCOMPARE(twice->share, 0);
        // Start is inclusive and end exclusive, counted in the code text. "ls " takes 3 characters
        // and the placeholder 8, giving 3 to 11; the 7 characters of " && du " follow, so the
        // second runs from 18 to 26. A name used twice is listed twice.
        const QList<CommandParameter> both{{3, 11, QStringLiteral("{[$dir]}"), QStringLiteral("dir")},
                                           {18, 26, QStringLiteral("{[$dir]}"), QStringLiteral("dir")}};
        QCOMPARE(twice->codeParams, std::optional(both));
        // A placeholder that spans a line end is no parameter; the one after it is.
        const auto span = commands.get("c-span");
        QCOMPARE(span->groupId, QStringLiteral("0"));
        // Offsets count UTF-16 units and not UTF-8 bytes: the placeholder has 3 + 4 + 2 = 9 of
        // them, from 14 to 23.
        const QList<CommandParameter> one{{14, 23, QStringLiteral("{[$我是参数]}"), QStringLiteral("我是参数")}};
        QCOMPARE(span->codeParams, std::optional(one));
        // A command without placeholders stores an empty list, which is not the same as no list.
        QCOMPARE(commands.get("c-plain")->codeParams, std::optional(QList<CommandParameter>()));
    }

    void neverWritesTheOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("full") << QStringLiteral("full.json");
        QTest::newRow("malformed") << QStringLiteral("malformed_secures_missing_key.json");
        // For this row placeOldFile() also brings the .bak file along, so the comparison covers
        // the copy too.
        QTest::newRow("damaged, with its copy") << QStringLiteral("damaged/TavrixStorage.json");
    }

    void neverWritesTheOldFile()
    {
        QFETCH(QString, name);
        const QString path = placeOldFile(name);
        // Taken after the fixture is in place and before the import. The result of the import is
        // ignored because some rows are meant to fail; only the folder counts.
        const auto before = folderHashes(m_documents->path());
        (void)runImport(path);
        QCOMPARE(folderHashes(m_documents->path()), before);
    }

    void stopsAtAMalformedKey_data()
    {
        QTest::addColumn<QString>("name");
        // The keys are imported in this order, and the run ends at the first malformed one. What
        // came before stays stored: a bad port gives 1, 1, 0, 0, 0, so group and key are there,
        // but no hosts, folders or commands.
        QTest::addColumn<QList<int>>("stored"); // groups, keys, hosts, folders, commands
        QTest::newRow("groups not an array") << QStringLiteral("malformed_groups_not_array.json") << QList{0, 0, 0, 0, 0};
        QTest::newRow("key text missing") << QStringLiteral("malformed_secures_missing_key.json") << QList{1, 0, 0, 0, 0};
        QTest::newRow("port as text") << QStringLiteral("malformed_hosts_port_text.json") << QList{1, 1, 0, 0, 0};
        QTest::newRow("last time not a date") << QStringLiteral("malformed_hosts_lasttime.json") << QList{1, 1, 0, 0, 0};
        QTest::newRow("hosts not a JSON text") << QStringLiteral("malformed_hosts_not_text.json") << QList{1, 1, 0, 0, 0};
        QTest::newRow("folder not an object") << QStringLiteral("malformed_folder_item_not_object.json")
                                              << QList{1, 1, 1, 0, 0};
        QTest::newRow("commands not JSON") << QStringLiteral("malformed_command_not_json.json") << QList{1, 1, 1, 1, 0};
    }

    // Through the start-up entry: the failure reaches the error log, the setting stays unset.
    void stopsAtAMalformedKey()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, stored);
        // The start-up entry reads the shared instance, not m_file, so the fixture has to be
        // loaded there before the entry is called.
        OldDataFile::instance().load(placeOldFile(name));
        const qint64 logged = errorLogSize();
        importOldDataOnce();
        // The entry returns before the import is over. Polling keeps the event loop running, which
        // the import needs to get on, until the log has grown beyond the size noted before the
        // call.
        QTRY_VERIFY_WITH_TIMEOUT(errorLogSize() > logged, 20000);
        QFile log(errorLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Importing the previous release's data failed"));
        QVERIFY(!isImported());
        const Counts c = counts();
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE((QList<int>{c.groups, c.certificates, c.hosts, c.folders, c.commands}), stored);
    }

    // A write that fails does not stop the others, but keeps the setting unset.
    void aFailedWriteLeavesTheSettingUnset()
    {
        const Result<void> imported = runImport(placeOldFile(QStringLiteral("write_failure.json")));
        QVERIFY(!imported.ok());
        QVERIFY(!isImported());
        // Unlike a malformed key, which ends the run, a failed write costs only its own record:
        // the good host is stored, and so is the command, although commands come after hosts.
        QVERIFY(m_fixture.box<HostModel>("hosts").get("h-ok"));
        QCOMPARE(m_fixture.box<HostModel>("hosts").length(), 1);
        QCOMPARE(m_fixture.box<CommandModel>("commands").length(), 1);
    }

    void aFileWithoutTheKeysImportsNothing()
    {
        QVERIFY(runImport(placeOldFile(QStringLiteral("nokeys.json"))).ok());
        // Nothing to import counts as success, so the setting is set and later starts do not try
        // again.
        QVERIFY(isImported());
        const Counts c = counts();
        QCOMPARE((QList<int>{c.groups, c.certificates, c.hosts, c.folders, c.commands}), (QList{0, 0, 0, 0, 0}));
    }

    void aMissingFileImportsNothing()
    {
        QVERIFY(runImport(m_documents->filePath(OldDataFile::FileName)).ok());
        QVERIFY(isImported());
        QCOMPARE(counts().hosts, 0);
        // Looking for the old file must not create it, nor a copy or a lock file beside it.
        QVERIFY(QDir(m_documents->path()).isEmpty());
    }

    void aSecondStartImportsNothing()
    {
        const QString path = placeOldFile(QStringLiteral("full.json"));
        QVERIFY(runImport(path).ok());
        m_fixture.restart();
        // Let the settings merge of the new start finish before the files are compared.
        QVERIFY(QCoro::waitFor(ServiceContainer::instance().ensure<ConfigServiceLogic>()->initBox()).ok());
        const auto before = folderHashes(m_fixture.folder());
        // An expected message that never comes fails the test, so this line proves that the second
        // run took the early way out. It must stand before the call that logs it.
        QTest::ignoreMessage(QtDebugMsg, "load over");
        QVERIFY(runImport(path).ok());
        QCOMPARE(folderHashes(m_fixture.folder()), before);
    }

    // A run after an unfinished one leaves what was stored then, and changed since, alone.
    void aRetryKeepsWhatTheUserChanged()
    {
        const QString path = placeOldFile(QStringLiteral("malformed_secures_missing_key.json"));
        // The groups are stored before the malformed key ends the run, so g1 exists while the
        // setting is still unset. That is what makes the next run go through the groups again.
        QVERIFY(!runImport(path).ok());
        auto groups = ServiceContainer::instance().ensure<GroupServiceLogic>();
        auto group = m_fixture.box<GroupModel>("groups").get("g1");
        QVERIFY(group);
        group->name = QStringLiteral("mine");
        TVX_OK(groups->updateGroup(group));

        m_fixture.restart();
        QVERIFY(!runImport(path).ok());
        m_fixture.restart();
        const auto stored = m_fixture.box<GroupModel>("groups").get("g1");
        QCOMPARE(stored->name, QStringLiteral("mine"));
    }

    void anEditedRecordIsNotOverwritten()
    {
        const QString path = placeOldFile(QStringLiteral("full.json"));
        QVERIFY(runImport(path).ok());
        auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        auto host = m_fixture.box<HostModel>("hosts").get("h-full");
        QVERIFY(host);
        host->name = QStringLiteral("edited");
        TVX_OK(hosts->updateHost(host));
        // A finished import would stop the next run at once. Resetting the setting by hand forces
        // a full second pass over records that are already stored; it must succeed and still leave
        // the edited host alone.
        TVX_OK(ServiceContainer::instance().ensure<ConfigServiceLogic>()->updateConfig(
            QStringLiteral("is_import_old_data"), false));

        m_fixture.restart();
        QVERIFY(runImport(path).ok());
        QVERIFY(isImported());
        m_fixture.restart();
        const auto stored = m_fixture.box<HostModel>("hosts").get("h-full");
        QCOMPARE(stored->name, QStringLiteral("edited"));
    }

    // The start-up entry imports once; calling it again starts nothing.
    void theEntryRunsTheImportOnce()
    {
        OldDataFile::instance().load(placeOldFile(QStringLiteral("full.json")));
        QTest::ignoreMessage(QtDebugMsg, "导入旧数据");
        importOldDataOnce();
        const auto storage = ServiceContainer::instance().find<HostStorage>();
        QVERIFY(storage);
        // The call returns before the import ends, so the setting and the list are both waited
        // for. The storage itself can be looked up directly after the call.
        QTRY_VERIFY_WITH_TIMEOUT(isImported(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(storage->commandList.size(), 3, 20000);
        importOldDataOnce();
        // The same object as before shows that the second call did not put a new storage in its
        // place, and the host list has not grown either.
        QCOMPARE(ServiceContainer::instance().find<HostStorage>(), storage);
        QCOMPARE(storage->hostsList.size(), 5);
    }

    void colorText_data()
    {
        QTest::addColumn<qint64>("argb");
        QTest::addColumn<QString>("text");
        QTest::newRow("opaque blue") << qint64(0xFF2B64F6) << QStringLiteral("FF2B64F6");
        QTest::newRow("padded") << qint64(0xFF) << QStringLiteral("000000FF");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00000000");
        // Only the low 32 bits count, so a colour held as a negative number gives the same eight
        // digits as its unsigned form: -1 becomes FFFFFFFF.
        QTest::newRow("signed form") << qint64(-1) << QStringLiteral("FFFFFFFF");
    }

    void colorText()
    {
        QFETCH(qint64, argb);
        QFETCH(QString, text);
        QCOMPARE(HostStorage::colorText(argb), text);
    }

    void cleanPrivateKey_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("cleaned");
        // White space around the text goes and CR LF inside becomes LF. A CR that is not followed
        // by LF is left as it is, as the last row shows.
        QTest::newRow("CR LF inside and around") << QStringLiteral("\r\nA\r\nB\r\n") << QStringLiteral("A\nB");
        QTest::newRow("white space only") << QStringLiteral(" \t\r\n ") << QString();
        QTest::newRow("LF kept") << QStringLiteral("A\nB") << QStringLiteral("A\nB");
        QTest::newRow("lone CR kept") << QStringLiteral("A\rB") << QStringLiteral("A\rB");
    }

    void cleanPrivateKey()
    {
        QFETCH(QString, raw);
        QFETCH(QString, cleaned);
        QCOMPARE(HostStorage::cleanPrivateKey(raw), cleaned);
    }

    void oldHostReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("required only") << QByteArray(R"({"host":"a","port":22,"username":"u"})") << true;
        // Null in an optional field is read as if the field were absent. A value of the wrong type
        // is not: it fails the whole record, even for an optional field such as isSyn or keyPath.
        QTest::newRow("null optional") << QByteArray(R"({"host":"a","port":22,"username":"u","name":null})") << true;
        QTest::newRow("no host") << QByteArray(R"({"port":22,"username":"u"})") << false;
        QTest::newRow("no username") << QByteArray(R"({"host":"a","port":22})") << false;
        QTest::newRow("port with fraction") << QByteArray(R"({"host":"a","port":22.5,"username":"u"})") << false;
        QTest::newRow("isSyn as text") << QByteArray(R"({"host":"a","port":22,"username":"u","isSyn":"yes"})") << false;
        QTest::newRow("keyPath as number") << QByteArray(R"({"host":"a","port":22,"username":"u","keyPath":1})") << false;
    }

    void oldHostReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        const auto read = old::SSHAccount::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(read.ok(), ok);
        if (ok) {
            // None of the rows has a uuid, so the reader makes a new version-4 id; version and
            // isSyn fall back to 0 and false.
            QCOMPARE(QUuid::fromString(read->uuid).version(), QUuid::Random);
            QCOMPARE(read->version, 0);
            QVERIFY(!read->isSyn);
        }
    }

    // The order is part of the written form. A QJsonObject would sort its keys, so the writers
    // return an OrderedJson, and a new field must not be slipped in without changing these lists.
    void oldWritersKeepTheirKeyOrder()
    {
        QStringList hostKeys;
        const OrderedJson host = old::SSHAccount().toJson();
        for (const auto &m : host.members())
            hostKeys.append(m.first);
        QCOMPARE(hostKeys, (QStringList{"uuid", "host", "port", "username", "password", "keyPath", "name", "remark",
                                        "group", "lastTime", "syncStatus", "timestamp", "isSyn", "keyBoard", "version"}));
        QStringList commandKeys;
        const OrderedJson command = old::Command().toJson();
        for (const auto &m : command.members())
            commandKeys.append(m.first);
        QCOMPARE(commandKeys, (QStringList{"name", "statement", "parameterCount", "uuid", "timestamp", "isSyn", "version",
                                           "type", "folderId"}));
    }

    void loadsTheFileOrItsCopy_data()
    {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QByteArray>("copy"); // empty: no copy
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("object") << QByteArray(R"({"hosts":"[]"})") << QByteArray() << QStringList{"hosts"};
        // An empty file counts as one without data, not as a damaged one, so the copy is left
        // unread although it is good.
        QTest::newRow("empty file") << QByteArray() << QByteArray(R"({"groups":"[]"})") << QStringList();
        QTest::newRow("damaged, good copy") << QByteArray("{\"hos") << QByteArray(R"({"groups":"[]"})")
                                            << QStringList{"groups"};
        // Valid JSON is not enough: the top level has to be an object, so an array is treated as
        // damage.
        QTest::newRow("damaged, no copy") << QByteArray("[1,2]") << QByteArray() << QStringList();
        QTest::newRow("damaged, damaged copy") << QByteArray("nope") << QByteArray("nope") << QStringList();
    }

    void loadsTheFileOrItsCopy()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, copy);
        QFETCH(QStringList, keys);
        const QString path = m_documents->filePath(OldDataFile::FileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(main);
        // Closing writes the buffered bytes out, so that load() sees them. The copy below is
        // closed by its destructor at the end of the block, before the hashes are taken.
        file.close();
        if (!copy.isEmpty()) {
            QFile backup(OldDataFile::backupPath(path));
            QVERIFY(backup.open(QIODevice::WriteOnly));
            backup.write(copy);
        }
        const auto before = folderHashes(m_documents->path());
        OldDataFile loaded;
        loaded.load(path);
        // Loaded means that the attempt was made, not that data was found: it holds even when file
        // and copy are both damaged and the content is empty.
        QVERIFY(loaded.isLoaded());
        QCOMPARE(loaded.content().keys(), keys);
        QCOMPARE(folderHashes(m_documents->path()), before);
    }

    void paths()
    {
        // The suffix is replaced and not appended, so the copy lies beside the file under the same
        // base name.
        QCOMPARE(OldDataFile::backupPath(QStringLiteral("/d/TavrixStorage.json")), QStringLiteral("/d/TavrixStorage.bak"));
        QVERIFY(OldDataFile::defaultPath().endsWith(QStringLiteral("/Documents/") + OldDataFile::FileName));
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop the coroutines need
// without a display. The moc file has to be included after the class because Q_OBJECT is used in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestHostStorage)
#include "tst_hoststorage.moc"
