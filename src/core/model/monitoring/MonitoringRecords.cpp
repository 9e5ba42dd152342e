#include "MonitoringRecords.h"

#include "core/common/util/Percent.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QJsonValue>
#include <QVariant>

#include <limits>

namespace tavrix {

namespace {
// Samples that cannot be read are told under a category of their own.
Q_LOGGING_CATEGORY(lcMonitoring, "tavrix.monitoring")
} // namespace

// What the readers share: the JSON values the collector scripts print, told apart by
// kind the way the records need them.
namespace monitoringjson {

// A value counts as an integer only when it was written as one: 5.0 is a real number.
bool isInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

Error wrongKind(const QString &key, const QString &wanted)
{
    return makeError(Error::Kind::Decode, QStringLiteral("'%1' is not %2").arg(key, wanted));
}

// An integer figure that must be one when given.
Result<std::optional<qint64>> integer(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::optional<qint64>();
    if (!isInteger(value))
        return wrongKind(key, QStringLiteral("an integer"));
    return std::optional<qint64>(value.toInteger());
}

Result<std::optional<QString>> text(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::optional<QString>();
    if (!value.isString())
        return wrongKind(key, QStringLiteral("a string"));
    return std::optional<QString>(value.toString());
}

Result<double> number(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return makeError(Error::Kind::Decode, QStringLiteral("'%1' is missing").arg(key));
    if (!value.isDouble())
        return wrongKind(key, QStringLiteral("a number"));
    return value.toDouble();
}

// Integers and texts hold what df printed; both are read from their text.
qint64 blocks(const QJsonValue &value)
{
    QString digits;
    if (value.isString())
        digits = value.toString();
    else if (isInteger(value))
        return value.toInteger();
    else
        return 0;
    bool ok = false;
    const qint64 n = digits.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString orNullText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

template<typename T>
void keepLast(QList<T> &history)
{
    while (history.size() > MonitoringHistoryLength)
        history.removeFirst();
}

} // namespace monitoringjson

using namespace monitoringjson;

namespace {

struct CpuField {
    const char *key;
    int CpuData::*field;
};

const CpuField CpuFields[] = {
    {"total", &CpuData::total},
    {"user", &CpuData::user},
    {"system", &CpuData::system},
    {"idle", &CpuData::idle},
    {"iowait", &CpuData::iowait},
    {"irq", &CpuData::irq},
    {"softirq", &CpuData::softirq},
    {"steal", &CpuData::steal},
    {"guest", &CpuData::guest},
    {"guest_nice", &CpuData::guestNice},
};

} // namespace

Result<CpuData> CpuData::fromJson(const QJsonObject &json)
{
    CpuData row;
    const Result<std::optional<QString>> name = text(json, QStringLiteral("name"));
    if (!name)
        return name.error();
    row.name = name->value_or(QString());
    for (const CpuField &f : CpuFields) {
        const Result<std::optional<qint64>> value = integer(json, QLatin1String(f.key));
        if (!value)
            return value.error();
        row.*f.field = int(value->value_or(0));
    }
    return row;
}

QJsonObject CpuData::toJson() const
{
    QJsonObject json{{QStringLiteral("name"), name}};
    for (const CpuField &f : CpuFields)
        json.insert(QLatin1String(f.key), this->*f.field);
    return json;
}

void CpuData::addHistory(int value)
{
    history.append(value);
    keepLast(history);
}

Result<CpuReport> CpuReport::fromJson(const QJsonObject &json)
{
    const QJsonValue rows = json.value(QStringLiteral("cpu"));
    if (!rows.isArray())
        return wrongKind(QStringLiteral("cpu"), QStringLiteral("an array"));
    CpuReport report;
    for (const QJsonValue &element : rows.toArray()) {
        if (!element.isObject())
            return wrongKind(QStringLiteral("cpu[]"), QStringLiteral("an object"));
        Result<CpuData> row = CpuData::fromJson(element.toObject());
        if (!row)
            return row.error();
        report.cpu.append(std::move(row).value());
    }
    return report;
}

QJsonObject CpuReport::toJson() const
{
    QJsonArray rows;
    for (const CpuData &row : cpu)
        rows.append(row.toJson());
    return QJsonObject{{QStringLiteral("cpu"), rows}};
}

namespace {

struct MemoryField {
    const char *key;
    std::optional<qint64> MemoryModel::*field;
};

const MemoryField MemoryFields[] = {
    {"total", &MemoryModel::total},
    {"free", &MemoryModel::free},
    {"used", &MemoryModel::used},
    {"buffcache", &MemoryModel::buffCache},
    {"swapTotal", &MemoryModel::swapTotal},
    {"swapUsed", &MemoryModel::swapUsed},
    {"swapFree", &MemoryModel::swapFree},
};

} // namespace

MemoryModel MemoryModel::fromJson(const QJsonObject &json)
{
    const QJsonValue memory = json.value(QStringLiteral("memory"));
    if (!memory.isObject()) {
        const QString why = memory.isUndefined() ? QStringLiteral("Missing 'memory' key in JSON")
                                                 : QStringLiteral("'memory' is not an object");
        qCWarning(lcMonitoring).noquote() << QStringLiteral("Error parsing MemoryModel: ") + why;
        return MemoryModel{};
    }
    const QJsonObject figures = memory.toObject();
    MemoryModel model;
    for (const MemoryField &f : MemoryFields) {
        const QJsonValue value = figures.value(QLatin1String(f.key));
        if (isInteger(value))
            model.*f.field = value.toInteger();
    }
    return model;
}

QJsonObject MemoryModel::toJson() const
{
    QJsonObject json;
    for (const MemoryField &f : MemoryFields)
        json.insert(QLatin1String(f.key), (this->*f.field).value_or(0));
    return json;
}

QString MemoryModel::toString() const
{
    return QStringLiteral("MemoryModel(total: ") + orNullText(total) + QStringLiteral(", free: ")
         + orNullText(free) + QStringLiteral(", used: ") + orNullText(used) + QStringLiteral(", buffCache: ")
         + orNullText(buffCache) + QStringLiteral(", swapTotal: ") + orNullText(swapTotal)
         + QStringLiteral(", swapUsed: ") + orNullText(swapUsed) + QStringLiteral(", swapFree: ")
         + orNullText(swapFree) + u')';
}

void MemoryModel::addUsage(int percent)
{
    history.append(percent);
    keepLast(history);
}

qint64 FileSystemInfo::used() const
{
    qint64 difference = 0;
    if (!__builtin_sub_overflow(size, available, &difference))
        return difference;
    return available < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

int MemoryModel::usedPercent() const
{
    if (!total || !used)
        return 0;
    return clampedPercent(double(*used), double(*total));
}

QString MemoryModel::formatSize(std::optional<qint64> kilobytes)
{
    if (!kilobytes)
        return QStringLiteral("0 KB");
    const qint64 k = *kilobytes;
    if (k < 1024)
        return QString::number(k) + QStringLiteral(" KB");
    if (k < 1048576)
        return QString::number(double(k) / 1024.0, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(k) / 1048576.0, 'f', 2) + QStringLiteral(" GB");
}

FileSystemInfo FileSystemInfo::fromJson(const QJsonObject &json)
{
    FileSystemInfo info;
    QString *texts[] = {&info.fs, &info.type, &info.percent, &info.mount};
    const char *keys[] = {"fs", "type", "percent", "mount"};
    for (int i = 0; i < 4; ++i) {
        const Result<std::optional<QString>> value = text(json, QLatin1String(keys[i]));
        if (!value)
            return FileSystemInfo{};
        *texts[i] = value->value_or(QString());
    }
    info.size = blocks(json.value(QStringLiteral("size")));
    info.available = blocks(json.value(QStringLiteral("available")));
    return info;
}

QJsonObject FileSystemInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("fs"), fs}, {QStringLiteral("type"), type}, {QStringLiteral("size"), size}, {QStringLiteral("available"), available}, {QStringLiteral("percent"), percent}, {QStringLiteral("mount"), mount}};
}

FileSystemData FileSystemData::fromJson(const QJsonObject &json)
{
    const QJsonValue list = json.value(QStringLiteral("fsSize"));
    FileSystemData data;
    if (isAbsent(list) || !list.isArray())
        return data;
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject())
            return FileSystemData{};
        data.fsSize.append(FileSystemInfo::fromJson(element.toObject()));
    }
    return data;
}

QJsonObject FileSystemData::toJson() const
{
    QJsonArray list;
    for (const FileSystemInfo &info : fsSize)
        list.append(info.toJson());
    return QJsonObject{{QStringLiteral("fsSize"), list}};
}

QString FileSystemData::toString() const
{
    QStringList entries;
    for (const FileSystemInfo &info : fsSize) {
        entries.append(QStringLiteral("FileSystemInfo{fs: %1, type: %2, size: %3, available: %4, percent: %5, mount: %6}")
                           .arg(info.fs, info.type)
                           .arg(info.size)
                           .arg(info.available)
                           .arg(info.percent, info.mount));
    }
    return QStringLiteral("FileSystemData{fsSize: [") + entries.join(QStringLiteral(", ")) + QStringLiteral("]}");
}

std::optional<FileSystemInfo> FileSystemData::getRoot() const
{
    for (const FileSystemInfo &info : fsSize) {
        if (info.mount == QLatin1String("/"))
            return info;
    }
    return std::nullopt;
}

NetworkStat NetworkStat::fromJson(const QJsonObject &json)
{
    const Result<std::optional<QString>> name = text(json, QStringLiteral("interface"));
    const Result<std::optional<qint64>> rx = integer(json, QStringLiteral("rxBytes"));
    const Result<std::optional<qint64>> tx = integer(json, QStringLiteral("txBytes"));
    for (const Error *error : {name ? nullptr : &name.error(), rx ? nullptr : &rx.error(), tx ? nullptr : &tx.error()}) {
        if (error) {
            qCWarning(lcMonitoring).noquote() << QStringLiteral("Error parsing NetworkStat: ") + error->message;
            return NetworkStat{};
        }
    }
    NetworkStat stat;
    stat.interface = name.value();
    stat.rxBytes = rx.value();
    stat.txBytes = tx.value();
    return stat;
}

QJsonObject NetworkStat::toJson() const
{
    QJsonArray rates;
    for (const NetworkRate &rate : history)
        rates.append(QJsonObject{{QStringLiteral("rxRate"), rate.rxRate}, {QStringLiteral("txRate"), rate.txRate}});
    return QJsonObject{{QStringLiteral("interface"), interface.value_or(QStringLiteral("unknown"))},
                       {QStringLiteral("rxBytes"), rxBytes.value_or(0)},
                       {QStringLiteral("txBytes"), txBytes.value_or(0)},
                       {QStringLiteral("history"), rates}};
}

NetworkRate NetworkStat::calculateRateAndUpdateHistory(const NetworkStat &previous, double seconds)
{
    // An interface seen for the first time has nothing to be measured against: its whole
    // counter over the interval would read as a spike of the whole uptime's traffic.
    if (!rxBytes || !txBytes || !previous.rxBytes || !previous.txBytes || !(seconds > 0))
        return NetworkRate{};
    const auto rate = [seconds](qint64 now, qint64 before) {
        const double r = double(now - before) / seconds;
        return r < 0 ? 0.0 : r;
    };
    const NetworkRate pair{rate(*rxBytes, *previous.rxBytes), rate(*txBytes, *previous.txBytes)};
    history.append(pair);
    keepLast(history);
    return pair;
}

NetworkStatModel NetworkStatModel::fromJson(const QJsonObject &json)
{
    const QJsonValue list = json.value(QStringLiteral("networkStat"));
    NetworkStatModel model;
    if (isAbsent(list))
        return model;
    if (!list.isArray()) {
        qCWarning(lcMonitoring).noquote() << QStringLiteral("Error parsing NetworkStatModel: 'networkStat' is not an array");
        return model;
    }
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject()) {
            qCWarning(lcMonitoring).noquote()
                << QStringLiteral("Error parsing NetworkStatModel: 'networkStat[]' is not an object");
            return NetworkStatModel{};
        }
        model.networkStat.append(NetworkStat::fromJson(element.toObject()));
    }
    return model;
}

QJsonObject NetworkStatModel::toJson() const
{
    QJsonArray list;
    for (const NetworkStat &stat : networkStat)
        list.append(stat.toJson());
    return QJsonObject{{QStringLiteral("networkStat"), list}};
}

void NetworkStatModel::updateRates(const NetworkStatModel &previous, double seconds)
{
    for (NetworkStat &stat : networkStat) {
        NetworkStat older;
        for (const NetworkStat &candidate : previous.networkStat) {
            if (candidate.interface == stat.interface) {
                older = candidate;
                break;
            }
        }
        stat.calculateRateAndUpdateHistory(older, seconds);
        QList<NetworkRate> joined = older.history;
        joined.append(stat.history);
        keepLast(joined);
        stat.history = std::move(joined);
    }
}

Result<TopProcess> TopProcess::fromJson(const QJsonObject &json)
{
    const QJsonValue pid = json.value(QStringLiteral("pid"));
    if (!isInteger(pid))
        return wrongKind(QStringLiteral("pid"), QStringLiteral("an integer"));
    const QJsonValue name = json.value(QStringLiteral("name"));
    if (!name.isString())
        return wrongKind(QStringLiteral("name"), QStringLiteral("a string"));
    const Result<double> cpu = number(json, QStringLiteral("cpu"));
    if (!cpu)
        return cpu.error();
    const Result<double> mem = number(json, QStringLiteral("mem"));
    if (!mem)
        return mem.error();
    const Result<std::optional<qint64>> memUsage = integer(json, QStringLiteral("mem_usage"));
    if (!memUsage)
        return memUsage.error();
    const Result<std::optional<QString>> cmd = text(json, QStringLiteral("cmd"));
    if (!cmd)
        return cmd.error();
    const Result<std::optional<QString>> exe = text(json, QStringLiteral("exe"));
    if (!exe)
        return exe.error();
    TopProcess process;
    process.pid = pid.toInteger();
    process.name = name.toString();
    process.cpu = cpu.value();
    process.mem = mem.value();
    process.memUsage = memUsage.value();
    process.cmd = cmd.value();
    process.exe = exe.value();
    return process;
}

QJsonObject TopProcess::toJson() const
{
    return QJsonObject{{QStringLiteral("pid"), pid},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("cpu"), cpu},
                       {QStringLiteral("mem"), mem},
                       {QStringLiteral("mem_usage"), memUsage ? QJsonValue(*memUsage) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("cmd"), orNull(cmd)},
                       {QStringLiteral("exe"), orNull(exe)}};
}

Result<TopProcesses> TopProcesses::fromJson(const QJsonObject &json)
{
    const QJsonValue rows = json.value(QStringLiteral("top_processes"));
    if (!rows.isArray())
        return wrongKind(QStringLiteral("top_processes"), QStringLiteral("an array"));
    TopProcesses processes;
    for (const QJsonValue &element : rows.toArray()) {
        if (!element.isObject())
            return wrongKind(QStringLiteral("top_processes[]"), QStringLiteral("an object"));
        Result<TopProcess> process = TopProcess::fromJson(element.toObject());
        if (!process)
            return process.error();
        processes.topProcesses.append(std::move(process).value());
    }
    return processes;
}

QJsonObject TopProcesses::toJson() const
{
    QJsonArray rows;
    for (const TopProcess &process : topProcesses)
        rows.append(process.toJson());
    return QJsonObject{{QStringLiteral("top_processes"), rows}};
}

} // namespace tavrix
