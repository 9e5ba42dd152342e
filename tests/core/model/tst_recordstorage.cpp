#include "support/TestSupport.h"
#include "RawBox.h"
#include "core/model/ActiveStatusModel.h"
#include "core/model/CertificateModel.h"
#include "core/model/GroupModel.h"
#include "core/model/HighlightModel.h"
#include "core/model/HostModel.h"
#include "core/model/HostModelAdapter.h"
#include "core/model/ProtectedField.h"
#include "core/model/UserModel.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/model/note/NoteGroupModel.h"
#include "core/model/note/NoteModel.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/model/tunnel/ForwardModel.h"
#include "core/storage/RecordStore.h"
#include "platform/crypto/SecretText.h"
#include "platform/secrets/FakeKeyStore.h"
#include "platform/secrets/KeyFileStore.h"
#include "platform/secrets/MasterKey.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

using namespace tavrix;
using tavrix::test::localTime;
using namespace rawbox;
using secrets::MasterKey;

namespace {

const QByteArray kKeyA(MasterKey::KeySize, '\xa1');
const QByteArray kKeyB(MasterKey::KeySize, '\xb2');

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

void useMasterKey(const QByteArray &key)
{
    FakeKeyStore keychain(FakeKeyStore::Mode::Holds, key);
    secrets::KeyFileStore unused(QDir::temp().filePath(QStringLiteral("unused-master.key")));
    QVERIFY(QCoro::waitFor(MasterKey::instance().init(keychain, unused)).ok());
}

// Every record type with every field set, and with every nullable field null.
std::shared_ptr<HostModel> fullHost()
{
    auto h = std::make_shared<HostModel>();
    h->id = QStringLiteral("host-1");
    h->ipAddress = QStringLiteral("192.168.1.20");
    h->port = 2222;
    h->groupId = QStringLiteral("g-1");
    h->username = QStringLiteral("root");
    h->password = QStringLiteral("hunter2-密码");
    h->name = QStringLiteral("生产服务器");
    h->remark = QStringLiteral("rack 4");
    h->lastConnection = localTime(1700000000123);
    h->order = 7;
    h->connectionType = 1;
    h->encoding = QStringLiteral("gbk");
    h->syncStatus = 1;
    h->certificateId = QStringLiteral("cert-1");
    h->version = 5;
    return h;
}

std::shared_ptr<HostModel> bareHost()
{
    auto h = std::make_shared<HostModel>();
    h->id = QStringLiteral("host-2");
    h->ipAddress = QStringLiteral("example.test");
    h->groupId = QStringLiteral("default");
    h->username = QStringLiteral("admin");
    h->name = QStringLiteral("bare");
    h->encoding = QStringLiteral("utf-8");
    return h;
}

std::shared_ptr<CertificateModel> certificate(std::optional<QString> passPhrase)
{
    auto c = std::make_shared<CertificateModel>();
    c->id = QStringLiteral("cert-1");
    c->name = QStringLiteral("deploy key");
    c->privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    c->length = c->privateKey.size();
    c->privateKeyPassword = std::move(passPhrase);
    c->version = 2;
    return c;
}

std::shared_ptr<UserModel> fullUser()
{
    auto u = std::make_shared<UserModel>();
    u->id = QStringLiteral("u-42");
    u->name = QStringLiteral("alice");
    u->pwd = QStringLiteral("account-pass-9");
    u->email = QStringLiteral("alice@example.test");
    u->createAt = QStringLiteral("2023-01-01 10:00:00");
    u->regIp = QStringLiteral("127.0.0.1");
    u->source = QStringLiteral("desktop");
    u->personId = QStringLiteral("p-1");
    u->shareToken = QStringLiteral("share-1");
    u->token = QStringLiteral("login-token-abcdef");
    u->status = 1;
    return u;
}

std::shared_ptr<CommandModel> command(std::optional<QList<CommandParameter>> params)
{
    auto c = std::make_shared<CommandModel>();
    c->id = QStringLiteral("cmd-1");
    c->name = QStringLiteral("列目录");
    c->code = QStringLiteral("ls {[$目录]} {[$目录]}");
    c->codeParams = std::move(params);
    c->groupId = QStringLiteral("folder-1");
    c->createTime = QStringLiteral("2024-05-06 07:08:09");
    c->version = 3;
    c->syncStatus = 1;
    c->share = 1;
    return c;
}

std::shared_ptr<ConfigItem> config(const QString &type, QVariant value, std::optional<QList<ConfigOption>> options = {})
{
    auto c = std::make_shared<ConfigItem>();
    c->name = QStringLiteral("setting_") + type;
    c->tips = QStringLiteral("标签");
    c->type = type;
    c->value = std::move(value);
    c->options = std::move(options);
    c->group = QStringLiteral("终端");
    return c;
}

QList<ConfigOption> themeOptions()
{
    ConfigOption dark;
    dark.id = 1;
    dark.name = QStringLiteral("dark");
    dark.tips = QStringLiteral("深色");
    ConfigOption light;
    light.id = 2;
    light.name = QStringLiteral("light");
    light.tips = QStringLiteral("浅色");
    return {dark, light};
}

std::shared_ptr<NoteModel> note()
{
    auto n = std::make_shared<NoteModel>();
    n->id = QStringLiteral("note-1");
    n->title = QStringLiteral("部署");
    n->content = QStringLiteral("# steps\n1. build");
    n->createdAt = localTime(1700000000000);
    n->updatedAt = QDateTime::fromMSecsSinceEpoch(1700000500999, Qt::UTC);
    n->groupId = QStringLiteral("ng-1");
    n->plainText = QStringLiteral("steps build");
    n->syncStatus = 1;
    n->version = 4;
    n->type = NoteModel::Markdown;
    return n;
}

template<typename T>
QByteArray jsonText(const T &record)
{
    return record.toJson().toJsonText();
}

// One row of the round trip: writes the record, checks the field numbers of its frame,
// reopens the box in a new store and compares every field through the record's JSON form
// (which lists every stored field, null as null).
using RoundTrip = std::function<void(const QString &folder, const AdapterRegistry &registry)>;

template<typename T>
RoundTrip roundTrip(QString box, QList<int> fieldNumbers, std::function<std::shared_ptr<T>()> make)
{
    return [=](const QString &folder, const AdapterRegistry &registry) {
        const std::shared_ptr<T> written = make();
        {
            RecordStore store(folder, registry);
            auto opened = QCoro::waitFor(store.openBox<T>(box));
            QVERIFY(opened.ok());
            QVERIFY(QCoro::waitFor(opened.value().put(QStringLiteral("key"), written)).ok());
        }
        const QList<Frame> file = frames(readAll(folder + QLatin1Char('/') + box.toLower() + QStringLiteral(".box")));
        QCOMPARE(file.size(), 1);
        QCOMPARE(numbers(file.first()), fieldNumbers);

        RecordStore store(folder, registry);
        auto opened = QCoro::waitFor(store.openBox<T>(box));
        QVERIFY(opened.ok());
        const std::shared_ptr<T> read = opened.value().get(QStringLiteral("key"));
        QVERIFY(read);
        QVERIFY(read != written);
        QCOMPARE(jsonText(*read), jsonText(*written));
    };
}

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out.append(i);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(RoundTrip)

class TestRecordStorage : public QObject {
    Q_OBJECT

private:
    std::optional<QTemporaryDir> m_dir;
    AdapterRegistry m_registry;

    QString folder() const { return m_dir->path(); }
    QString boxPath(const QString &box) const { return m_dir->filePath(box.toLower() + QStringLiteral(".box")); }

    template<typename T>
    Result<Box<T>> open(RecordStore &store, const QString &box)
    {
        return QCoro::waitFor(store.openBox<T>(box));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const Result<void> registered = registerRecordAdapters(m_registry);
        QVERIFY(registered.ok());
    }

    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        useMasterKey(kKeyA);
    }

    void cleanup()
    {
        m_dir.reset();
        MasterKey::instance().clear();
    }

    void typeIdsAndTags()
    {
        const QList<int> used = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13};
        for (int id = 0; id <= 14; ++id)
            QCOMPARE(m_registry.byTypeId(id) != nullptr, used.contains(id));
        QCOMPARE(m_registry.forObject(HostModel())->typeId(), 0);
        QCOMPARE(m_registry.forObject(ConfigOption())->typeId(), 7);
        QCOMPARE(m_registry.forObject(ForwardModel())->typeId(), 13);
        // A second registration is refused.
        QVERIFY(!registerRecordAdapters(m_registry).ok());
    }

    void roundTripEveryType_data()
    {
        QTest::addColumn<RoundTrip>("run");
        QTest::newRow("host, every field") << roundTrip<HostModel>("hosts", range(0, 14), fullHost);
        QTest::newRow("host, nulls") << roundTrip<HostModel>("hosts", range(0, 14), bareHost);
        QTest::newRow("host, UTC connection time") << roundTrip<HostModel>("hosts", range(0, 14), [] {
            auto h = bareHost();
            h->lastConnection = QDateTime::fromMSecsSinceEpoch(1600000000001, Qt::UTC);
            return h;
        });
        QTest::newRow("group") << roundTrip<GroupModel>("groups", range(0, 5), [] {
            auto g = std::make_shared<GroupModel>();
            g->id = QStringLiteral("g-1");
            g->name = QStringLiteral("数据库");
            g->color = QStringLiteral("FF55A9D3");
            g->syncStatus = 1;
            g->version = 2;
            g->hostNum = 3;
            return g;
        });
        QTest::newRow("group, hostNum null") << roundTrip<GroupModel>("groups", range(0, 5), [] {
            auto g = std::make_shared<GroupModel>();
            g->id = QStringLiteral("g-2");
            g->name = QStringLiteral("web");
            g->color = QStringLiteral("FF000000");
            g->hostNum = std::nullopt;
            return g;
        });
        QTest::newRow("certificate") << roundTrip<CertificateModel>("certificates", range(0, 5), [] {
            return certificate(QStringLiteral("pass phrase 1"));
        });
        QTest::newRow("certificate, no pass phrase") << roundTrip<CertificateModel>("certificates", range(0, 5), [] {
            return certificate(std::nullopt);
        });
        QTest::newRow("user") << roundTrip<UserModel>("user", range(1, 11), fullUser);
        QTest::newRow("user, nulls") << roundTrip<UserModel>("user", range(1, 11), [] {
            auto u = std::make_shared<UserModel>();
            u->status = 0;
            return u;
        });
        QTest::newRow("command, parameters") << roundTrip<CommandModel>("commands", range(0, 8), [] {
            return command(CommandParameter::parse(QStringLiteral("ls {[$目录]} {[$目录]}")));
        });
        QTest::newRow("command, no parameter list") << roundTrip<CommandModel>("commands", range(0, 8), [] {
            return command(std::nullopt);
        });
        QTest::newRow("command, empty parameter list") << roundTrip<CommandModel>("commands", range(0, 8), [] {
            return command(QList<CommandParameter>());
        });
        QTest::newRow("config, option") << roundTrip<ConfigItem>("configs", range(0, 5), [] {
            return config(QStringLiteral("option"), QVariant(qint64(2)), themeOptions());
        });
        QTest::newRow("config, switch") << roundTrip<ConfigItem>("configs", range(0, 5), [] {
            return config(QStringLiteral("switch"), QVariant(true));
        });
        QTest::newRow("config, text") << roundTrip<ConfigItem>("configs", range(0, 5), [] {
            return config(QStringLiteral("text"), QVariant(QStringLiteral("JetBrains Mono")));
        });
        QTest::newRow("config, no value") << roundTrip<ConfigItem>("configs", range(0, 5), [] {
            return config(QStringLiteral("number"), QVariant());
        });
        QTest::newRow("command folder") << roundTrip<CommandGroupModel>("commandGroups", {0, 1, 5, 6, 7}, [] {
            auto g = std::make_shared<CommandGroupModel>();
            g->id = QStringLiteral("folder-1");
            g->name = QStringLiteral("运维");
            g->createTime = QStringLiteral("2024-01-02 03:04:05");
            g->version = 2;
            g->syncStatus = 1;
            return g;
        });
        QTest::newRow("status, new") << roundTrip<ActiveStatusModel>("activeStatus", range(0, 2), [] {
            auto s = std::make_shared<ActiveStatusModel>();
            s->id = QStringLiteral("1");
            s->noticeRead = QString();
            return s;
        });
        QTest::newRow("status, skipped version") << roundTrip<ActiveStatusModel>("activeStatus", range(0, 2), [] {
            auto s = std::make_shared<ActiveStatusModel>();
            s->id = QStringLiteral("1");
            s->noticeRead = QStringLiteral("notice-9");
            s->skipVersion = 13;
            return s;
        });
        QTest::newRow("highlight") << roundTrip<HighlightModel>("highlights", range(0, 4), [] {
            auto h = std::make_shared<HighlightModel>();
            h->id = QStringLiteral("hl-1");
            h->name = QStringLiteral("ip地址");
            h->regex = QStringLiteral("(\\d+\\.){3}\\d+(:\\d+)?");
            h->color = QStringLiteral("#55A9D3");
            h->createdAt = localTime(1710000000456);
            return h;
        });
        QTest::newRow("note") << roundTrip<NoteModel>("notes", range(0, 9), note);
        QTest::newRow("note group") << roundTrip<NoteGroupModel>("note_groups", range(0, 5), [] {
            auto g = std::make_shared<NoteGroupModel>();
            g->id = QStringLiteral("ng-1");
            g->name = QStringLiteral("工作");
            g->createdAt = localTime(1700000000000);
            g->updatedAt = localTime(1700000000001);
            g->syncStatus = 1;
            g->version = 6;
            return g;
        });
        QTest::newRow("forward") << roundTrip<ForwardModel>("forwards", range(0, 8), [] {
            auto w = std::make_shared<ForwardModel>();
            w->uuid = QStringLiteral("fw-1");
            w->name = QStringLiteral("数据库隧道");
            w->hostUUID = QStringLiteral("host-1");
            w->type = QStringLiteral("1");
            w->localIP = QStringLiteral("127.0.0.1");
            w->localPort = QStringLiteral("8080");
            w->remoteHost = QStringLiteral("db.internal");
            w->remotePort = QStringLiteral("5432");
            w->isRunning = true;
            return w;
        });
    }

    void roundTripEveryType()
    {
        QFETCH(RoundTrip, run);
        run(folder(), m_registry);
    }

    // Field by field, what the file holds for the cases the format fixes.
    void storedTags()
    {
        {
            RecordStore store(folder(), m_registry);
            QVERIFY(QCoro::waitFor(open<HostModel>(store, "hosts").value().put("h", bareHost())).ok());
            auto forward = std::make_shared<ForwardModel>();
            forward->uuid = QStringLiteral("f");
            forward->localPort = QStringLiteral("8080");
            QVERIFY(QCoro::waitFor(open<ForwardModel>(store, "forwards").value().put("f", forward)).ok());
            auto configs = open<ConfigItem>(store, "configs").value();
            QVERIFY(QCoro::waitFor(configs.put("a", config("number", QVariant(16)))).ok());
            QVERIFY(QCoro::waitFor(configs.put("b", config("switch", QVariant(false)))).ok());
            QVERIFY(QCoro::waitFor(configs.put("c", config("text", QVariant(QString())))).ok());
            QVERIFY(QCoro::waitFor(configs.put("d", config("option", QVariant(1), themeOptions()))).ok());
            QVERIFY(QCoro::waitFor(open<CertificateModel>(store, "certificates")
                                       .value()
                                       .put("c", certificate(QString())))
                        .ok());
            auto status = std::make_shared<ActiveStatusModel>();
            status->id = QStringLiteral("1");
            status->noticeRead = QString();
            QVERIFY(QCoro::waitFor(open<ActiveStatusModel>(store, "activeStatus").value().put("1", status)).ok());
            auto host = bareHost();
            host->lastConnection = localTime(1700000000123);
            QVERIFY(QCoro::waitFor(open<HostModel>(store, "hosts").value().put("t", host)).ok());
        }

        const QList<Frame> hosts = frames(readAll(boxPath("hosts")));
        QCOMPARE(hosts.first().recordTag, quint8(32));
        QCOMPARE(field(hosts.first(), 2)->value.toHex(), intV(22).toHex()); // 22 as the double 22.0
        for (int nullField : {5, 7, 8, 9, 13})
            QCOMPARE(field(hosts.first(), nullField)->tag, quint8(0));
        QCOMPARE(field(hosts.last(), 8)->value.toHex(), dateV(1700000000123, false).toHex());

        const QList<Frame> forwards = frames(readAll(boxPath("forwards")));
        QCOMPARE(forwards.first().recordTag, quint8(45));
        QCOMPARE(field(forwards.first(), 5)->value.toHex(), textV("8080").toHex());

        const QList<Frame> configs = frames(readAll(boxPath("configs")));
        QCOMPARE(field(configs.at(0), 3)->value.toHex(), intV(16).toHex());
        QCOMPARE(field(configs.at(1), 3)->value.toHex(), boolV(false).toHex());
        QCOMPARE(field(configs.at(2), 3)->value.toHex(), textV(QString()).toHex());
        QCOMPARE(field(configs.at(2), 4)->tag, quint8(0));
        const QByteArray choices = field(configs.at(3), 4)->value;
        QCOMPARE(quint8(choices.at(0)), quint8(10));
        QCOMPARE(qFromLittleEndian<quint32>(choices.constData() + 1), 2u);
        QCOMPARE(quint8(choices.at(5)), quint8(39)); // each choice a ConfigOption record

        const QList<Frame> certificates = frames(readAll(boxPath("certificates")));
        QCOMPARE(field(certificates.first(), 4)->tag, quint8(0)); // an empty pass phrase is none

        const QList<Frame> status = frames(readAll(boxPath("activeStatus")));
        QCOMPARE(field(status.first(), 0)->value.toHex(), textV("1").toHex());
        QCOMPARE(field(status.first(), 1)->value.toHex(), textV(QString()).toHex());
        QCOMPARE(field(status.first(), 2)->tag, quint8(0));

        RecordStore store(folder(), m_registry);
        auto read = open<ConfigItem>(store, "configs").value();
        QCOMPARE(read.get("a")->value.typeId(), int(QMetaType::LongLong));
        QCOMPARE(read.get("a")->value.toLongLong(), 16);
        QCOMPARE(read.get("b")->value.typeId(), int(QMetaType::Bool));
        QVERIFY(read.get("d")->options.has_value());
        QCOMPARE(*read.get("d")->options, themeOptions());
        QCOMPARE(open<HostModel>(store, "hosts").value().get("t")->lastConnection->timeSpec(), Qt::LocalTime);
    }

    // A host written as exactly these bytes, with the password sealed in field 5.
    void hostMatchesTheHandMadeFixture()
    {
        auto host = std::make_shared<HostModel>();
        host->id = QStringLiteral("h1");
        host->ipAddress = QStringLiteral("10.0.0.5");
        host->port = 22;
        host->groupId = QStringLiteral("default");
        host->username = QStringLiteral("root");
        host->password = QStringLiteral("s3cret!");
        host->name = QStringLiteral("web");
        host->lastConnection = localTime(1700000000123);
        host->order = 2;
        host->connectionType = 0;
        host->encoding = QStringLiteral("utf-8");
        {
            RecordStore store(folder(), m_registry);
            QVERIFY(QCoro::waitFor(open<HostModel>(store, "hosts").value().put("h1", host)).ok());
        }
        const QByteArray file = readAll(boxPath("hosts"));

        const QByteArray head = QByteArray::fromHex(
            "01"
            "02"
            "6831" // text key "h1"
            "20"
            "0f" // tag 32 (type id 0), 15 fields
            "00"
            "04"
            "02000000"
            "6831" // 0 id "h1"
            "01"
            "04"
            "08000000"
            "31302e302e302e35" // 1 ipAddress "10.0.0.5"
            "02"
            "01"
            "0000000000003640" // 2 port 22.0
            "03"
            "04"
            "07000000"
            "64656661756c74" // 3 groupId "default"
            "04"
            "04"
            "04000000"
            "726f6f74" // 4 username "root"
            "05"
            "04"); // 5 password: text, sealed
        const QByteArray tail = QByteArray::fromHex(
            "06"
            "04"
            "03000000"
            "776562" // 6 name "web"
            "07"
            "00" // 7 remark null
            "08"
            "12"
            "00b08756febc7842"
            "00" // 8 lastConnection 1700000000123 ms, local
            "09"
            "01"
            "0000000000000040" // 9 order 2.0
            "0a"
            "01"
            "0000000000000000" // 10 connectionType 0.0
            "0b"
            "04"
            "05000000"
            "7574662d38" // 11 encoding "utf-8"
            "0c"
            "01"
            "0000000000000000" // 12 syncStatus 0.0
            "0d"
            "00" // 13 certificateId null
            "0e"
            "01"
            "000000000000f03f"); // 14 version 1.0

        QVERIFY(file.size() > 4 + head.size() + 4 + tail.size() + 4);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData()), quint32(file.size()));
        QCOMPARE(file.mid(4, head.size()).toHex(), head.toHex());
        const quint32 sealedLength = qFromLittleEndian<quint32>(file.constData() + 4 + head.size());
        const qsizetype sealedAt = 4 + head.size() + 4;
        QCOMPARE(qsizetype(sealedAt + sealedLength + tail.size() + 4), file.size());
        QCOMPARE(file.mid(sealedAt + sealedLength, tail.size()).toHex(), tail.toHex());
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + file.size() - 4),
                 FrameCodec::crc32(file.constData(), file.size() - 4));

        const QString sealed = QString::fromUtf8(file.mid(sealedAt, sealedLength));
        QVERIFY(crypto::isEncryptedSecret(sealed));
        QCOMPARE(crypto::decryptSecret(sealed, kKeyA).value(), QStringLiteral("s3cret!"));
        QVERIFY(!file.contains("s3cret!"));
    }

    void boxFilesHoldNoKnownSecret()
    {
        auto host = fullHost();
        auto cert = certificate(QStringLiteral("pass phrase 1"));
        auto user = fullUser();
        {
            RecordStore store(folder(), m_registry);
            auto hosts = open<HostModel>(store, "hosts").value();
            QVERIFY(QCoro::waitFor(hosts.put(host->id, host)).ok());
            QVERIFY(QCoro::waitFor(open<CertificateModel>(store, "certificates").value().put(cert->id, cert)).ok());
            QVERIFY(QCoro::waitFor(open<UserModel>(store, "user").value().put(*user->id, user)).ok());
            // An update seals the changed value afresh.
            host->password = QStringLiteral("second-password");
            QVERIFY(QCoro::waitFor(host->save()).ok());
        }
        const QStringList secretsAtRest = {
            QStringLiteral("hunter2-密码"),
            QStringLiteral("second-password"),
            QStringLiteral("b3BlbnNzaC1rZXktdjEAAAAA"),
            QStringLiteral("BEGIN OPENSSH PRIVATE KEY"),
            QStringLiteral("pass phrase 1"),
            QStringLiteral("account-pass-9"),
            QStringLiteral("login-token-abcdef"),
        };
        QByteArray everything;
        for (const QString &name : QDir(folder()).entryList({QStringLiteral("*.box")}, QDir::Files))
            everything += readAll(m_dir->filePath(name));
        QVERIFY(everything.contains("rack 4")); // the files were read
        for (const QString &secret : secretsAtRest) {
            QVERIFY2(!everything.contains(secret.toUtf8()), qPrintable(secret));
            const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
            QVERIFY(!everything.contains(utf16));
        }

        RecordStore store(folder(), m_registry);
        QCOMPARE(*open<HostModel>(store, "hosts").value().get("host-1")->password, QStringLiteral("second-password"));
        const auto readCert = open<CertificateModel>(store, "certificates").value().get("cert-1");
        QCOMPARE(readCert->privateKey, cert->privateKey);
        QCOMPARE(*readCert->privateKeyPassword, QStringLiteral("pass phrase 1"));
        const auto readUser = open<UserModel>(store, "user").value().get("u-42");
        QCOMPARE(*readUser->pwd, QStringLiteral("account-pass-9"));
        QCOMPARE(*readUser->token, QStringLiteral("login-token-abcdef"));
    }

    // A box of an earlier version holds the password in the clear: it is read as it is, the
    // file is not touched by reading, and the next write seals it.
    void clearPasswordIsReadAndSealedAtTheNextWrite()
    {
        const QByteArray clear = frame("h1", recordV(0, {
                                                            {0, textV("h1")},
                                                            {1, textV("10.0.0.5")},
                                                            {2, intV(22)},
                                                            {3, textV("default")},
                                                            {4, textV("root")},
                                                            {5, textV("old-clear-pass")},
                                                            {6, textV("web")},
                                                            {7, nullV()},
                                                            {8, nullV()},
                                                            {9, nullV()},
                                                            {10, intV(0)},
                                                            {11, textV("utf-8")},
                                                            {12, intV(0)},
                                                            {13, nullV()},
                                                            {14, intV(1)},
                                                        }));
        writeAll(boxPath("hosts"), clear);
        {
            RecordStore store(folder(), m_registry);
            auto hosts = open<HostModel>(store, "hosts");
            QVERIFY(hosts.ok());
            auto host = hosts.value().get("h1");
            QCOMPARE(*host->password, QStringLiteral("old-clear-pass"));
            QCOMPARE(readAll(boxPath("hosts")), clear);

            host->remark = QStringLiteral("moved");
            host->version += 1;
            QVERIFY(QCoro::waitFor(host->save()).ok());
        }
        const QList<Frame> file = frames(readAll(boxPath("hosts")));
        QCOMPARE(file.size(), 2);
        const QByteArray latest = field(file.last(), 5)->value;
        QVERIFY(!latest.contains("old-clear-pass"));
        const QString sealed = QString::fromUtf8(latest.mid(5));
        QCOMPARE(crypto::decryptSecret(sealed, kKeyA).value(), QStringLiteral("old-clear-pass"));

        RecordStore store(folder(), m_registry);
        const auto host = open<HostModel>(store, "hosts").value().get("h1");
        QCOMPARE(*host->password, QStringLiteral("old-clear-pass"));
        QCOMPARE(*host->remark, QStringLiteral("moved"));
    }

    void wrongMasterKeyEmptiesOnlyTheSecrets()
    {
        const auto host = fullHost();
        const auto cert = certificate(QStringLiteral("pass phrase 1"));
        const auto user = fullUser();
        {
            RecordStore store(folder(), m_registry);
            QVERIFY(QCoro::waitFor(open<HostModel>(store, "hosts").value().put(host->id, host)).ok());
            QVERIFY(QCoro::waitFor(open<CertificateModel>(store, "certificates").value().put(cert->id, cert)).ok());
            QVERIFY(QCoro::waitFor(open<UserModel>(store, "user").value().put(*user->id, user)).ok());
        }
        useMasterKey(kKeyB);
        RecordStore store(folder(), m_registry);
        auto hosts = open<HostModel>(store, "hosts");
        QVERIFY(hosts.ok());
        const auto readHost = hosts.value().get(host->id);
        QCOMPARE(readHost->password, std::optional<QString>(QString()));
        auto expected = fullHost();
        expected->password = QString();
        QCOMPARE(jsonText(*readHost), jsonText(*expected));

        const auto readCert = open<CertificateModel>(store, "certificates").value().get(cert->id);
        QCOMPARE(readCert->privateKey, QString());
        QCOMPARE(readCert->privateKeyPassword, std::optional<QString>(QString()));
        QCOMPARE(readCert->name, cert->name);
        QCOMPARE(readCert->length, cert->length);

        const auto readUser = open<UserModel>(store, "user").value().get(*user->id);
        QCOMPARE(readUser->pwd, std::optional<QString>(QString()));
        QCOMPARE(readUser->token, std::optional<QString>(QString()));
        QCOMPARE(readUser->email, user->email);
        QCOMPARE(readUser->status, user->status);
    }

    // A sealed value that cannot be opened (another key, or no key because the keychain
    // did not answer) reads as not available, and writing the record back writes the very
    // same sealed bytes: every frame appended equals the one it was read from. A new value
    // replaces it; with the right key back the stored one opens.
    void unopenedSecretsAreWrittenBackAsTheyWere_data()
    {
        QTest::addColumn<bool>("noKey");
        QTest::newRow("another key") << false;
        QTest::newRow("no key") << true;
    }
    void unopenedSecretsAreWrittenBackAsTheyWere()
    {
        QFETCH(bool, noKey);
        const auto host = fullHost();
        const auto cert = certificate(QStringLiteral("pass phrase 1"));
        const auto user = fullUser();
        {
            RecordStore store(folder(), m_registry);
            QVERIFY(QCoro::waitFor(open<HostModel>(store, "hosts").value().put(host->id, host)).ok());
            QVERIFY(QCoro::waitFor(open<CertificateModel>(store, "certificates").value().put(cert->id, cert)).ok());
            QVERIFY(QCoro::waitFor(open<UserModel>(store, "user").value().put(*user->id, user)).ok());
        }
        const QStringList boxes{QStringLiteral("hosts"), QStringLiteral("certificates"), QStringLiteral("user")};
        QHash<QString, QByteArray> before;
        for (const QString &name : boxes)
            before.insert(name, readAll(boxPath(name)));
        if (noKey)
            MasterKey::instance().clear();
        else
            useMasterKey(kKeyB);

        {
            RecordStore store(folder(), m_registry);
            auto hosts = open<HostModel>(store, "hosts");
            QVERIFY(hosts.ok());
            auto readHost = hosts.value().get(host->id);
            QCOMPARE(readHost->password, std::optional<QString>(QString()));
            QVERIFY(secretUnavailable(*readHost, HostModelAdapter::PasswordField));
            readHost->lastConnection = host->lastConnection; // what opening a tab writes
            QVERIFY(QCoro::waitFor(readHost->save()).ok());
            // An edit form builds a new record and carries the kept texts over.
            auto edited = std::make_shared<HostModel>(*readHost);
            edited->keepTextsOf(*readHost);
            QVERIFY(QCoro::waitFor(hosts.value().put(host->id, edited)).ok());

            auto readCert = open<CertificateModel>(store, "certificates").value().get(cert->id);
            QCOMPARE(readCert->privateKey, QString());
            QVERIFY(QCoro::waitFor(readCert->save()).ok());
            auto readUser = open<UserModel>(store, "user").value().get(*user->id);
            QCOMPARE(readUser->token, std::optional<QString>(QString()));
            QVERIFY(QCoro::waitFor(readUser->save()).ok());
        }
        QCOMPARE(readAll(boxPath("hosts")), before["hosts"] + before["hosts"] + before["hosts"]);
        QCOMPARE(readAll(boxPath("certificates")), before["certificates"] + before["certificates"]);
        QCOMPARE(readAll(boxPath("user")), before["user"] + before["user"]);

        useMasterKey(kKeyA);
        {
            RecordStore store(folder(), m_registry);
            auto hosts = open<HostModel>(store, "hosts");
            QCOMPARE(hosts.value().get(host->id)->password, host->password);
            QCOMPARE(open<CertificateModel>(store, "certificates").value().get(cert->id)->privateKey, cert->privateKey);
            QCOMPARE(open<UserModel>(store, "user").value().get(*user->id)->token, user->token);
        }
        // Once a new value is entered it is the one stored.
        if (!noKey) {
            useMasterKey(kKeyB);
            {
                RecordStore again(folder(), m_registry);
                auto reread = open<HostModel>(again, "hosts").value().get(host->id);
                reread->password = QStringLiteral("typed anew");
                QVERIFY(QCoro::waitFor(reread->save()).ok());
            }
            RecordStore third(folder(), m_registry);
            QCOMPARE(open<HostModel>(third, "hosts").value().get(host->id)->password,
                     std::optional<QString>(QStringLiteral("typed anew")));
        }
    }

    // Without a master key no new secret is written in the clear: the write fails.
    void withoutMasterKeySecretsAreNeitherWrittenNorGuessed()
    {
        MasterKey::instance().clear();
        RecordStore store(folder(), m_registry);

        auto others = open<HostModel>(store, "other_hosts");
        QVERIFY(others.ok());
        const Result<void> put = QCoro::waitFor(others.value().put("host-1", fullHost()));
        QVERIFY(!put.ok());
        QVERIFY(!put.error().message.contains(QStringLiteral("hunter2")));
        QCOMPARE(readAll(boxPath("other_hosts")), QByteArray());
        // A host without a password needs no key.
        QVERIFY(QCoro::waitFor(others.value().put("host-2", bareHost())).ok());
    }

    void noteWithOnlyItsFirstFieldsTakesDefaultsAndIsWrittenWhole()
    {
        writeAll(boxPath("notes"), frame("n1", recordV(11, {
                                                               {0, textV("n1")},
                                                               {1, textV("title")},
                                                               {2, textV("body")},
                                                               {3, dateV(1700000000000, false)},
                                                               {4, dateV(1700000001000, false)},
                                                               {5, textV("ng-1")},
                                                           })));
        RecordStore store(folder(), m_registry);
        auto notes = open<NoteModel>(store, "notes");
        QVERIFY(notes.ok());
        const auto n = notes.value().get("n1");
        QCOMPARE(n->plainText, QString());
        QCOMPARE(n->syncStatus, 0);
        QCOMPARE(n->version, 0);
        QCOMPARE(n->type, NoteModel::RichText);
        QCOMPARE(n->groupId, QStringLiteral("ng-1"));
        QVERIFY(QCoro::waitFor(n->save()).ok());
        QCOMPARE(numbers(frames(readAll(boxPath("notes"))).last()), range(0, 9));
    }

    void groupWithoutHostNumReadsNone()
    {
        writeAll(boxPath("groups"), frame("g", recordV(1, {
                                                              {0, textV("g")},
                                                              {1, textV("n")},
                                                              {2, textV("FF000000")},
                                                              {3, intV(0)},
                                                              {4, intV(1)},
                                                          })));
        RecordStore store(folder(), m_registry);
        auto groups = open<GroupModel>(store, "groups");
        QVERIFY(groups.ok());
        QCOMPARE(groups.value().get("g")->hostNum, std::optional<qint64>());
    }

    void noteGroupWithoutItsLastFieldsTakesDefaults()
    {
        writeAll(boxPath("note_groups"), frame("ng", recordV(12, {
                                                                     {0, textV("ng")},
                                                                     {1, textV("n")},
                                                                     {2, dateV(1, false)},
                                                                     {3, dateV(2, false)},
                                                                 })));
        RecordStore store(folder(), m_registry);
        auto groups = open<NoteGroupModel>(store, "note_groups");
        QVERIFY(groups.ok());
        QCOMPARE(groups.value().get("ng")->syncStatus, 0);
        QCOMPARE(groups.value().get("ng")->version, 0);
    }

    void unknownFieldNumbersAreIgnored()
    {
        writeAll(boxPath("configs"), frame("font_size", recordV(6, {
                                                                       {0, textV("font_size")},
                                                                       {1, textV("字号")},
                                                                       {2, textV("number")},
                                                                       {3, intV(14)},
                                                                       {4, nullV()},
                                                                       {5, textV("终端")},
                                                                       {9, textV("from a later version")},
                                                                   })));
        RecordStore store(folder(), m_registry);
        auto configs = open<ConfigItem>(store, "configs");
        QVERIFY(configs.ok());
        QCOMPARE(configs.value().get("font_size")->value.toLongLong(), 14);
        QVERIFY(!configs.value().get("font_size")->options);
    }

    // Snippets and notes whose folder or group is null stay listed: a snippet reads as one
    // of the root "0", a note as one outside any group. Reading rewrites nothing.
    void nullFolderOrGroupReadsAsRoot()
    {
        const QByteArray commands = frame("c1", recordV(4, {
                                                               {0, textV("c1")},
                                                               {1, textV("n")},
                                                               {2, textV("ls")},
                                                               {3, nullV()},
                                                               {4, nullV()},
                                                               {5, textV("2024-01-01 00:00:00")},
                                                               {6, intV(1)},
                                                               {7, intV(0)},
                                                               {8, intV(0)},
                                                           }))
                                  + frame("c2", recordV(4, {
                                                               {0, textV("c2")},
                                                               {1, textV("n")},
                                                               {2, textV("ls")},
                                                               {5, textV("2024-01-01 00:00:00")},
                                                               {6, intV(1)},
                                                               {7, intV(0)},
                                                               {8, intV(0)},
                                                           }));
        const QByteArray notes = frame("n1", recordV(11, {
                                                             {0, textV("n1")},
                                                             {1, textV("t")},
                                                             {2, textV("c")},
                                                             {3, dateV(1, false)},
                                                             {4, dateV(2, false)},
                                                             {5, nullV()},
                                                         }));
        writeAll(boxPath("commands"), commands);
        writeAll(boxPath("notes"), notes);

        RecordStore store(folder(), m_registry);
        auto c = open<CommandModel>(store, "commands");
        QVERIFY(c.ok());
        QCOMPARE(c.value().get("c1")->groupId, QStringLiteral("0"));
        QCOMPARE(c.value().get("c2")->groupId, QStringLiteral("0"));
        QVERIFY(!c.value().get("c1")->codeParams);
        auto n = open<NoteModel>(store, "notes");
        QVERIFY(n.ok());
        QCOMPARE(n.value().get("n1")->groupId, QString());
        QCOMPARE(readAll(boxPath("commands")), commands);
        QCOMPARE(readAll(boxPath("notes")), notes);
    }

    void missingOrMistypedRequiredFieldFailsTheOpen_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("group without syncStatus") << "groups" << frame("g", recordV(1, {
                                                                                           {0, textV("g")},
                                                                                           {1, textV("n")},
                                                                                           {2, textV("FF000000")},
                                                                                           {4, intV(1)},
                                                                                           {5, intV(0)},
                                                                                       }));
        QTest::newRow("account without status") << "user" << frame("u", recordV(3, {
                                                                                       {1, textV("u")},
                                                                                       {2, nullV()},
                                                                                       {3, nullV()},
                                                                                       {4, nullV()},
                                                                                       {5, nullV()},
                                                                                       {6, nullV()},
                                                                                       {7, nullV()},
                                                                                       {8, nullV()},
                                                                                       {9, nullV()},
                                                                                       {10, nullV()},
                                                                                   }));
        QTest::newRow("host with a text port") << "hosts" << frame("h", recordV(0, {
                                                                                       {0, textV("h")},
                                                                                       {1, textV("a")},
                                                                                       {2, textV("22")},
                                                                                       {3, textV("default")},
                                                                                       {4, textV("u")},
                                                                                       {5, nullV()},
                                                                                       {6, textV("n")},
                                                                                       {7, nullV()},
                                                                                       {8, nullV()},
                                                                                       {9, nullV()},
                                                                                       {10, intV(0)},
                                                                                       {11, textV("utf-8")},
                                                                                       {12, intV(0)},
                                                                                       {13, nullV()},
                                                                                       {14, intV(1)},
                                                                                   }));
        QTest::newRow("snippet without creation time") << "commands" << frame("c", recordV(4, {
                                                                                                  {0, textV("c")},
                                                                                                  {1, textV("n")},
                                                                                                  {2, textV("ls")},
                                                                                                  {3, nullV()},
                                                                                                  {4, textV("0")},
                                                                                                  {6, intV(1)},
                                                                                                  {7, intV(0)},
                                                                                                  {8, intV(0)},
                                                                                              }));
        QTest::newRow("forward without run flag") << "forwards" << frame("f", recordV(13, {
                                                                                              {0, textV("f")},
                                                                                              {1, textV("")},
                                                                                              {2, textV("h")},
                                                                                              {3, textV("0")},
                                                                                              {4, textV("127.0.0.1")},
                                                                                              {5, textV("1")},
                                                                                              {6, textV("r")},
                                                                                              {7, textV("2")},
                                                                                          }));
        QTest::newRow("note without change time") << "notes" << frame("n", recordV(11, {
                                                                                           {0, textV("n")},
                                                                                           {1, textV("t")},
                                                                                           {2, textV("c")},
                                                                                           {3, dateV(1, false)},
                                                                                           {5, textV("g")},
                                                                                       }));
        QTest::newRow("setting whose choice is no record") << "configs" << frame("s", recordV(6, {
                                                                                                     {0, textV("s")},
                                                                                                     {1, textV("t")},
                                                                                                     {2, textV("option")},
                                                                                                     {3, intV(1)},
                                                                                                     {4, QByteArray(1, '\x0a') + u32(1) + textV("dark")},
                                                                                                     {5, textV("g")},
                                                                                                 }));
    }

    void missingOrMistypedRequiredFieldFailsTheOpen()
    {
        QFETCH(QString, box);
        QFETCH(QByteArray, bytes);
        writeAll(boxPath(box), bytes);
        RecordStore store(folder(), m_registry);
        bool opened = true;
        if (box == "groups")
            opened = open<GroupModel>(store, box).ok();
        else if (box == "user")
            opened = open<UserModel>(store, box).ok();
        else if (box == "hosts")
            opened = open<HostModel>(store, box).ok();
        else if (box == "commands")
            opened = open<CommandModel>(store, box).ok();
        else if (box == "forwards")
            opened = open<ForwardModel>(store, box).ok();
        else if (box == "notes")
            opened = open<NoteModel>(store, box).ok();
        else if (box == "configs")
            opened = open<ConfigItem>(store, box).ok();
        QVERIFY(!opened);
        QVERIFY(!store.isBoxOpen(box));
        QCOMPARE(readAll(boxPath(box)), bytes);
    }
};

QTEST_GUILESS_MAIN(TestRecordStorage)
#include "tst_recordstorage.moc"
