/*
 * Runs the monitoring records through one table in which each row names an operation, a JSON input
 * and the text it must give. records() passes the row to apply(), which parses the input, calls
 * one reader or calculation and renders the outcome as text, so that unlike results can share one
 * comparison. Operations on several samples keep the state between them in a local record, so rows
 * do not influence one another. A second, smaller table checks the texts for the running time.
 */
#include "core/model/monitoring/MonitoringRecords.h"
#include "core/session/TermMonitor.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tavrix;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object. The caller
// therefore has to rule out malformed input itself.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// QJsonObject keeps its keys sorted, so the expected texts list them alphabetically, whatever
// order toJson() inserts them in.
QString compact(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Serves the readers that can refuse a sample. The reason for a refusal is dropped, so a row can
// only demand that the reading fails, not why.
template<typename T>
QString shown(const Result<T> &result)
{
    return result ? compact(result.value().toJson()) : QStringLiteral("FAIL");
}

// Joins the values in list order, oldest first as the expected texts show. An empty history gives
// an empty text.
QString historyText(const QList<int> &history)
{
    QStringList parts;
    for (int v : history)
        parts.append(QString::number(v));
    return parts.join(u',');
}

// What one operation of the records gives for a JSON input, as text.
QString apply(const QString &op, const QByteArray &input)
{
    const QJsonObject json = object(input);
    if (op == "cpu")
        return shown(CpuReport::fromJson(json));
    // Memory, disk and network readers return a record directly and have no failure to show; what
    // they could not read appears as a fallback value in the text.
    if (op == "memory")
        return MemoryModel::fromJson(json).toString();
    if (op == "fs")
        return compact(FileSystemData::fromJson(json).toJson());
    if (op == "network")
        return compact(NetworkStatModel::fromJson(json).toJson());
    if (op == "top")
        return shown(TopProcesses::fromJson(json));
    if (op == "formatSize") {
        // Only an explicit null counts as absent here. A missing key is Undefined to Qt, for which
        // isNull() is false, and toInteger() would turn it into 0.
        const QJsonValue v = json.value("kb");
        return MemoryModel::formatSize(v.isNull() ? std::nullopt : std::optional<qint64>(v.toInteger()));
    }
    if (op == "getRoot") {
        const auto root = FileSystemData::fromJson(json).getRoot();
        return root ? root->fs : QStringLiteral("absent");
    }
    if (op == "rates") {
        // Each sample in turn against the one before it, the given seconds apart.
        NetworkStatModel held;
        for (const QJsonValue &sample : json.value("samples").toArray()) {
            NetworkStatModel next = NetworkStatModel::fromJson(sample.toObject());
            // The first sample has nothing to be measured against and is held as it is. From the
            // second on, the new sample takes its rates from the held one and then replaces it, so
            // every difference spans exactly one step.
            if (!held.networkStat.isEmpty())
                next.updateRates(held, json.value("seconds").toDouble());
            held = next;
        }
        return compact(held.toJson());
    }
    if (op == "memoryHistory") {
        MemoryModel memory;
        // Adds 1, 2, 3 and so on, so the values left in the history tell which additions were
        // dropped.
        for (int i = 1; i <= json.value("add").toInt(); ++i)
            memory.addUsage(i);
        return historyText(memory.history);
    }
    if (op == "cpuMerge") {
        // Samples merged into the rows held: rows never shrink, histories stop at 10.
        CpuReport held;
        // value() is taken without a check, so each sample in a cpuMerge row has to be one the CPU
        // reader accepts.
        for (const QJsonValue &sample : json.value("samples").toArray())
            TermMonitor::mergeCpu(held, CpuReport::fromJson(sample.toObject()).value());
        QStringList rows;
        // A row is written as name=total[history], for example cpu=30[10,30].
        for (const CpuData &row : held.cpu)
            rows.append(row.name + u'=' + QString::number(row.total) + u'[' + historyText(row.history) + u']');
        return rows.join(u' ');
    }
    // A misspelt operation in the table ends here and fails its comparison.
    return QStringLiteral("unknown op");
}

// Each $ in the item becomes the index, counted from 0, and commas go only between the items, so
// the result fits straight into a JSON array. An item without $ is simply repeated. The copy is
// needed because replace() changes the array it is called on.
QByteArray repeated(const QByteArray &item, int times)
{
    QByteArrayList items;
    for (int i = 0; i < times; ++i)
        items.append(QByteArray(item).replace("$", QByteArray::number(i)));
    return items.join(',');
}

} // namespace

// The monitoring records: their readers with the fallbacks for absent and wrong-kind
// values, the size texts, the root file system, the rates and the history caps.
class TestMonitoringRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void records_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");

        // Size texts.
        QTest::newRow("size absent") << "formatSize" << QByteArray("{\"kb\":null}") << "0 KB";
        // 1023 is the last value still shown in KB; from 1024 on the text has two decimals.
        QTest::newRow("size 1023") << "formatSize" << QByteArray("{\"kb\":1023}") << "1023 KB";
        QTest::newRow("size 1024") << "formatSize" << QByteArray("{\"kb\":1024}") << "1.00 MB";
        // The unit is chosen before rounding: 1048575 is below 1024 times 1024 and so stays in MB,
        // but divided by 1024 it is 1023.999, which rounds to 1024.00.
        QTest::newRow("size 1048575") << "formatSize" << QByteArray("{\"kb\":1048575}") << "1024.00 MB";
        QTest::newRow("size 1048576") << "formatSize" << QByteArray("{\"kb\":1048576}") << "1.00 GB";
        QTest::newRow("size 4 GB") << "formatSize" << QByteArray("{\"kb\":4194304}") << "4.00 GB";

        // CPU: absent figures 0, a figure of another kind fails the sample.
        QTest::newRow("cpu absent figures")
            << "cpu" << QByteArray("{\"cpu\":[{\"name\":\"cpu\",\"total\":5}]}")
            << "{\"cpu\":[{\"guest\":0,\"guest_nice\":0,\"idle\":0,\"iowait\":0,\"irq\":0,\"name\":\"cpu\",\"softirq\":0,\"steal\":0,\"system\":0,\"total\":5,\"user\":0}]}";
        // One figure with a fraction refuses the whole sample. It is neither rounded nor replaced
        // by 0.
        QTest::newRow("cpu real figure") << "cpu" << QByteArray("{\"cpu\":[{\"name\":\"cpu\",\"total\":5.5}]}") << "FAIL";
        QTest::newRow("cpu text figure") << "cpu" << QByteArray("{\"cpu\":[{\"name\":\"cpu\",\"user\":\"5\"}]}") << "FAIL";
        QTest::newRow("cpu not an array") << "cpu" << QByteArray("{\"cpu\":{}}") << "FAIL";
        // An element that is no object also fails the reading instead of being passed over.
        QTest::newRow("cpu row not an object") << "cpu" << QByteArray("{\"cpu\":[1]}") << "FAIL";

        // Memory: a real or a text reads absent; without "memory" every value is absent.
        QTest::newRow("memory real total")
            << "memory" << QByteArray("{\"memory\":{\"total\":1.5,\"free\":2,\"used\":\"3\"}}")
            << "MemoryModel(total: null, free: 2, used: null, buffCache: null, swapTotal: null, swapUsed: null, swapFree: null)";
        // A missing "memory" object is no failure: the record exists with every value unknown, and
        // toString() writes unknown as null.
        QTest::newRow("memory missing")
            << "memory" << QByteArray("{\"other\":1}")
            << "MemoryModel(total: null, free: null, used: null, buffCache: null, swapTotal: null, swapUsed: null, swapFree: null)";
        QTest::newRow("memory not an object")
            << "memory" << QByteArray("{\"memory\":[1]}")
            << "MemoryModel(total: null, free: null, used: null, buffCache: null, swapTotal: null, swapUsed: null, swapFree: null)";

        // Disks: numbers from text, wrong kinds fall back.
        QTest::newRow("fs size a word")
            << "fs" << QByteArray("{\"fsSize\":[{\"fs\":\"a\",\"type\":\"ext4\",\"size\":\"many\",\"available\":\"12\",\"percent\":\"5%\",\"mount\":\"/\"}]}")
            << "{\"fsSize\":[{\"available\":12,\"fs\":\"a\",\"mount\":\"/\",\"percent\":\"5%\",\"size\":0,\"type\":\"ext4\"}]}";
        // A whole number is taken as it is, but 2.5 falls back to 0 without being cut to 2.
        QTest::newRow("fs number as number")
            << "fs" << QByteArray("{\"fsSize\":[{\"size\":100,\"available\":2.5}]}")
            << "{\"fsSize\":[{\"available\":0,\"fs\":\"\",\"mount\":\"\",\"percent\":\"\",\"size\":100,\"type\":\"\"}]}";
        // A text key holding a number spoils its whole element: the size and the mount point are
        // lost too, although the mount point alone is well formed. The element itself stays in the
        // list with its fallback values.
        QTest::newRow("fs text key of another kind")
            << "fs" << QByteArray("{\"fsSize\":[{\"fs\":5,\"size\":\"100\",\"mount\":\"/\"}]}")
            << "{\"fsSize\":[{\"available\":0,\"fs\":\"\",\"mount\":\"\",\"percent\":\"\",\"size\":0,\"type\":\"\"}]}";
        QTest::newRow("fs not an array") << "fs" << QByteArray("{\"fsSize\":\"x\"}") << "{\"fsSize\":[]}";
        // One element that is no object empties the entire list, including the good element before
        // it.
        QTest::newRow("fs element not an object") << "fs" << QByteArray("{\"fsSize\":[{\"fs\":\"a\"},3]}") << "{\"fsSize\":[]}";
        QTest::newRow("root absent") << "getRoot" << QByteArray("{\"fsSize\":[{\"fs\":\"a\",\"mount\":\"/boot\"}]}") << "absent";
        QTest::newRow("root of empty") << "getRoot" << QByteArray("{\"fsSize\":[]}") << "absent";
        // Two entries are mounted at /, and the earlier one in the list wins.
        QTest::newRow("root first of two")
            << "getRoot" << QByteArray("{\"fsSize\":[{\"fs\":\"b\",\"mount\":\"/boot\"},{\"fs\":\"first\",\"mount\":\"/\"},{\"fs\":\"second\",\"mount\":\"/\"}]}")
            << "first";
        // The mount point is compared without trimming, so a trailing blank makes it another path.
        QTest::newRow("root needs exact mount") << "getRoot" << QByteArray("{\"fsSize\":[{\"fs\":\"a\",\"mount\":\"/ \"}]}") << "absent";

        // Network: a stat of the wrong kind has nothing known; a list of the wrong kind is empty.
        QTest::newRow("network wrong kind")
            << "network" << QByteArray("{\"networkStat\":[{\"interface\":3,\"rxBytes\":1,\"txBytes\":2},{\"interface\":\"eth0\",\"rxBytes\":1,\"txBytes\":2}]}")
            << "{\"networkStat\":[{\"history\":[],\"interface\":\"unknown\",\"rxBytes\":0,\"txBytes\":0},{\"history\":[],\"interface\":\"eth0\",\"rxBytes\":1,\"txBytes\":2}]}";
        QTest::newRow("network not an array") << "network" << QByteArray("{\"networkStat\":5}") << "{\"networkStat\":[]}";

        // Rates over the measured time; none for an interface new in the sample.
        QTest::newRow("rate 1000 B/s over 1 s")
            << "rates"
            << QByteArray("{\"seconds\":1,\"samples\":[{\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":5000,\"txBytes\":100}]}, {\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":6000,\"txBytes\":2100}]}]}")
            << "{\"networkStat\":[{\"history\":[{\"rxRate\":1000,\"txRate\":2000}],\"interface\":\"eth0\",\"rxBytes\":6000,\"txBytes\":2100}]}";
        // The same byte counts as in the row before, over twice the time: 1000 bytes in 2 s give
        // 500, and 2000 give 1000.
        QTest::newRow("rate over 2 s")
            << "rates"
            << QByteArray("{\"seconds\":2,\"samples\":[{\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":5000,\"txBytes\":100}]}, {\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":6000,\"txBytes\":2100}]}]}")
            << "{\"networkStat\":[{\"history\":[{\"rxRate\":500,\"txRate\":1000}],\"interface\":\"eth0\",\"rxBytes\":6000,\"txBytes\":2100}]}";
        // A received counter falling from 5000 to 10 gives rate 0, not a negative one, while the
        // sent counter is still measured: 300 less 100 over 2 s is 100. The new counter value is
        // kept for the next difference.
        QTest::newRow("counter went back")
            << "rates"
            << QByteArray("{\"seconds\":2,\"samples\":[{\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":5000,\"txBytes\":100}]}, {\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":10,\"txBytes\":300}]}]}")
            << "{\"networkStat\":[{\"history\":[{\"rxRate\":0,\"txRate\":100}],\"interface\":\"eth0\",\"rxBytes\":10,\"txBytes\":300}]}";
        // Interfaces are matched by name. Without a match the counter of 9000000 is not taken for
        // traffic of the last two seconds.
        QTest::newRow("new interface has no rate yet, old one dropped")
            << "rates"
            << QByteArray("{\"seconds\":2,\"samples\":[{\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":5000,\"txBytes\":100}]}, {\"networkStat\":[{\"interface\":\"wlan0\",\"rxBytes\":9000000,\"txBytes\":9000000}]}]}")
            << "{\"networkStat\":[{\"history\":[],\"interface\":\"wlan0\",\"rxBytes\":9000000,\"txBytes\":9000000}]}";
        // The missing txBytes is written as 0 but still counts as unknown. It holds back the whole
        // entry, even the received rate, which could have been computed as 500.
        QTest::newRow("absent counter gives no rate")
            << "rates"
            << QByteArray("{\"seconds\":2,\"samples\":[{\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":5000,\"txBytes\":100}]}, {\"networkStat\":[{\"interface\":\"eth0\",\"rxBytes\":6000}]}]}")
            << "{\"networkStat\":[{\"history\":[],\"interface\":\"eth0\",\"rxBytes\":6000,\"txBytes\":0}]}";
        {
            // Twelve samples 1,000 bytes apart: eleven rates, of which the last ten stay.
            QByteArrayList list;
            // The counters run from 0 to 11000 in equal steps, so all rates are 1000 and this row
            // shows only the length of the history. The memory and CPU rows show that the oldest
            // values go first.
            for (int i = 0; i < 12; ++i)
                list.append("{\"networkStat\":[{\"interface\":\"e\",\"rxBytes\":" + QByteArray::number(i * 1000)
                            + ",\"txBytes\":0}]}");
            const QByteArray samples = list.join(',');
            QTest::newRow("rate history stops at 10")
                << "rates" << QByteArray("{\"seconds\":1,\"samples\":[" + samples + "]}")
                << QString("{\"networkStat\":[{\"history\":["
                           + QString::fromLatin1(repeated("{\"rxRate\":1000,\"txRate\":0}", 10))
                           + "],\"interface\":\"e\",\"rxBytes\":11000,\"txBytes\":0}]}");
        }
        // Eleven additions, of which the first, 1, has been pushed out.
        QTest::newRow("memory history stops at 10") << "memoryHistory" << QByteArray("{\"add\":11}") << "2,3,4,5,6,7,8,9,10,11";
        // The second sample has no cpu0. Its row stays with the old total of 20, and its history
        // gains nothing, while cpu moves on to 30.
        QTest::newRow("cpu rows never shrink")
            << "cpuMerge"
            << QByteArray("{\"samples\":[{\"cpu\":[{\"name\":\"cpu\",\"total\":10},{\"name\":\"cpu0\",\"total\":20}]}, {\"cpu\":[{\"name\":\"cpu\",\"total\":30}]}]}")
            << "cpu=30[10,30] cpu0=20[20]";
        {
            // The index serves as the total, so the samples carry 0 to 11, and the two oldest, 0
            // and 1, are gone in the end.
            QByteArray samples = repeated("{\"cpu\":[{\"name\":\"cpu\",\"total\":$}]}", 12);
            QTest::newRow("cpu history stops at 10")
                << "cpuMerge" << QByteArray("{\"samples\":[" + samples + "]}") << "cpu=11[2,3,4,5,6,7,8,9,10,11]";
        }

        // Top processes: mem_usage may be absent, cpu may not.
        QTest::newRow("top without mem_usage")
            << "top" << QByteArray("{\"top_processes\":[{\"pid\":7,\"name\":\"a \\\"b\\\\c\",\"cpu\":1,\"mem\":2.5,\"cmd\":\"x\"}]}")
            << "{\"top_processes\":[{\"cmd\":\"x\",\"cpu\":1,\"exe\":null,\"mem\":2.5,\"mem_usage\":null,\"name\":\"a \\\"b\\\\c\",\"pid\":7}]}";
        // A process without its cpu figure refuses the whole list, not just that process.
        QTest::newRow("top without cpu") << "top" << QByteArray("{\"top_processes\":[{\"pid\":7,\"name\":\"a\",\"mem\":2}]}") << "FAIL";
        QTest::newRow("top pid of another kind") << "top" << QByteArray("{\"top_processes\":[{\"pid\":\"7\",\"name\":\"a\",\"cpu\":1,\"mem\":2}]}") << "FAIL";
        // The key top_processes is missing altogether here. Unlike a disk or network list of the
        // wrong kind, that is a failure and not an empty list.
        QTest::newRow("top not an array") << "top" << QByteArray("{\"top\":[]}") << "FAIL";
    }

    void records()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        // A typing error in a row would otherwise become an empty object and could pass where
        // absence or failure is expected.
        QVERIFY2(!QJsonDocument::fromJson(input).isNull(), "the input is JSON");
        QCOMPARE(apply(op, input), expected);
    }

    void uptimeTexts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // 3599 seconds is the last value below one hour, and no minutes are shown for it.
        QTest::newRow("3599") << qint64(3599) << "不满一个小时";
        QTest::newRow("3600") << qint64(3600) << "1 小时";
        // Exactly one day: the hours are 0 and are left out of the text.
        QTest::newRow("86400") << qint64(86400) << "1 天";
        // 90000 is 86400 plus 3600, one day and one hour.
        QTest::newRow("90000") << qint64(90000) << "1 天 1 小时";
    }

    void uptimeTexts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TermMonitor::runTimeText(seconds), text);
    }
};

// The records need no window system, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestMonitoringRecords)
#include "tst_monitoringrecords.moc"
