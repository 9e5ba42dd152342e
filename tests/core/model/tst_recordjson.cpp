/*
 * Checks the JSON and text forms of the application's record types: which members are written and
 * in what order, which may be missing on reading, and how a refusal is reported. Qt Test runs each
 * slot ending in _data first, and its table then drives the slot of the same name without that
 * suffix once per row. The reading table sends input text through a type's fromJson and back out
 * through toJson, so one byte comparison covers parsing, defaults and output order. The other
 * slots set up their own records and check defaults, date texts, command placeholders, toString
 * and lists of key bindings.
 */
#include "support/TestSupport.h"
#include "core/model/ActiveStatusModel.h"
#include "core/model/CertificateModel.h"
#include "core/model/DateTimeText.h"
#include "core/model/GroupModel.h"
#include "core/model/HighlightModel.h"
#include "core/model/HostModel.h"
#include "core/model/SynV2.h"
#include "core/model/UserModel.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/model/config_models/Friend.h"
#include "core/model/config_models/QRCodeModel.h"
#include "core/model/config_models/ShortcutModel.h"
#include "core/model/note/NoteGroupModel.h"
#include "core/model/note/NoteModel.h"
#include "core/model/tunnel/ForwardModel.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

using namespace tavrix;
using tavrix::test::localTime;

namespace {

// Builds the host variants used by the reading table. Malformed text aborts the whole run through
// qFatal, because a typo in a test constant would otherwise turn into an empty object and look
// like missing members. Valid JSON whose top level is not an object still gives an empty object.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", json);
    return doc.object();
}

// Collects names in the order the members are stored, which is what toJson promises. Going through
// QJsonObject instead would lose that order, since it sorts its keys.
QStringList keysOf(const OrderedJson &json)
{
    QStringList keys;
    for (const auto &member : json.members())
        keys.append(member.first);
    return keys;
}

// The two overloads let reader() treat a record held by value and one held in a shared_ptr alike.
// For a shared_ptr both templates match and the second wins because it is more specialized. The
// pointer must not be null, and the returned reference lives only as long as the argument.
template<typename T>
const T &deref(const T &v) { return v; }
template<typename T>
const T &deref(const std::shared_ptr<T> &v) { return *v; }

// Reads a JSON object with one type's fromJson; the record's own JSON form on success.
using Reader = std::function<Result<QByteArray>(const QJsonObject &)>;

// Wraps one type's static fromJson so that functions with different result types fit in a single
// table column. R is deduced from the function pointer; it has to be testable as a bool and offer
// error() and value().
template<typename R>
Reader reader(R (*fromJson)(const QJsonObject &))
{
    // The return type is spelled out because the two return statements yield different types, an
    // error and a byte array, and both have to convert to Result<QByteArray>.
    return [fromJson](const QJsonObject &json) -> Result<QByteArray> {
        auto r = fromJson(json);
        if (!r)
            return r.error();
        // r is a local that outlives this expression, so the reference from deref stays valid
        // while the record is written out.
        return deref(r.value()).toJson().toJsonText();
    };
}

// A complete host in exactly the compact form and member order that toJson writes. The rows below
// remove or replace single members of it, and the UTC row also derives its expected output from
// it, so member order and spacing matter here.
const char *kHost = "{\"id\":\"h\",\"ipAddress\":\"10.0.0.1\",\"port\":2200,\"groupId\":\"default\",\"username\":\"root\","
                    "\"password\":\"pw\",\"name\":\"n\",\"remark\":null,\"lastConnection\":\"2024-03-05T07:08:09.010\",\"order\":3,"
                    "\"connectionType\":0,\"encoding\":\"utf-8\",\"syncStatus\":0,\"certificateId\":null,\"version\":1,\"connectStatus\":0}";

} // namespace

// QTest::addColumn and QFETCH need these types to be known to the meta-type system. The macro has
// to stand at global scope and ahead of the class that uses the types.
Q_DECLARE_METATYPE(OrderedJson)
Q_DECLARE_METATYPE(Reader)

class TestRecordJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Uses default-constructed records, so each list also shows that members with nothing set are
    // still written as keys rather than left out. Row values must follow the order and types of
    // the two columns.
    void memberOrder_data()
    {
        QTest::addColumn<OrderedJson>("json");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("host") << HostModel().toJson()
                              << QStringList{"id", "ipAddress", "port", "groupId", "username", "password", "name",
                                             "remark", "lastConnection", "order", "connectionType", "encoding",
                                             "syncStatus", "certificateId", "version", "connectStatus"};
        QTest::newRow("group") << GroupModel().toJson()
                               << QStringList{"id", "name", "color", "syncStatus", "version", "hostNum"};
        QTest::newRow("certificate") << CertificateModel().toJson()
                                     << QStringList{"id", "name", "length", "privateKey", "privateKeyPassword", "version"};
        QTest::newRow("command") << CommandModel().toJson()
                                 << QStringList{"id", "name", "code", "codeParams", "groupId", "createTime",
                                                "version", "syncStatus", "share"};
        QTest::newRow("command folder") << CommandGroupModel().toJson()
                                        << QStringList{"id", "name", "createTime", "version", "syncStatus"};
        QTest::newRow("note") << NoteModel().toJson()
                              << QStringList{"id", "title", "content", "createdAt", "updatedAt", "groupId",
                                             "plainText", "version", "syncStatus", "type"};
        QTest::newRow("note group") << NoteGroupModel().toJson()
                                    << QStringList{"id", "name", "createdAt", "updatedAt", "syncStatus", "version"};
        QTest::newRow("forward") << ForwardModel().toJson()
                                 << QStringList{"uuid", "name", "hostUUID", "type", "localIP", "localPort",
                                                "remoteHost", "remotePort", "isRunning"};
        QTest::newRow("highlight") << HighlightModel().toJson()
                                   << QStringList{"id", "name", "regex", "color", "createdAt"};
        QTest::newRow("setting") << ConfigItem().toJson()
                                 << QStringList{"name", "tips", "type", "value", "options", "group"};
        QTest::newRow("choice") << ConfigOption().toJson() << QStringList{"id", "name", "tips"};
        QTest::newRow("account") << UserModel().toJson()
                                 << QStringList{"id", "name", "pwd", "token", "email", "createAt", "regIp",
                                                "source", "personId", "shareToken", "status"};
        QTest::newRow("status") << ActiveStatusModel().toJson() << QStringList{"id", "noticeRead", "skipVersion"};
        QTest::newRow("snapshot") << SynV2().toJson()
                                  << QStringList{"id", "userId", "content", "createAt", "numberContent"};
        QTest::newRow("partner") << Friend().toJson()
                                 << QStringList{"id", "name", "description", "svgBlack", "svgWhite", "url",
                                                "state", "sort"};
        QTest::newRow("QR code") << QRCodeModel().toJson() << QStringList{"id", "name", "url", "type", "state"};
        QTest::newRow("key binding") << ShortcutModel().toJson()
                                     << QStringList{"name", "description", "isCtrlEnabled", "isShiftEnabled",
                                                    "isAltEnabled", "targetKey"};
        // The position of a parameter is nested: start and end sit inside index, as the "command
        // with parameters" row of the reading table shows.
        QTest::newRow("command parameter") << CommandParameter().toJson()
                                           << QStringList{"index", "content", "paramName"};
    }

    void memberOrder()
    {
        QFETCH(OrderedJson, json);
        QFETCH(QStringList, keys);
        // Compares whole lists, so an added, dropped or moved member fails, not only a renamed
        // one.
        QCOMPARE(keysOf(json), keys);
    }

    // Each row: one JSON object, and the JSON form of the record it becomes (empty: refused).
    void reading_data()
    {
        QTest::addColumn<Reader>("read");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        const Reader host = reader(&HostModel::fromJson);
        // Port 2200 differs from the fallback of 22 used in the next row, so this row proves that
        // the given port is really read.
        QTest::newRow("host") << host << QByteArray(kHost)
                              << QByteArray("{\"id\":\"h\",\"ipAddress\":\"10.0.0.1\",\"port\":2200,\"groupId\":\"default\","
                                            "\"username\":\"root\",\"password\":\"pw\",\"name\":\"n\",\"remark\":null,"
                                            "\"lastConnection\":\"2024-03-05T07:08:09.010\",\"order\":3,"
                                            "\"connectionType\":0,\"encoding\":\"utf-8\",\"syncStatus\":0,"
                                            "\"certificateId\":null,\"version\":1,\"connectStatus\":0}");
        // Four members a host can do without. A missing port becomes 22, while the missing time,
        // password and order become null and keep their places in the output.
        QJsonObject noPort = parse(kHost);
        noPort.remove("port");
        noPort.remove("lastConnection");
        noPort.remove("password");
        noPort.remove("order");
        // QJsonDocument writes the input indented and with sorted keys, so this row also shows
        // that neither spacing nor member order in the input affects the result.
        QTest::newRow("host without port") << host << QJsonDocument(noPort).toJson()
                                           << QByteArray("{\"id\":\"h\",\"ipAddress\":\"10.0.0.1\",\"port\":22,"
                                                         "\"groupId\":\"default\",\"username\":\"root\",\"password\":null,"
                                                         "\"name\":\"n\",\"remark\":null,\"lastConnection\":null,\"order\":null,"
                                                         "\"connectionType\":0,\"encoding\":\"utf-8\",\"syncStatus\":0,"
                                                         "\"certificateId\":null,\"version\":1,\"connectStatus\":0}");
        // A time ending in Z must stay UTC. Were it turned into local time, the output would lose
        // the Z and its clock digits would depend on the machine's time zone.
        QJsonObject utc = parse(kHost);
        utc.insert("lastConnection", "2024-03-05T07:08:09.010Z");
        // The searched text includes the closing quote, so the Z lands inside the string: 09.010"
        // becomes 09.010Z". Removing spaces would also strip them from inside values, so this
        // derivation relies on kHost having none.
        QTest::newRow("host, UTC time") << host << QJsonDocument(utc).toJson()
                                        << QByteArray(QByteArray(kHost).simplified().replace(" ", "").replace("09.010\"", "09.010Z\""));
        // Members a host cannot be read without. The empty expected value in each row stands for a
        // refusal.
        for (const char *required : {"id", "ipAddress", "groupId", "username", "name", "connectionType", "encoding",
                                     "syncStatus", "version", "connectStatus"}) {
            // A fresh copy on each pass keeps the removals from piling up, so every row lacks
            // exactly one member and its refusal can be blamed on that member alone.
            QJsonObject o = parse(kHost);
            o.remove(required);
            QTest::addRow("host without %s", required) << host << QJsonDocument(o).toJson() << QByteArray();
        }
        // lastConnection may be absent, but text that is present and is no time refuses the whole
        // host instead of falling back to null.
        QJsonObject badTime = parse(kHost);
        badTime.insert("lastConnection", "yesterday");
        QTest::newRow("host with a bad time") << host << QJsonDocument(badTime).toJson() << QByteArray();
        // Text is not converted to a number, even when it holds nothing but digits.
        QJsonObject textPort = parse(kHost);
        textPort.insert("port", "22");
        QTest::newRow("host with a text port") << host << QJsonDocument(textPort).toJson() << QByteArray();
        // JSON has one number type for whole and fractional values, so the reader has to check for
        // a whole number itself. 22.5 is refused, not cut down to 22.
        QJsonObject fractionPort = parse(kHost);
        fractionPort.insert("port", 22.5);
        QTest::newRow("host with a fraction port") << host << QJsonDocument(fractionPort).toJson() << QByteArray();

        const Reader group = reader(&GroupModel::fromJson);
        // On reading, a missing hostNum becomes null, whereas a newly made GroupModel writes 0, as
        // defaultsOfNewRecords() checks. The two cases stay distinguishable.
        QTest::newRow("group without hostNum")
            << group << QByteArray("{\"id\":\"g\",\"name\":\"n\",\"color\":\"FF00FF00\",\"syncStatus\":0,\"version\":1}")
            << QByteArray("{\"id\":\"g\",\"name\":\"n\",\"color\":\"FF00FF00\",\"syncStatus\":0,\"version\":1,\"hostNum\":null}");
        // version has to be in the input; the 1 that a new GroupModel carries is not used to fill
        // the gap.
        QTest::newRow("group without version")
            << group << QByteArray("{\"id\":\"g\",\"name\":\"n\",\"color\":\"FF00FF00\",\"syncStatus\":0}") << QByteArray();

        const Reader certificate = reader(&CertificateModel::fromJson);
        // Only the pass phrase may be missing, and it is then written as null. The next row shows
        // that the key itself is required.
        QTest::newRow("certificate without pass phrase")
            << certificate << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"length\":3,\"privateKey\":\"key\",\"version\":1}")
            << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"length\":3,\"privateKey\":\"key\",\"privateKeyPassword\":null,\"version\":1}");
        QTest::newRow("certificate without key")
            << certificate << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"length\":3,\"version\":1}") << QByteArray();

        const Reader command = reader(&CommandModel::fromJson);
        // Without a folder the command gets groupId "0", the same value a new CommandModel has.
        // Missing parameters become null, not an empty array.
        QTest::newRow("command without folder or parameters")
            << command << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"code\":\"ls\",\"createTime\":\"2024-01-01 00:00:00\","
                                     "\"version\":1,\"syncStatus\":0,\"share\":0}")
            << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"code\":\"ls\",\"codeParams\":null,\"groupId\":\"0\","
                          "\"createTime\":\"2024-01-01 00:00:00\",\"version\":1,\"syncStatus\":0,\"share\":0}");
        // An explicit null groupId also becomes "0". The input lists index as end, then start, and
        // the output puts start first. createTime is carried as plain text, so even "t" passes
        // unchanged.
        QTest::newRow("command with parameters")
            << command
            << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"code\":\"ls {[$目录]}\",\"codeParams\":[{\"paramName\":\"目录\","
                          "\"content\":\"{[$目录]}\",\"index\":{\"end\":10,\"start\":3}}],\"groupId\":null,"
                          "\"createTime\":\"t\",\"version\":2,\"syncStatus\":1,\"share\":1}")
            << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"code\":\"ls {[$目录]}\",\"codeParams\":[{\"index\":{\"start\":3,\"end\":10},"
                          "\"content\":\"{[$目录]}\",\"paramName\":\"目录\"}],\"groupId\":\"0\",\"createTime\":\"t\","
                          "\"version\":2,\"syncStatus\":1,\"share\":1}");
        // One bad element refuses the whole command; it is not skipped, which would silently lose
        // a parameter.
        QTest::newRow("command with a parameter that is no object")
            << command << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"code\":\"ls\",\"codeParams\":[1],\"createTime\":\"t\","
                                     "\"version\":1,\"syncStatus\":0,\"share\":0}")
            << QByteArray();
        QTest::newRow("command without share")
            << command << QByteArray("{\"id\":\"c\",\"name\":\"n\",\"code\":\"ls\",\"createTime\":\"t\",\"version\":1,\"syncStatus\":0}")
            << QByteArray();

        const Reader folder = reader(&CommandGroupModel::fromJson);
        // The input holds the members in reverse, so the expected text can only come from the
        // record's own output order.
        QTest::newRow("command folder")
            << folder << QByteArray("{\"syncStatus\":0,\"version\":2,\"createTime\":\"t\",\"name\":\"n\",\"id\":\"f\"}")
            << QByteArray("{\"id\":\"f\",\"name\":\"n\",\"createTime\":\"t\",\"version\":2,\"syncStatus\":0}");
        QTest::newRow("command folder without time")
            << folder << QByteArray("{\"syncStatus\":0,\"version\":2,\"name\":\"n\",\"id\":\"f\"}") << QByteArray();

        const Reader note = reader(&NoteModel::fromJson);
        // Notes are read leniently: a null title and a missing content both become empty text, and
        // missing numbers become 0. The two times have no such fallback, and the next row is
        // refused for lacking createdAt.
        QTest::newRow("note with null title, no content, no type")
            << note << QByteArray("{\"id\":\"n\",\"title\":null,\"createdAt\":\"2024-01-01T00:00:00.000\","
                                  "\"updatedAt\":\"2024-01-02T00:00:00.000\"}")
            << QByteArray("{\"id\":\"n\",\"title\":\"\",\"content\":\"\",\"createdAt\":\"2024-01-01T00:00:00.000\","
                          "\"updatedAt\":\"2024-01-02T00:00:00.000\",\"groupId\":\"\",\"plainText\":\"\",\"version\":0,"
                          "\"syncStatus\":0,\"type\":0}");
        QTest::newRow("note without createdAt")
            << note << QByteArray("{\"id\":\"n\",\"updatedAt\":\"2024-01-02T00:00:00.000\"}") << QByteArray();

        const Reader noteGroup = reader(&NoteGroupModel::fromJson);
        // Times without milliseconds are accepted and come back with .000, so reading and writing
        // a record can change its text without changing the instant.
        QTest::newRow("note group defaults")
            << noteGroup << QByteArray("{\"id\":\"g\",\"createdAt\":\"2024-01-01T00:00:00\",\"updatedAt\":\"2024-01-01T00:00:00\"}")
            << QByteArray("{\"id\":\"g\",\"name\":\"\",\"createdAt\":\"2024-01-01T00:00:00.000\","
                          "\"updatedAt\":\"2024-01-01T00:00:00.000\",\"syncStatus\":0,\"version\":0}");
        QTest::newRow("note group without updatedAt")
            << noteGroup << QByteArray("{\"id\":\"g\",\"createdAt\":\"2024-01-01T00:00:00\"}") << QByteArray();

        const Reader forward = reader(&ForwardModel::fromJson);
        // Both ports are JSON strings here, unlike the numeric port of a host. A missing isRunning
        // is read as false.
        QTest::newRow("forward without run flag")
            << forward << QByteArray("{\"uuid\":\"f\",\"name\":\"\",\"hostUUID\":\"h\",\"type\":\"0\",\"localIP\":\"127.0.0.1\","
                                     "\"localPort\":\"8080\",\"remoteHost\":\"db\",\"remotePort\":\"5432\"}")
            << QByteArray("{\"uuid\":\"f\",\"name\":\"\",\"hostUUID\":\"h\",\"type\":\"0\",\"localIP\":\"127.0.0.1\","
                          "\"localPort\":\"8080\",\"remoteHost\":\"db\",\"remotePort\":\"5432\",\"isRunning\":false}");
        QTest::newRow("forward without remote port")
            << forward << QByteArray("{\"uuid\":\"f\",\"name\":\"\",\"hostUUID\":\"h\",\"type\":\"0\",\"localIP\":\"127.0.0.1\","
                                     "\"localPort\":\"8080\",\"remoteHost\":\"db\"}")
            << QByteArray();

        const Reader user = reader(&UserModel::fromJson);
        // For the account's text members, an explicit null (name) and an absence (pwd, email and
        // others) end up the same, as null in the output.
        QTest::newRow("account with nulls")
            << user << QByteArray("{\"id\":\"7\",\"name\":null,\"token\":\"t\",\"status\":1}")
            << QByteArray("{\"id\":\"7\",\"name\":null,\"pwd\":null,\"token\":\"t\",\"email\":null,\"createAt\":null,"
                          "\"regIp\":null,\"source\":null,\"personId\":null,\"shareToken\":null,\"status\":1}");
        // status is the one member this input lacks compared with the row above that matters for
        // the refusal, since the other absent texts are allowed to be null. The next row shows
        // that "1" as text does not replace the number 1.
        QTest::newRow("account without status") << user << QByteArray("{\"id\":\"7\"}") << QByteArray();
        QTest::newRow("account with a text status") << user << QByteArray("{\"id\":\"7\",\"status\":\"1\"}") << QByteArray();

        const Reader snapshot = reader(&SynV2::fromJson);
        // Null content is read as empty text. numberContent is a string that happens to contain
        // JSON, and it must come back as a string, not as a nested object.
        QTest::newRow("snapshot with null content")
            << snapshot << QByteArray("{\"id\":\"s\",\"userId\":7,\"content\":null,\"createAt\":\"2024-06-01T10:20:30.456Z\","
                                      "\"numberContent\":\"{}\"}")
            << QByteArray("{\"id\":\"s\",\"userId\":7,\"content\":\"\",\"createAt\":\"2024-06-01T10:20:30.456Z\",\"numberContent\":\"{}\"}");
        QTest::newRow("snapshot without numberContent")
            << snapshot << QByteArray("{\"id\":\"s\",\"userId\":7,\"createAt\":\"2024-06-01T10:20:30Z\"}") << QByteArray();
        QTest::newRow("snapshot with a bad time")
            << snapshot << QByteArray("{\"id\":\"s\",\"userId\":7,\"createAt\":\"June\",\"numberContent\":\"{}\"}") << QByteArray();

        const Reader partner = reader(&Friend::fromJson);
        // A missing sort becomes 0. The next input lacks sort as well, so its refusal comes from
        // the missing url.
        QTest::newRow("partner without sort")
            << partner << QByteArray("{\"id\":1,\"name\":\"n\",\"description\":\"d\",\"svgBlack\":\"b\",\"svgWhite\":\"w\",\"url\":\"u\",\"state\":1}")
            << QByteArray("{\"id\":1,\"name\":\"n\",\"description\":\"d\",\"svgBlack\":\"b\",\"svgWhite\":\"w\",\"url\":\"u\",\"state\":1,\"sort\":0}");
        QTest::newRow("partner without url")
            << partner << QByteArray("{\"id\":1,\"name\":\"n\",\"description\":\"d\",\"svgBlack\":\"b\",\"svgWhite\":\"w\",\"state\":1}")
            << QByteArray();

        const Reader qr = reader(&QRCodeModel::fromJson);
        QTest::newRow("QR code") << qr << QByteArray("{\"state\":1,\"type\":2,\"url\":\"u\",\"name\":\"群\",\"id\":3}")
                                 << QByteArray("{\"id\":3,\"name\":\"群\",\"url\":\"u\",\"type\":2,\"state\":1}");
        QTest::newRow("QR code without type") << qr << QByteArray("{\"state\":1,\"url\":\"u\",\"name\":\"n\",\"id\":3}")
                                              << QByteArray();

        const Reader binding = reader(&ShortcutModel::fromJson);
        // name and description are enough for a binding: absent flags are false and an absent key
        // is empty text. The next row shows that description cannot be dropped.
        QTest::newRow("binding without flags or key")
            << binding << QByteArray("{\"name\":\"copy\",\"description\":\"复制\"}")
            << QByteArray("{\"name\":\"copy\",\"description\":\"复制\",\"isCtrlEnabled\":false,\"isShiftEnabled\":false,"
                          "\"isAltEnabled\":false,\"targetKey\":\"\"}");
        QTest::newRow("binding without description") << binding << QByteArray("{\"name\":\"copy\"}") << QByteArray();
    }

    // Runs one row of the table. An empty expected value can mark a refusal because a written
    // record is at least a pair of braces.
    void reading()
    {
        QFETCH(Reader, read);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Unlike parse(), this does not stop on malformed text but passes on an empty object, so
        // the input of a new row must be well-formed JSON.
        const Result<QByteArray> result = read(QJsonDocument::fromJson(input).object());
        if (expected.isEmpty()) {
            QVERIFY(!result.ok());
            // A refusal must also be of the Decode kind, so that callers can tell unusable data
            // from other failures.
            QCOMPARE(result.error().kind, Error::Kind::Decode);
        } else {
            // The message argument may be evaluated even when the check passes, so the conditional
            // avoids asking a successful result for its error. A failed check leaves the function,
            // and value() below is then not reached.
            QVERIFY2(result.ok(), result.ok() ? "" : qPrintable(result.error().message));
            QCOMPARE(result.value(), expected);
        }
    }

    // Error messages can end up in logs or on screen, so they may name the member at fault but
    // must not carry data from the record.
    void errorsNameTheMemberNeverItsValue()
    {
        QJsonObject o = parse(kHost);
        // A recognizable password stands in an otherwise readable host; the missing encoding then
        // triggers the error whose message is searched.
        o.insert("password", "top-secret-pw");
        o.remove("encoding");
        const auto r = HostModel::fromJson(o);
        QVERIFY(!r.ok());
        QVERIFY(r.error().message.contains(QStringLiteral("encoding")));
        QVERIFY(!r.error().message.contains(QStringLiteral("top-secret-pw")));
        // With encoding restored, the password is the only fault left. It may be missing, but a
        // number in its place is refused.
        o.insert("encoding", "utf-8");
        o.insert("password", 42);
        QVERIFY(!HostModel::fromJson(o).ok());
    }

    void defaultsOfNewRecords()
    {
        // A group made in code starts with version 1 and hostNum 0.
        QCOMPARE(GroupModel().toJson().toJsonText(),
                 QByteArray("{\"id\":\"\",\"name\":\"\",\"color\":\"\",\"syncStatus\":0,\"version\":1,\"hostNum\":0}"));
        CertificateModel certificate;
        // A null QString has to be written as JSON null, not as empty text.
        certificate.privateKeyPassword = QString();
        QVERIFY(certificate.toJson().member(u"privateKeyPassword")->isNull());
        QCOMPARE(CommandModel().groupId, QStringLiteral("0"));
        CommandModel noParams;
        // An empty list and an unset one are different states: the first is written as [], the
        // second as null.
        noParams.codeParams = QList<CommandParameter>();
        QCOMPARE(noParams.toJson().member(u"codeParams")->toJsonText(), QByteArray("[]"));
        QVERIFY(CommandModel().toJson().member(u"codeParams")->isNull());
        QCOMPARE(ForwardModel().isRunning, false);
        QCOMPARE(NoteModel().type, NoteModel::RichText);
        // Starting versions differ by type: a new note has 0, a new host has 1.
        QCOMPARE(NoteModel().version, 0);
        QCOMPARE(HostModel().version, 1);
        QCOMPARE(HostModel().connectStatus, 0);
    }

    // A setting's value can hold different types, and the JSON has to keep each one: the number 1,
    // the literal true, and null for an invalid QVariant.
    void settingValuesAndChoices()
    {
        ConfigItem item;
        item.name = QStringLiteral("theme_model");
        item.tips = QStringLiteral("主题");
        item.type = QStringLiteral("option");
        item.value = 1;
        ConfigOption dark;
        dark.id = 1;
        dark.name = QStringLiteral("dark");
        dark.tips = QStringLiteral("深色");
        item.options = QList<ConfigOption>{dark};
        item.group = QStringLiteral("通用");
        QCOMPARE(item.toJson().toJsonText(),
                 QByteArray("{\"name\":\"theme_model\",\"tips\":\"主题\",\"type\":\"option\",\"value\":1,"
                            "\"options\":[{\"id\":1,\"name\":\"dark\",\"tips\":\"深色\"}],\"group\":\"通用\"}"));
        // Without choices the options member stays in the output as null, so the set of keys does
        // not depend on the kind of setting.
        item.options.reset();
        item.value = true;
        QCOMPARE(item.toJson().member(u"value")->toJsonText(), QByteArray("true"));
        QVERIFY(item.toJson().member(u"options")->isNull());
        item.value = QVariant();
        QVERIFY(item.toJson().member(u"value")->isNull());
    }

    // Placeholders have the form {[$name]}. Repeated names are kept as separate entries, and the
    // two adjacent placeholders at the end must be split rather than matched as one, which gives
    // three results.
    void codeParameters()
    {
        const QList<CommandParameter> params = CommandParameter::parse(QStringLiteral("ls {[$目录]} && cd {[$目录]}{[$b]}"));
        QCOMPARE(params.size(), 3);
        // Positions count QString characters, not UTF-8 bytes, and end is one past the last
        // character. "ls " takes 0 to 2, the placeholder has 7 characters, so it runs from 3 to
        // 10.
        QCOMPARE(params[0].start, 3);
        QCOMPARE(params[0].end, 10);
        QCOMPARE(params[0].content, QStringLiteral("{[$目录]}"));
        QCOMPARE(params[0].paramName, QStringLiteral("目录"));
        // After the first placeholder come the 7 characters of " && cd ", so the second one starts
        // at 10 + 7 = 17.
        QCOMPARE(params[1].start, 17);
        QCOMPARE(params[2].paramName, QStringLiteral("b"));
        QVERIFY(CommandParameter::parse(QStringLiteral("ls -la")).isEmpty());
    }

    void dateTimeText_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // The time is built from clock digits in the machine's own zone, so the expected text
        // holds wherever the test runs. Local times carry no suffix; UTC times end in Z.
        QTest::newRow("local") << localTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10)).toMSecsSinceEpoch())
                               << "2024-03-05T07:08:09.010";
        QTest::newRow("UTC") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
                             << "1999-12-31T23:59:59.999Z";
        // Milliseconds are written even when they are zero, which keeps every text at the same
        // precision.
        QTest::newRow("whole second") << QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC) << "2024-01-01T00:00:00.000Z";
    }

    void dateTimeText()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(dateTimeToText(time), text);
        const auto back = dateTimeFromText(text);
        // Must come before the dereferences below, since a text that cannot be read gives no
        // value.
        QVERIFY(back);
        QCOMPARE(*back, time);
        // QDateTime's comparison looks at the instant only, so a UTC time read back as local could
        // still compare equal. The time spec needs its own check.
        QCOMPARE(back->timeSpec(), time.timeSpec());
    }

    void dateTimeTextOfOtherForms()
    {
        // An offset names the same instant; it is written back in UTC.
        const auto offset = dateTimeFromText(QStringLiteral("2024-03-05T15:08:09.010+08:00"));
        QVERIFY(offset);
        // 15:08:09.010 at +08:00 is eight hours ahead of UTC, which gives 07:08:09.010Z.
        QCOMPARE(dateTimeToText(*offset), QStringLiteral("2024-03-05T07:08:09.010Z"));
        // No suffix means local time, and the milliseconds may be left out.
        QCOMPARE(dateTimeFromText(QStringLiteral("2024-03-05T07:08:09"))->timeSpec(), Qt::LocalTime);
        QVERIFY(!dateTimeFromText(QStringLiteral("")));
        // Month 13, day 45 and hour 99 give no value; they are not rolled over into a later date.
        QVERIFY(!dateTimeFromText(QStringLiteral("2024-13-45T99:00:00")));
    }

    // Pins the exact toString() texts. They are separate from the JSON forms and may leave members
    // out.
    void textForms()
    {
        HostModel host;
        host.id = QStringLiteral("h1");
        host.ipAddress = QStringLiteral("10.0.0.5");
        host.port = 22;
        host.username = QStringLiteral("root");
        host.password = QStringLiteral("s3cret-pw");
        host.name = QStringLiteral("web");
        host.connectionType = 0;
        QCOMPARE(host.toString(), QStringLiteral("HostModel{id: h1, ipAddress: 10.0.0.5, port: 22, username: root, "
                                                 "name: web, connectionType: 0, connectStatus: 0}"));
        // Already implied by the comparison above, but it keeps the rule standing if the expected
        // text is ever changed: the password does not appear in toString().
        QVERIFY(!host.toString().contains(QStringLiteral("s3cret-pw")));

        ForwardModel forward;
        forward.uuid = QStringLiteral("f");
        forward.name = QStringLiteral("db");
        forward.hostUUID = QStringLiteral("h1");
        forward.type = QStringLiteral("0");
        forward.localIP = QStringLiteral("127.0.0.1");
        forward.localPort = QStringLiteral("5433");
        forward.remoteHost = QStringLiteral("db.internal");
        forward.remotePort = QStringLiteral("5432");
        QCOMPARE(forward.toString(), QStringLiteral("Forward{uuid: f, name: db, hostUUID: h1, type: 0, localIP: 127.0.0.1, "
                                                    "localPort: 5433, remoteHost: db.internal, remotePort: 5432, "
                                                    "isRunning: false}"));

        SynV2 snapshot;
        snapshot.id = QStringLiteral("s");
        snapshot.userId = 7;
        snapshot.content = QStringLiteral("TVX2abc");
        snapshot.createAt = localTime(QDateTime(QDate(2024, 6, 1), QTime(10, 20, 30, 456)).toMSecsSinceEpoch());
        snapshot.numberContent = QStringLiteral("{}");
        // The time is written here with a space between date and time, unlike the T that
        // dateTimeToText() uses.
        QCOMPARE(snapshot.toString(), QStringLiteral("SynV2{id: s, userId: 7, content: TVX2abc, "
                                                     "createAt: 2024-06-01 10:20:30.456, numberContent: {}}"));
    }

    void keyBindingList()
    {
        ShortcutModel copy;
        copy.name = QStringLiteral("copy");
        copy.description = QStringLiteral("复制终端内容");
        copy.isCtrlEnabled = true;
        copy.isShiftEnabled = true;
        copy.targetKey = QStringLiteral("C");
        ShortcutModel quote;
        // A quote, a backslash and a newline each need escaping in JSON, as does the tab in the
        // description. Writing and reading must bring back the same characters.
        quote.name = QStringLiteral("say \"hi\"\\\n");
        quote.description = QStringLiteral("tab\there");
        quote.isAltEnabled = true;
        quote.targetKey = QStringLiteral("F1");

        const QString text = ShortcutModel::listToJson({copy, quote});
        QCOMPARE(text.toUtf8(),
                 QByteArray("[{\"name\":\"copy\",\"description\":\"复制终端内容\",\"isCtrlEnabled\":true,\"isShiftEnabled\":true,"
                            "\"isAltEnabled\":false,\"targetKey\":\"C\"},{\"name\":\"say \\\"hi\\\"\\\\\\n\",\"description\":\"tab\\there\","
                            "\"isCtrlEnabled\":false,\"isShiftEnabled\":false,\"isAltEnabled\":true,\"targetKey\":\"F1\"}]"));
        const auto back = ShortcutModel::listFromJson(text);
        QVERIFY(back.ok());
        // The outer parentheses keep the comma inside the braces from being taken as a separator
        // of macro arguments.
        QCOMPARE(back.value(), (QList<ShortcutModel>{copy, quote}));

        QCOMPARE(ShortcutModel::listToJson({}), QStringLiteral("[]"));
        const auto empty = ShortcutModel::listFromJson(QStringLiteral("[]"));
        QVERIFY(empty.ok());
        QVERIFY(empty.value().isEmpty());
    }

    // Inputs that listFromJson() must refuse as a whole. The first one would do as a single
    // binding, since it has a name and a description, but it is not wrapped in an array.
    void keyBindingListRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("object") << "{\"name\":\"copy\",\"description\":\"d\"}";
        QTest::newRow("array of texts") << "[\"copy\"]";
        QTest::newRow("not JSON") << "copy,paste";
        QTest::newRow("empty") << "";
        // The array itself is valid, so the refusal comes from its element: one unreadable binding
        // rejects the list.
        QTest::newRow("binding without name") << "[{\"description\":\"d\"}]";
    }

    void keyBindingListRefusals()
    {
        QFETCH(QString, text);
        const auto r = ShortcutModel::listFromJson(text);
        QVERIFY(!r.ok());
        // Broken JSON syntax and valid JSON of the wrong shape are reported with the same error
        // kind.
        QCOMPARE(r.error().kind, Error::Kind::Decode);
    }

    // "b" is put before "a" on purpose: sorted output would swap them. The nested array covers
    // null, a boolean, a fraction and text.
    void orderedJsonText()
    {
        const OrderedJson json = OrderedJson::object({
            {"b", 1},
            {"a", OrderedJson::array({OrderedJson(), true, 2.5, "ü\x01"})},
            {"c", OrderedJson::object({})},
        });
        QCOMPARE(json.toJsonText(), QByteArray("{\"b\":1,\"a\":[null,true,2.5,\"ü\\u0001\"],\"c\":{}}"));
        // The same content as Qt's own reader sees it.
        QCOMPARE(QJsonDocument(json.toQJsonObject()).toJson(QJsonDocument::Compact),
                 QJsonDocument::fromJson(json.toJsonText()).toJson(QJsonDocument::Compact));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because a Q_OBJECT class defined in a .cpp file gets its meta-object code from there.
QTEST_GUILESS_MAIN(TestRecordJson)
#include "tst_recordjson.moc"
