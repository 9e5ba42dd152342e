// Feeds arbitrary bytes to the monitoring records' readers as if a server's collector
// script had printed them. Each reader must give its record, its fallback or a failure;
// nothing else (no crash, no read outside the buffer), and what it gives must write back.
#include "core/common/util/FormatUtil.h"
#include "core/model/monitoring/MonitoringRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavrix;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const QJsonObject json = document.object();

    if (const Result<CpuReport> cpu = CpuReport::fromJson(json))
        (void)CpuReport::fromJson(cpu.value().toJson());

    MemoryModel memory = MemoryModel::fromJson(json);
    (void)memory.toJson();
    (void)memory.toString();
    (void)MemoryModel::formatSize(memory.total);
    memory.addUsage(int(memory.used.value_or(0) % 101));
    // The usage the panels show, from whatever figures the server sent.
    if (const int percent = memory.usedPercent(); percent < 0 || percent > 100)
        __builtin_trap();
    memory.addUsage(memory.usedPercent());

    const FileSystemData disks = FileSystemData::fromJson(json);
    (void)disks.getRoot();
    // Each disk's ring and legend, as the panel draws them.
    for (const FileSystemInfo &disk : disks.fsSize) {
        if (const int percent = calculateUsageAndColor(disk.available, disk.size).percent; percent < 0 || percent > 100)
            __builtin_trap();
        (void)formatKBRounded(disk.used());
        (void)formatKBRounded(disk.size);
    }
    (void)disks.toString();
    (void)FileSystemData::fromJson(disks.toJson());

    // The sample against itself and against an empty one, as the collector meets them.
    NetworkStatModel network = NetworkStatModel::fromJson(json);
    const NetworkStatModel older = network;
    network.updateRates(older, 2.0);
    network.updateRates(NetworkStatModel{}, 1.0);
    (void)NetworkStatModel::fromJson(network.toJson());

    if (const Result<TopProcesses> top = TopProcesses::fromJson(json))
        (void)TopProcesses::fromJson(top.value().toJson());
    return 0;
}
