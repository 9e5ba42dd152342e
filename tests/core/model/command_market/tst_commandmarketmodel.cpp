#include "core/model/command_market/CommandMarketClassModel.h"
#include "core/model/command_market/CommandMarketModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace tavrix;

namespace {

QJsonObject marketEntryJson()
{
    return {{"id", "m1"}, {"parentId", 0}, {"userId", 1001}, {"classId", 2}, {"title", "查看磁盘"}, {"remark", "各分区"}, {"content", "df -h"}, {"share", 1}, {"score", 0}, {"useNum", 3}, {"likeNum", 0}, {"createTime", "2026-01-01 08:00:00"}, {"updateTime", "2026-01-02 09:00:00"}, {"deleted", 0}, {"commandClassName", "系统管理"}, {"myself", false}, {"use", true}, {"like", false}, {"userName", "sharer"}, {"syncCommandId", "local-7"}};
}

QJsonObject categoryJson()
{
    return {{"id", 2}, {"name", "系统管理"}, {"userId", QJsonValue()}, {"sort", 2}, {"createTime", "2026-01-01 08:00:00"}, {"updateTime", "2026-01-01 08:00:00"}};
}

// A copy of the object with one member set (undefined: removed).
QJsonObject with(QJsonObject o, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

} // namespace

// Reading the market's server records: strict kinds, the few lenient members, one bad
// element failing its whole list.
class TestCommandMarketModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsEveryField()
    {
        const auto read = CommandMarketModel::fromJson(marketEntryJson());
        QVERIFY2(read.ok(), qPrintable(read.ok() ? QString() : read.error().message));
        const CommandMarketModel &m = read.value();
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.userId, 1001);
        QCOMPARE(m.classId, 2);
        QCOMPARE(m.title, QStringLiteral("查看磁盘"));
        QCOMPARE(m.content, QStringLiteral("df -h"));
        QCOMPARE(m.useNum, 3);
        QCOMPARE(m.updateTime, QStringLiteral("2026-01-02 09:00:00"));
        QCOMPARE(m.commandClassName, QStringLiteral("系统管理"));
        QVERIFY(!m.myself);
        QVERIFY(m.use);
        QCOMPARE(m.userName, QStringLiteral("sharer"));
        QCOMPARE(m.syncCommandId, QStringLiteral("local-7"));
    }

    void entryReading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the member is left out
        QTest::addColumn<bool>("readable");
        QTest::newRow("no useNum") << "useNum" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("useNum null") << "useNum" << QJsonValue() << false;
        QTest::newRow("id as number") << "id" << QJsonValue(1) << false;
        QTest::newRow("fractional score") << "score" << QJsonValue(1.5) << false;
        QTest::newRow("integral score as 3.0") << "score" << QJsonValue(3.0) << true;
        QTest::newRow("classId as text") << "classId" << QJsonValue("2") << false;
        QTest::newRow("myself as 1") << "myself" << QJsonValue(1) << false;
        QTest::newRow("no use") << "use" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("no syncCommandId") << "syncCommandId" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("updateTime as number") << "updateTime" << QJsonValue(20260101) << false;
        QTest::newRow("userId null") << "userId" << QJsonValue() << true;
        QTest::newRow("no userId") << "userId" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("userId as text") << "userId" << QJsonValue("1001") << false;
        QTest::newRow("title null") << "title" << QJsonValue() << true;
        QTest::newRow("no remark") << "remark" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("remark as number") << "remark" << QJsonValue(5) << false;
    }
    void entryReading()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);
        const auto read = CommandMarketModel::fromJson(with(marketEntryJson(), key, value));
        QCOMPARE(read.ok(), readable);
        if (readable && (value.isNull() || value.isUndefined())) {
            // The lenient members read as their empty forms.
            if (key == QLatin1String("userId"))
                QCOMPARE(read->userId, 0);
            else if (key == QLatin1String("title"))
                QCOMPARE(read->title, QString());
            else if (key == QLatin1String("remark"))
                QCOMPARE(read->remark, QString());
        }
    }

    void oneBadEntryFailsTheList()
    {
        const QJsonArray good{marketEntryJson(), with(marketEntryJson(), "id", "m2")};
        const auto list = CommandMarketModel::listFromJson(good);
        QVERIFY(list.ok());
        QCOMPARE(list->size(), 2);
        QCOMPARE(list->at(1).id, QStringLiteral("m2"));
        QVERIFY(!CommandMarketModel::listFromJson({marketEntryJson(), with(marketEntryJson(), "likeNum", 0.5)}).ok());
        QVERIFY(!CommandMarketModel::listFromJson({marketEntryJson(), QJsonValue("m2")}).ok());
    }

    void textFormLeavesOutTheSyncId()
    {
        const auto read = CommandMarketModel::fromJson(marketEntryJson());
        QVERIFY(read.ok());
        const QString text = read->toString();
        QVERIFY(text.startsWith(QStringLiteral("CommandMarketModel{id: m1, parentId: 0, userId: 1001, classId: 2, ")));
        QVERIFY(text.endsWith(QStringLiteral(", myself: false, use: true, like: false, userName: sharer}")));
        QVERIFY(!text.contains(QStringLiteral("syncCommandId")));
        QVERIFY(!text.contains(QStringLiteral("local-7")));
    }

    void categoryReading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("readable");
        QTest::newRow("as sent") << "name" << QJsonValue("系统管理") << true;
        QTest::newRow("userId null") << "userId" << QJsonValue() << true;
        QTest::newRow("no userId") << "userId" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("userId as text") << "userId" << QJsonValue("7") << false;
        QTest::newRow("no sort") << "sort" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("fractional sort") << "sort" << QJsonValue(2.5) << false;
        QTest::newRow("createTime as number") << "createTime" << QJsonValue(1) << false;
        QTest::newRow("no updateTime") << "updateTime" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("id as text") << "id" << QJsonValue("2") << false;
        QTest::newRow("name null") << "name" << QJsonValue() << false;
    }
    void categoryReading()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);
        const auto read = CommandMarketClassModel::fromJson(with(categoryJson(), key, value));
        QCOMPARE(read.ok(), readable);
        if (readable) {
            QCOMPARE(read->id, 2);
            QCOMPARE(read->name, QStringLiteral("系统管理"));
        }
        // One such category in a list fails the whole list.
        const QJsonArray list{categoryJson(), with(with(categoryJson(), "id", 3), key, value)};
        QCOMPARE(CommandMarketClassModel::listFromJson(list).ok(), readable);
    }
};

QTEST_MAIN(TestCommandMarketModel)
#include "tst_commandmarketmodel.moc"
